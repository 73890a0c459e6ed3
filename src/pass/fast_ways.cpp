#include "pass/fast_ways.h"

#include <cstring>

#include "pass/current_dump.h"
#include "pass/dumped_marks.h"
#include "pass/rule_match.h"

namespace {

bool is_dump_end_first(const char* p, std::size_t n) {
  return n == dump_end_first.size() && std::memcmp(p, dump_end_first.data(), n) == 0;
}

// Whether the line that starts at p, n bytes buffered, is one the general
// loop looks at by its opening. Every such opening starts with a C, which
// most lines do not.
inline bool stops_at_opening(const char* p, std::size_t n, extra_stops also) {
  if (n == 0 || *p != 'C') return false;
  return stops_at_dumped_mark(p, n) || (also.type_lines && stops_at_type_line(p, n));
}

}  // namespace

void take_traced_chunks(chunk_reader& in, console& con, pass_counter& count, std::int64_t& lines,
                        extra_stops also) {
  std::span<char> free = room(con.out);
  if (free.size() < trace_line_room) return;
  // The state is held in locals, out of reach of the stores into the console buffer.
  const std::span<const char> have = buffered(in);
  const char* p = have.data();
  const char* const end = p + have.size();
  char* line = free.data();
  char* const last_line = free.data() + free.size() - trace_line_room;
  pass_counter n = count;
  std::int64_t ended = 0;
  chunk last{};
  bool line_start = in.last.size == 0 || in.last.data[in.last.size - 1] == '\n';
  while (line <= last_line) {
    chunk c = chunk_at(p, static_cast<std::size_t>(end - p));
    if (c.size == 0 || stops_fast_ways(c.data, c.size) ||
        (line_start && (stops_at_opening(p, static_cast<std::size_t>(end - p), also) ||
                        (also.dump_end && is_dump_end_first(c.data, c.size)))))
      break;
    line_start = c.data[c.size - 1] == '\n';
    last = c;
    p += c.size;
    ended += p[-1] == '\n';
    n.add_one();
    line += format_trace_line(line, n, c);
  }
  if (p == have.data()) return;
  std::size_t taken = static_cast<std::size_t>(p - have.data());
  copy_chunk(in, have.data(), taken);
  advance(in, taken, last);
  commit(con.out, static_cast<std::size_t>(line - free.data()));
  count = n;
  lines += ended;
}

void take_untraced_lines(chunk_reader& in, pass_counter& count, std::int64_t& lines, extra_stops also) {
  const std::span<const char> have = buffered(in);
  const char* p = have.data();
  const char* const end = p + have.size();
  std::int64_t chunks = 0, ended = 0;
  std::size_t last_size = 0;
  for (;;) {
    // The general loop looks further at a line that may be a dumped mark.
    if (stops_at_opening(p, static_cast<std::size_t>(end - p), also)) break;
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) {
      // The line goes on past the buffer: its whole chunks here are ordinary,
      // so only the rest waits for the next read.
      std::size_t whole = static_cast<std::size_t>(end - p) / chunk_limit;
      if (whole > 0) {
        chunks += static_cast<std::int64_t>(whole);
        p += whole * chunk_limit;
        last_size = chunk_limit;
      }
      break;
    }
    const char* next = static_cast<const char*>(lf) + 1;
    if (also.dump_end && is_dump_end_first(p, static_cast<std::size_t>(next - p))) break;
    line_chunks line = chunks_of_line(static_cast<std::size_t>(next - p));
    if (stops_fast_ways(next - line.last_size, line.last_size)) {
      // Take all but the last chunk, which the general loop compares.
      if (line.count > 1) {
        chunks += static_cast<std::int64_t>(line.count - 1);
        p = next - line.last_size;
        last_size = chunk_limit;
      }
      break;
    }
    chunks += static_cast<std::int64_t>(line.count);
    ++ended;
    p = next;
    last_size = line.last_size;
  }
  if (p == have.data()) return;
  std::size_t taken = static_cast<std::size_t>(p - have.data());
  copy_chunk(in, have.data(), taken);
  advance(in, taken, chunk_at(p - last_size, last_size, true));
  count.add(chunks);
  lines += ended;
}
