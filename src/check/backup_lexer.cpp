#include "check/backup_lexer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// Where lexing of the bytes p[from, avail) (the backup's from `base`) stops
// before the next read: after the last line feed, where the unfinished
// line after it is short enough to carry; else look_ahead bytes before the
// end. Only the last bytes are looked at.
std::size_t lexed_up_to(const backup_lexer& b, const char* p, std::uint64_t base, std::size_t from,
                        std::size_t avail) {
  const std::size_t window = std::min(avail - from, backup_lexer::carry_limit + 1);
  for (std::size_t j = avail; j > avail - window; --j)
    if (p[j - 1] == '\n') return j;
  // No line feed among them: the line began before them.
  if (window == avail - from && base + avail - b.lexer.line_start <= backup_lexer::carry_limit) return from;
  return std::max(from, avail - std::min(avail, backup_lexer::look_ahead));
}

void keep(backup_lexer& b, const char* p, std::size_t n, std::uint64_t offset) {
  std::memmove(b.carried, p, n);
  b.carried_size = n;
  b.carried_offset = offset;
}

void lex_read(backup_lexer& b, const char* data, std::size_t n) {
  const std::uint64_t data_offset = b.carried_offset + b.carried_size;
  std::size_t start = 0;
  if (b.carried_size > 0) {
    // The carried bytes and the first of this read, in one piece.
    const std::size_t take = std::min(n, backup_lexer::first_take);
    std::memcpy(b.carried + b.carried_size, data, take);
    const std::size_t avail = b.carried_size + take;
    const std::size_t to = lexed_up_to(b, b.carried, b.carried_offset, 0, avail);
    const std::size_t reached = to > 0 ? lex(b.lexer, b.records, {b.carried, b.carried_offset, 0, to, avail}) : 0;
    if (take == n) {
      keep(b, b.carried + reached, avail - reached, b.carried_offset + reached);
      return;
    }
    // With more of the read to come, this lexing reached into the read (a
    // line feed among the bytes taken, or a line longer than carry_limit).
    start = reached - b.carried_size;
  }
  const std::size_t to = lexed_up_to(b, data, data_offset, start, n);
  const std::size_t reached = to > start ? lex(b.lexer, b.records, {data, data_offset, start, to, n}) : start;
  keep(b, data + reached, n - reached, data_offset + reached);
}

void lex_to_the_end(backup_lexer& b) {
  if (b.carried_size > 0)
    lex(b.lexer, b.records, {b.carried, b.carried_offset, 0, b.carried_size, b.carried_size});
  const std::uint64_t end = b.carried_offset + b.carried_size;
  const bool at_hand = b.lexer.line_start >= b.carried_offset && b.lexer.line_start <= end;
  lex_end(b.lexer, b.records, at_hand ? b.carried + (b.lexer.line_start - b.carried_offset) : nullptr,
          at_hand ? static_cast<std::size_t>(end - b.lexer.line_start) : 0);
  b.carried_size = 0;
  b.carried_offset = end;
}

// The pass's side: a copy of the read for the thread, once one is free.
void hand_over(backup_lexer& b, const char* data, std::size_t n) {
  std::unique_lock<std::mutex> held(b.lock);
  b.changed.wait(held, [&] { return b.hand_count - b.lexed_count < backup_lexer::copies; });
  held.unlock();
  // The copy is the pass's until it is counted as handed.
  backup_lexer::copy& c = b.handed[b.hand_count % backup_lexer::copies];
  if (n > 0) std::memcpy(c.data.get(), data, n);
  c.size = n;
  b.end_handed = n == 0;
  held.lock();
  ++b.hand_count;
  held.unlock();
  b.changed.notify_all();
}

// The thread's side: each copy in turn, until stopped with none left.
void lex_beside(backup_lexer& b) {
  for (std::uint64_t next = 0;;) {
    {
      std::unique_lock<std::mutex> held(b.lock);
      b.changed.wait(held, [&] { return b.stopping || next < b.hand_count; });
      if (next == b.hand_count) return;
    }
    const backup_lexer::copy& c = b.handed[next % backup_lexer::copies];
    if (c.size == 0) {
      if (!b.records.ended) lex_to_the_end(b);
    } else {
      b.records.candidate_count = b.records.taken = 0;
      lex_read(b, c.data.get(), c.size);
    }
    ++next;
    {
      std::lock_guard<std::mutex> held(b.lock);
      b.lexed_count = next;
    }
    b.changed.notify_all();
  }
}

}  // namespace

bool backup_lexer::start_beside(thread_starter start) {
  for (copy& c : handed) {
    c.data.reset(new (std::nothrow) char[line_records::max_read]);
    if (c.data == nullptr) return false;
  }
  try {
    worker = start([this] { lex_beside(*this); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void backup_lexer::caught_up() {
  if (!worker.joinable()) return;
  std::unique_lock<std::mutex> held(lock);
  changed.wait(held, [this] { return lexed_count == hand_count; });
}

void backup_lexer::stop() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  changed.notify_all();
  worker.join();
}

io_result backup_lexer::read(char* buf, std::size_t n) {
  io_result got = raw->read(buf, std::min(n, line_records::max_read));
  if (got.code != io_code::ok) return got;
  if (worker.joinable()) {
    if (got.bytes == 0 && end_handed) return got;
    hand_over(*this, buf, got.bytes);
    return got;
  }
  if (got.bytes == 0) {
    if (!records.ended) lex_to_the_end(*this);
    return got;
  }
  // The pass has taken every chunk of the reads before.
  records.candidate_count = records.taken = 0;
  lex_read(*this, buf, got.bytes);
  return got;
}
