#include "check/backup_lexer.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

io_result backup_lexer::read(char* buf, std::size_t n) {
  io_result got = raw->read(buf, std::min(n, line_records::max_read));
  if (got.code != io_code::ok) return got;
  if (got.bytes == 0) {
    if (!records.ended) lex_to_the_end(*this);
    return got;
  }
  // The pass has taken every chunk of the reads before.
  records.candidate_count = records.taken = 0;
  lex_read(*this, buf, got.bytes);
  return got;
}
