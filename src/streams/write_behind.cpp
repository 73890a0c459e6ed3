/*
 * Moves full buffers to a writing thread through a ring of queued pieces and gives empty ones
 * back. hand_off() queues a buffer and waits for a free one, write_pieces() writes the pieces in
 * order and frees their buffers, and settle() waits until the queue and the write in hand are
 * done. They share one mutex and one condition variable, and the first failure is kept for later
 * calls.
 */
#include "streams/write_behind.h"

#include <new>
#include <system_error>

namespace {

void write_pieces(write_behind& w) {
  for (;;) {
    write_behind::piece p;
    {
      std::unique_lock<std::mutex> held(w.lock);
      w.changed.wait(held, [&] { return w.count > 0 || w.stopping; });
      // Stopping ends the thread only once the queue is empty, so pieces handed off before are
      // still taken up.
      if (w.count == 0) return;
      p = w.queued[w.first];
      w.writing = true;
    }
    // After a failure nothing more reaches the file, so that it keeps
    // exactly the bytes written before.
    io_result put = io_ok(0);
    bool failed_before;
    {
      std::lock_guard<std::mutex> held(w.lock);
      failed_before = w.failure.code == io_code::failed;
    }
    if (!failed_before) put = write_fully(*w.file, p.buf, p.size);
    {
      std::lock_guard<std::mutex> held(w.lock);
      if (put.code == io_code::failed && w.failure.code != io_code::failed) w.failure = put;
      w.first = (w.first + 1) % write_behind::ring_size;
      // The piece stays counted until its write is over, so hand_off cannot put another in its
      // place.
      --w.count;
      w.free_buffers[w.free_count++] = p.buf;
      w.writing = false;
    }
    w.changed.notify_all();
  }
}

}  // namespace

bool start_write_behind(write_behind& w, writable_file& file, std::size_t capacity, thread_starter starter) {
  w.file = &file;
  w.capacity = capacity;
  for (auto& spare : w.spares) {
    spare.reset(new (std::nothrow) char[capacity]);
    if (spare == nullptr) return false;
    w.free_buffers[w.free_count++] = spare.get();
  }
  try {
    w.worker = starter([&w] { write_pieces(w); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

char* hand_off(write_behind& w, char* buf, std::size_t n, io_result& failed) {
  std::unique_lock<std::mutex> held(w.lock);
  if (w.failure.code == io_code::failed) {
    failed = w.failure;
    return nullptr;
  }
  w.queued[(w.first + w.count) % write_behind::ring_size] = {buf, n};
  ++w.count;
  w.changed.notify_all();
  w.changed.wait(held, [&] { return w.free_count > 0 || w.failure.code == io_code::failed; });
  // A free buffer wins over a failure here; the next hand_off or settle reports it.
  if (w.free_count == 0) {
    failed = w.failure;
    return nullptr;
  }
  return w.free_buffers[--w.free_count];
}

bool settle(write_behind& w, io_result& failed) {
  std::unique_lock<std::mutex> held(w.lock);
  w.changed.wait(held, [&] { return (w.count == 0 && !w.writing) || w.failure.code == io_code::failed; });
  if (w.failure.code != io_code::failed) return true;
  failed = w.failure;
  return false;
}

void stop_write_behind(write_behind& w) {
  {
    std::lock_guard<std::mutex> held(w.lock);
    w.stopping = true;
  }
  w.changed.notify_all();
  if (w.worker.joinable()) w.worker.join();
}
