#include "patching_pass.h"

#include "ordinary_runs.h"
#include "rule_match.h"
#include "trace_line.h"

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

pass_result stopped(pass_result r, const pass_counter& count, pass_outcome outcome) {
  r.outcome = outcome;
  r.pass_count = count.value;
  return r;
}

}  // namespace

pass_result run_patching_pass(chunk_reader& input, buffered_writer& output, console& con,
                              std::int64_t trace_after) {
  pass_result r;
  pass_counter count;
  const bool tracing = !con.discard;
  while (!input.eof) {
    // Runs of ordinary chunks go the fast ways, which stop before any chunk
    // they do not take; the steps below handle one chunk by the rules.
    if (!r.skipping && !tracing)
      take_untraced_lines(input, count);
    else if (!r.skipping && count.value > trace_after)
      take_traced_chunks(input, con, count);

    count.add_one();
    chunk c = next_buffered_chunk(input);
    if (c.size == 0) {
      show_before_wait(con);
      c = refill_and_read_chunk(input);
    }
    if (c.size != 0) {
      if (const patch_rule* rule = matching_rule(c)) {
        // Chunks copied before are written first; if that fails, it is their
        // copy that failed, not this rule's texts.
        write_copies(input);
        if (output.error) return stopped(r, count, pass_outcome::stream_error);
        ++r.found_count;
        print_count(con, "catch ", r.found_count, " of 2 \xD3ut\n");
        for (std::string_view text : rule->texts)
          if (!text.empty() && !write_text(output, text)) return stopped(r, count, pass_outcome::write_error);
        print_count(con, "past ", r.found_count, " of 3 \xD3ut\n");
        if (rule->starts_skipping) r.skipping = true;
      }
      // A failed copy shows in the error test below, once it is written.
      if (!r.skipping) copy_chunk(input, c.data, c.size);
      if (is_block_end(c)) r.skipping = false;
    }
    // A failed read sets the reader's error, so this test also ends the pass
    // there. What was read before it still goes to the new file.
    if (input.error || output.error) {
      write_copies(input);
      return stopped(r, count, pass_outcome::stream_error);
    }
    if (tracing && count.value > trace_after) print_trace(con, count, c.size != 0 ? c : input.last);
  }
  write_copies(input);
  return stopped(r, count, flush(output) ? pass_outcome::finished : pass_outcome::stream_error);
}
