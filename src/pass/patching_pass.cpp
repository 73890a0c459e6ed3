#include "pass/patching_pass.h"

#include <algorithm>
#include <cstring>

#include "pass/current_dump.h"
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

// Where a current pg_dump's backup is patched (current_dump.h): the lines
// withheld from the new file until it is known what they are, and what is
// known of the database whose dump is under way.
struct current_dump_state {
  // A line that may be a qualified trigger line: its chunks so far, not
  // copied, as the line is dropped if it is one. Whole chunks, up to the
  // one that passes what is looked at.
  char head[qualified_head + chunk_limit];
  std::size_t head_size = 0;
  bool watching = false;
  backup_position head_at{};
  bool held_dashes = false;  // the line "--", which may begin the end of the dump
  // The schema of the first qualified type statement of this database, or
  // none; and whether the operator classes went in for it.
  char schema[qualified_head];
  std::size_t schema_size = 0;
  bool classes_written = false;
};

// Writes what was withheld, in its place: after the copies marked before it.
void release_withheld(chunk_reader& input, buffered_writer& output, current_dump_state& q) {
  write_copies(input);
  if (q.watching) write_bytes(output, q.head, q.head_size);
  if (q.held_dashes) write_text(output, dump_end_first);
  q.watching = q.held_dashes = false;
}

// `texts` between the search path set to the schema and emptied again.
bool write_wrapped(buffered_writer& output, std::string_view schema, const std::string_view* texts,
                   std::size_t count) {
  bool ok = write_text(output, set_path_head) && write_text(output, schema) && write_text(output, set_path_tail);
  for (std::size_t i = 0; ok && i < count; ++i)
    if (!texts[i].empty()) ok = write_text(output, texts[i]);
  return ok && write_text(output, empty_search_path);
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
  current_dump_state q;
  const bool qualified = settings.qualified;
  while (!input.eof) {
    // Runs of ordinary chunks go the fast ways, which stop before any chunk
    // they do not take; the steps below handle one chunk by the rules.
    if (settings.fast_ways && !r.skipping && !watching && !q.watching && !q.held_dashes) {
      const extra_stops also{qualified, qualified && q.schema_size != 0};
      if (!tracing)
        take_untraced_lines(input, count, lines, also);
      else if (count.value > trace_after)
        take_traced_chunks(input, con, count, lines, also);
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
      bool withheld = false;  // this chunk goes to the new file later, if at all
      if (q.held_dashes) {
        // The line after "--": the end of the database's dump, or not.
        q.held_dashes = false;
        if (equals(c, dump_end_second)) {
          if (q.schema_size != 0 && !q.classes_written) {
            if (!settle_writer(output)) return stream_failure(r, count, input, output);
            if (observer != nullptr) observer->classes_before_dump_end({lines, here().offset - dump_end_first.size()});
            ++r.found_count;
            print_message(con, message::caught, r.found_count);
            if (!write_wrapped(output, {q.schema, q.schema_size}, &case_opclasses_text, 1) || !settle_writer(output))
              return stopped(r, count, pass_outcome::write_error, failure_cause::text_write, output.cause);
            print_message(con, message::passed, r.found_count);
            r.classes_line = dump_end_second;
          }
          // The next database, if any, starts afresh.
          q.schema_size = 0;
          q.classes_written = false;
        }
        write_text(output, dump_end_first);
      }
      if (const patch_rule* rule = matching_rule(c)) {
        // Chunks copied before are written first; if that fails, it is their
        // copy that failed, not this rule's texts.
        release_withheld(input, output, q);
        if (!settle_writer(output)) return stream_failure(r, count, input, output);
        if (observer != nullptr) observer->trigger(static_cast<std::size_t>(rule - patch_rules), here());
        ++r.found_count;
        print_message(con, message::caught, r.found_count);
        // The operator classes of a current dump's types go in with its search path.
        const bool wrap = qualified && !rule->starts_skipping && q.schema_size != 0;
        bool written = true;
        if (wrap) {
          written = write_wrapped(output, {q.schema, q.schema_size}, rule->texts, std::size(rule->texts));
        } else {
          for (std::string_view text : rule->texts)
            if (!text.empty() && !write_text(output, text)) written = false;
        }
        if (!written || !settle_writer(output))
          return stopped(r, count, pass_outcome::write_error, failure_cause::text_write, output.cause);
        print_message(con, message::passed, r.found_count);
        if (rule->starts_skipping) r.skipping = true;
        if (!rule->starts_skipping) {
          q.classes_written = true;
          r.classes_line = revoke_line;
        }
      } else if (int mark = r.skipping ? -1 : matching_mark(c); mark >= 0) {
        // Patching again would create what is there twice: the run ends here.
        release_withheld(input, output, q);
        if (!settle_writer(output)) return stream_failure(r, count, input, output);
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
          if (!settle_writer(output)) return stream_failure(r, count, input, output);
          if (observer != nullptr)
            observer->already_patched(static_cast<std::size_t>(mark), head_at, {head, head_size});
          r.mark = mark;
          r.mark_line = head_at.line;
          r.mark_dumped = true;
          r.mark_text.assign(head, head_size - 1);
          return stopped(r, count, pass_outcome::already_patched);
        }
      }
      if (qualified && !r.skipping) {
        if (q.watching && is_block_end(c)) {
          // Not a trigger line: its chunks go out as any would have.
          release_withheld(input, output, q);
        } else if (q.watching || (line_start && may_start_type_line(c.data, c.size))) {
          if (!q.watching) {
            write_copies(input);
            q.watching = true;
            q.head_at = here();
            q.head_size = 0;
          }
          std::memcpy(q.head + q.head_size, c.data, c.size);
          q.head_size += c.size;
          withheld = true;
          std::size_t schema_size = 0;
          const bool ends = c.data[c.size - 1] == '\n';
          const int type_rule =
              ends && q.head_size <= qualified_head ? qualified_trigger({q.head, q.head_size}, schema_size) : -1;
          if (type_rule >= 0) {
            // The statement is replaced: its line is dropped with it.
            q.watching = false;
            if (!settle_writer(output)) return stream_failure(r, count, input, output);
            std::string_view schema(q.head + type_opening.size(), schema_size);
            if (observer != nullptr)
              observer->qualified_trigger(static_cast<std::size_t>(type_rule), q.head_at, {q.head, q.head_size - 1});
            ++r.found_count;
            print_message(con, message::caught, r.found_count);
            const patch_rule& rule = patch_rules[type_rule];
            if (!write_wrapped(output, schema, rule.texts, std::size(rule.texts)) || !settle_writer(output))
              return stopped(r, count, pass_outcome::write_error, failure_cause::text_write, output.cause);
            print_message(con, message::passed, r.found_count);
            r.skipping = true;
            if (q.schema_size == 0) {
              std::memcpy(q.schema, schema.data(), schema.size());
              q.schema_size = schema.size();
            }
          } else if (ends || q.head_size >= qualified_head) {
            // No trigger line: what was withheld goes out, the rest of a
            // long line is copied as any.
            release_withheld(input, output, q);
          }
        } else if (line_start && q.schema_size != 0 && equals(c, dump_end_first)) {
          write_copies(input);
          q.held_dashes = true;
          withheld = true;
        }
      }
      // A failed copy shows in the error test below, once it is written.
      if (!r.skipping && !withheld) copy_chunk(input, c.data, c.size);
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
      release_withheld(input, output, q);
      return failed;
    }
    if (tracing && count.value > trace_after) print_trace(con, count, c.size != 0 ? c : input.last);
  }
  release_withheld(input, output, q);
  if (!flush(output) || !settle_writer(output)) return stream_failure(r, count, input, output);
  return stopped(r, count, pass_outcome::finished);
}
