#include "patching_pass.h"

#include <cstring>

#include "decimal.h"
#include "patch_rules.h"

using namespace std::string_view_literals;

namespace {

// Sizes of the lines that chunks are compared with, as bits: most chunks
// have none of these sizes and need no comparison.
std::uint64_t compared_sizes() {
  std::uint64_t sizes = std::uint64_t{1} << block_end_line.size();
  for (const patch_rule& rule : patch_rules) sizes |= std::uint64_t{1} << rule.trigger_line.size();
  return sizes;
}

const patch_rule* matching_rule(chunk c) {
  for (const patch_rule& rule : patch_rules)
    if (c.size == rule.trigger_line.size() && std::memcmp(c.data, rule.trigger_line.data(), c.size) == 0)
      return &rule;
  return nullptr;
}

bool is_block_end(chunk c) {
  return c.size == block_end_line.size() && std::memcmp(c.data, block_end_line.data(), c.size) == 0;
}

// Chunks copied one after another lie side by side in the input buffer, so
// they go to the new file's buffer in one piece, not one by one.
struct copy_span {
  const char* begin = nullptr;
  const char* end = nullptr;
};

void copy_chunk(buffered_writer& output, copy_span& span, chunk c) {
  if (span.end != c.data) {
    if (span.end != span.begin)
      write_bytes(output, span.begin, static_cast<std::size_t>(span.end - span.begin));
    span.begin = c.data;
  }
  span.end = c.data + c.size;
}

void write_span(buffered_writer& output, copy_span& span) {
  if (span.end != span.begin)
    write_bytes(output, span.begin, static_cast<std::size_t>(span.end - span.begin));
  span = {};
}

void print_progress(console& con, std::string_view head, std::int64_t found_count, std::string_view tail) {
  print(con, head);
  print(con, to_decimal(found_count).view());
  print(con, tail);
  end_message(con);
}

// "i = %d\nbuffer " for the current read attempt, counted up in place rather
// than formatted anew for every chunk. The last digit is kept apart and
// stored after the head is copied: changing a byte of `text` right before
// copying it as a block stalls the processor, so `text` changes only once
// in ten counts.
struct trace_head {
  static constexpr std::string_view before = "i = ";
  static constexpr std::string_view after = "\nbuffer ";
  char text[before.size() + decimal_digits_max + after.size()]{};
  std::size_t size = 0;
  std::size_t units_at = 0;  // where the last digit goes
  char units = '0';

  void set(std::int64_t count) {
    decimal_text d = to_decimal(count);
    std::string_view digits = d.view();
    std::memcpy(text, before.data(), before.size());
    std::memcpy(text + before.size(), digits.data(), digits.size());
    std::memcpy(text + before.size() + digits.size(), after.data(), after.size());
    size = before.size() + digits.size() + after.size();
    units_at = before.size() + digits.size() - 1;
    units = text[units_at];
  }

  // Adds one; false when the count gains a digit and must be set anew.
  bool increment() {
    if (units != '9') {
      ++units;
      return true;
    }
    units = '0';
    for (std::size_t d = units_at; d-- > before.size();) {
      if (text[d] != '9') {
        ++text[d];
        return true;
      }
      text[d] = '0';
    }
    return false;
  }
};

// "i = %d\nbuffer %s\n"; the chunk shows up to its first zero byte. This runs
// for nearly every chunk of a large backup, so head and chunk are copied as
// fixed-size blocks into the console buffer and only the used part is kept.
void print_trace(console& con, const trace_head& head, chunk shown) {
  buffered_writer& out = con.out;
  constexpr std::size_t room = sizeof head.text + chunk_window + 1;
  char spill[room];
  // Near the end of the buffer the line is made aside, then split across the
  // flush, so that only full buffers are written.
  char* p = out.capacity - out.used >= room ? out.buf + out.used : spill;
  std::memcpy(p, head.text, sizeof head.text);
  p[head.units_at] = head.units;
  std::memcpy(p + head.size, shown.data, chunk_window);
  p[head.size + shown.text_size] = '\n';
  std::size_t line = head.size + shown.text_size + 1;
  if (p == spill)
    write_bytes(out, spill, line);
  else
    out.used += line;
  end_message(con);
}

// The common case of a large backup in one tight loop: ordinary chunks (of
// none of the sizes compared), copied, each with its trace line. The state
// it needs is held in locals, out of reach of the stores into the console
// buffer. Stops before any chunk it does not take, which then goes the
// general way: a chunk not wholly buffered, a chunk of a compared size, or
// a console buffer too full for one more line.
void run_ordinary_chunks(chunk_reader& in, buffered_writer& output, copy_span& span, console& con,
                         trace_head& shared_head, std::uint64_t sizes, std::int64_t& pass_count) {
  buffered_writer& out = con.out;
  constexpr std::size_t room = sizeof shared_head.text + chunk_window + 1;
  if (con.interactive || out.capacity - out.used < room) return;
  trace_head head = shared_head;
  const char* const buf = in.buf;
  const std::size_t end = in.end, start = in.pos;
  std::size_t pos = start;
  char* line = out.buf + out.used;
  const char* const last_line = out.buf + out.capacity - room;
  std::int64_t count = pass_count;
  chunk last = in.last;
  while (line <= last_line) {
    std::size_t avail = end - pos;
    window_marks m = scan_window(buf + pos);
    std::uint64_t lf = m.line_feeds & low_bits(avail < chunk_limit ? avail : chunk_limit);
    std::size_t n = lf != 0 ? first_bit(lf) + 1 : avail >= chunk_limit ? chunk_limit : 0;
    if (n == 0 || (sizes >> n & 1) != 0) break;
    last = make_chunk(buf + pos, n, m.zeros);
    pos += n;
    ++count;
    if (!head.increment()) head.set(count);
    std::memcpy(line, head.text, sizeof head.text);
    line[head.units_at] = head.units;
    std::memcpy(line + head.size, last.data, chunk_window);
    line[head.size + last.text_size] = '\n';
    line += head.size + last.text_size + 1;
  }
  if (pos == start) return;
  copy_chunk(output, span, {buf + start, pos - start, 0});
  in.pos = pos;
  in.last = last;
  out.used = static_cast<std::size_t>(line - out.buf);
  pass_count = count;
  shared_head = head;
}

// With the console dropping everything, ordinary chunks need only be counted,
// and that goes a whole line at a time: a line of L bytes arrives as
// ceil(L / 44) chunks, all of 44 bytes but the last. Stops before the last
// chunk of a line when it has a compared size, and before the part of a line
// beyond the buffer that is shorter than a chunk.
void run_ordinary_lines(chunk_reader& in, buffered_writer& output, copy_span& span, std::uint64_t sizes,
                        std::int64_t& pass_count) {
  const char* const buf = in.buf;
  const char* const end = buf + in.end;
  const char* const start = buf + in.pos;
  const char* p = start;
  std::int64_t count = pass_count;
  std::size_t last_size = 0;
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) {
      // The line goes on past the buffer: its whole chunks here are ordinary
      // (44 bytes), so only the rest waits for the next read.
      std::size_t chunks = static_cast<std::size_t>(end - p) / chunk_limit;
      if (chunks > 0) {
        count += static_cast<std::int64_t>(chunks);
        p += chunks * chunk_limit;
        last_size = chunk_limit;
      }
      break;
    }
    std::size_t length = static_cast<std::size_t>(lf + 1 - p);
    std::size_t chunks = (length + chunk_limit - 1) / chunk_limit;
    std::size_t tail = length - (chunks - 1) * chunk_limit;
    if ((sizes >> tail & 1) != 0) {
      // Take all but the last chunk, which the general way compares.
      if (chunks > 1) {
        count += static_cast<std::int64_t>(chunks - 1);
        p = lf + 1 - tail;
        last_size = chunk_limit;
      }
      break;
    }
    count += static_cast<std::int64_t>(chunks);
    p = lf + 1;
    last_size = tail;
  }
  if (p == start) return;
  copy_chunk(output, span, {start, static_cast<std::size_t>(p - start), 0});
  in.pos = static_cast<std::size_t>(p - buf);
  in.last = make_chunk(p - last_size, last_size, scan_window(p - last_size).zeros);
  pass_count = count;
}

}  // namespace

pass_result run_patching_pass(chunk_reader& input, buffered_writer& output, console& con) {
  pass_result r;
  copy_span span;
  trace_head head;
  const std::uint64_t sizes = compared_sizes();
  while (!input.eof) {
    // Runs of ordinary chunks go the fast ways; each step below then handles
    // one chunk by the rules, as the fast ways stop before any they don't take.
    if (!r.skipping && con.discard)
      run_ordinary_lines(input, output, span, sizes, r.pass_count);
    else if (!r.skipping && r.pass_count > trace_threshold)
      run_ordinary_chunks(input, output, span, con, head, sizes, r.pass_count);
    ++r.pass_count;
    chunk c = next_buffered_chunk(input);
    if (c.size == 0) {
      write_span(output, span);  // refilling moves the buffered bytes
      c = refill_and_read_chunk(input);
    }
    if (c.size != 0 && (sizes >> c.size & 1) == 0) {
      if (!r.skipping) copy_chunk(output, span, c);
    } else if (c.size != 0) {
      if (const patch_rule* rule = matching_rule(c)) {
        // Chunks copied before are written first; if that fails, it is their
        // copy that failed, not this rule's texts.
        write_span(output, span);
        if (output.error) {
          r.outcome = pass_outcome::stream_error;
          return r;
        }
        ++r.found_count;
        print_progress(con, "catch "sv, r.found_count, " of 2 \xD3ut\n"sv);
        for (std::string_view text : rule->texts) {
          if (!text.empty() && !write_text(output, text)) {
            r.outcome = pass_outcome::write_error;
            return r;
          }
        }
        print_progress(con, "past "sv, r.found_count, " of 3 \xD3ut\n"sv);
        if (rule->starts_skipping) r.skipping = true;
      }
      // A failed copy shows in the error test below, once it is written.
      if (!r.skipping) copy_chunk(output, span, c);
      if (is_block_end(c)) r.skipping = false;
    }
    // A read that fails delivers nothing and sets the reader's error, so this
    // test also ends the pass on a failed read. What was read before it
    // still goes to the new file.
    if (input.error || output.error) {
      write_span(output, span);
      r.outcome = pass_outcome::stream_error;
      return r;
    }
    if (r.pass_count > trace_threshold && !con.discard) {
      if (r.pass_count == trace_threshold + 1 || !head.increment()) head.set(r.pass_count);
      chunk shown = c.size != 0 ? c : input.last;
      print_trace(con, head, shown);
    }
  }
  write_span(output, span);
  if (!flush(output)) r.outcome = pass_outcome::stream_error;
  return r;
}
