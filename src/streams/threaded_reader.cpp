/*
 * Reads ahead into a ring of four slots: the worker fills them in fill() and read() empties them
 * in the same order, with `ready` counting the full ones. The mutex guards the counters and not
 * the bytes, since a slot belongs to one side at a time. start() must succeed before the first
 * read(), which would otherwise wait for a slot forever.
 */
#include "streams/threaded_reader.h"

#include <cstring>
#include <new>
#include <system_error>

bool threaded_reader::start(sequential_file& below) {
  raw = &below;
  for (slot& s : slots) {
    s.data.reset(new (std::nothrow) char[slot_capacity]);
    if (s.data == nullptr) return false;
  }
  try {
    worker = start_thread([this] { fill(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void threaded_reader::fill() {
  for (;;) {
    slot* s;
    {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [this] { return stopping || ready < slot_count; });
      if (stopping) return;
      s = &slots[fill_slot];
    }
    // The slot is the thread's alone until it is counted as ready.
    s->size = 0;
    s->is_last = false;
    io_result got;
    do got = raw->read(s->data.get(), slot_capacity);
    while (got.code == io_code::interrupted);
    // An end or a failure takes a slot of its own, so read() gives out the bytes before it first.
    if (got.code == io_code::ok && got.bytes > 0) {
      s->size = got.bytes;
    } else {
      s->is_last = true;
      s->last = got;
    }
    {
      std::lock_guard<std::mutex> held(lock);
      ++ready;
      fill_slot = (fill_slot + 1) % slot_count;
    }
    changed.notify_all();
    if (s->is_last) return;
  }
}

void threaded_reader::stop() {
  {
    std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
}

io_result threaded_reader::read(char* buf, std::size_t n) {
  if (ended) return end_result;
  slot* s;
  {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [this] { return ready > 0; });
    s = &slots[take_slot];
  }
  if (s->is_last) {
    ended = true;
    end_result = s->last;
    return end_result;
  }
  // A slot larger than n goes out over several reads: 100 bytes taken 60 at a time give 60, then
  // 40.
  std::size_t given = std::min(n, s->size - take_pos);
  std::memcpy(buf, s->data.get() + take_pos, given);
  take_pos += given;
  if (take_pos == s->size) {
    take_pos = 0;
    {
      std::lock_guard<std::mutex> held(lock);
      --ready;
      take_slot = (take_slot + 1) % slot_count;
    }
    changed.notify_all();
  }
  return io_ok(given);
}
