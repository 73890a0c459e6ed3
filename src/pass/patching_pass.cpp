#include "pass/patching_pass.h"

#include <algorithm>
#include <cstring>

#include "pass/dumped_marks.h"
#include "pass/fast_ways.h"
#include "pass/rule_match.h"
#include "pass/trace_line.h"

namespace {

// Near the end of the console buffer the line is made aside and split across
// the flush, so that only full buffers are written. Trace lines leave with
// the buffer (see console.h).
void print_trace(console& con, pass_counter& count, chunk shown) {
  std::span<char> free = room(con.out);
  if (free.size() >= trace_line_room) {
    commit(con.out, format_trace_line(free.data(), count, shown));
  } else {
    char line[trace_line_room];
    write_bytes(con.out, line, format_trace_line(line, count, shown));
  }
}

pass_result stopped(pass_result r, const pass_counter& count, pass_outcome outcome,
                    failure_cause cause = failure_cause::none, fault error = {}) {
  r.outcome = outcome;
  r.pass_count = count.value;
  r.cause = cause;
  r.error = std::move(error);
  return r;
}

// A failed write of copies shows in the writer, a failed read in the reader.
pass_result stream_failure(const pass_result& r, const pass_counter& count, const chunk_reader& input,
                           const buffered_writer& output) {
  if (output.error) return stopped(r, count, pass_outcome::stream_error, failure_cause::copy, output.cause);
  return stopped(r, count, pass_outcome::stream_error, failure_cause::read, input.cause);
}

}  // namespace

pass_result run_patching_pass(chunk_reader& input, buffered_writer& output, console& con,
                              const pass_settings& settings) {
  pass_result r;
  pass_counter count;
  std::int64_t lines = 0;  // ended so far
  const bool tracing = settings.trace && !con.discard;
  const std::int64_t trace_after = settings.trace_after;
  pass_observer* const observer = settings.observer;
  // The start of a line that may be a mark as pg_dump writes it, gathered
  // over its chunks until the line ends or is longer than any such mark.
  char head[dumped_mark_head];
  std::size_t head_size = 0;
  bool watching = false;
  backup_position head_at{};
  while (!input.eof) {
    // Runs of ordinary chunks go the fast ways, which stop before any chunk
    // they do not take; the steps below handle one chunk by the rules.
    if (settings.fast_ways && !r.skipping && !watching) {
      if (!tracing)
        take_untraced_lines(input, count, lines);
      else if (count.value > trace_after)
        take_traced_chunks(input, con, count, lines);
    }

    count.add_one();
    const bool line_start = input.last.size == 0 || input.last.data[input.last.size - 1] == '\n';
    chunk c = next_buffered_chunk(input);
    if (c.size == 0) {
      show_before_wait(con);
      c = refill_and_read_chunk(input);
    }
    if (c.size != 0) {
      auto here = [&] { return backup_position{lines + 1, handed_out(input) - c.size}; };
      if (const patch_rule* rule = matching_rule(c)) {
        // Chunks copied before are written first; if that fails, it is their
        // copy that failed, not this rule's texts.
        write_copies(input);
        if (output.error) return stream_failure(r, count, input, output);
        if (observer != nullptr) observer->trigger(static_cast<std::size_t>(rule - patch_rules), here());
        ++r.found_count;
        print_message(con, message::caught, r.found_count);
        for (std::string_view text : rule->texts)
          if (!text.empty() && !write_text(output, text))
            return stopped(r, count, pass_outcome::write_error, failure_cause::text_write, output.cause);
        print_message(con, message::passed, r.found_count);
        if (rule->starts_skipping) r.skipping = true;
      } else if (int mark = r.skipping ? -1 : matching_mark(c); mark >= 0) {
        // Patching again would create what is there twice: the run ends here.
        write_copies(input);
        if (output.error) return stream_failure(r, count, input, output);
        if (observer != nullptr)
          observer->already_patched(static_cast<std::size_t>(mark), here(), {c.data, c.size});
        r.mark = mark;
        r.mark_line = lines + 1;
        r.mark_text.assign(c.data, c.size - 1);
        return stopped(r, count, pass_outcome::already_patched);
      }
      if (watching || (line_start && !r.skipping && may_start_dumped_mark(c.data, c.size))) {
        if (!watching) head_at = here(), head_size = 0;
        std::size_t n = std::min(c.size, dumped_mark_head - head_size);
        std::memcpy(head + head_size, c.data, n);
        head_size += n;
        watching = c.data[c.size - 1] != '\n' && head_size < dumped_mark_head;
        int mark = watching || r.skipping ? -1 : dumped_mark({head, head_size});
        if (mark >= 0) {
          write_copies(input);
          if (output.error) return stream_failure(r, count, input, output);
          if (observer != nullptr)
            observer->already_patched(static_cast<std::size_t>(mark), head_at, {head, head_size});
          r.mark = mark;
          r.mark_line = head_at.line;
          r.mark_dumped = true;
          r.mark_text.assign(head, head_size - 1);
          return stopped(r, count, pass_outcome::already_patched);
        }
      }
      // A failed copy shows in the error test below, once it is written.
      if (!r.skipping) copy_chunk(input, c.data, c.size);
      if (is_block_end(c)) {
        if (r.skipping && observer != nullptr) observer->statement_closed(here());
        r.skipping = false;
      }
      lines += c.data[c.size - 1] == '\n';
    }
    // A failed read sets the reader's error, so this test also ends the pass
    // there. What was read before it still goes to the new file.
    if (input.error || output.error) {
      pass_result failed = stream_failure(r, count, input, output);
      write_copies(input);
      return failed;
    }
    if (tracing && count.value > trace_after) print_trace(con, count, c.size != 0 ? c : input.last);
  }
  write_copies(input);
  if (!flush(output)) return stream_failure(r, count, input, output);
  return stopped(r, count, pass_outcome::finished);
}
