// One forward pass over the backup: copies it chunk by chunk to the new file,
// writes the replacement texts where a rule fires, drops the statements they
// replace, and prints progress and trace lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pass/chunk_reader.h"
#include "pass/patch_rules.h"
#include "streams/buffered_writer.h"
#include "streams/console.h"

enum class pass_outcome {
  finished,
  stream_error,
  write_error,
  already_patched,  // met a line that only a patch writes (patched_marks)
};

// What failed, for the reason given with the verdict.
enum class failure_cause {
  none,
  read,        // a read of the backup
  copy,        // a write of copied chunks, or the flush at the end
  text_write,  // a write of a replacement text
  close,       // the close of the new file (set by the run)
};

struct pass_result {
  pass_outcome outcome = pass_outcome::finished;
  std::int64_t found_count = 0;  // chunks that equalled a trigger line
  bool skipping = false;         // stopped inside a replaced statement
  std::int64_t pass_count = 0;   // read attempts, the last one included
  failure_cause cause = failure_cause::none;
  fault error;  // why it failed, as far as known
  // A failure that followed the first, on the other file (the close of the
  // new file after a failed read): the verdict is the first's, the reason
  // names both.
  failure_cause then_cause = failure_cause::none;
  fault then;
  // With already_patched: which of patched_marks, on which line, and the
  // line as met (without its line feed).
  int mark = -1;
  std::int64_t mark_line = 0;
  bool mark_dumped = false;  // in the form pg_dump gives it (dumped_marks.h)
  std::string mark_text;
  // The line the operator classes went before last, as the success message
  // names it: the REVOKE line, whether or not it was met, or the end of a
  // database's dump (current_dump.h).
  std::string_view classes_line = revoke_line;
};

// Where a chunk stands in the backup: its line (from 1) and the offset of
// its first byte.
struct backup_position {
  std::int64_t line;
  std::uint64_t offset;
};

// Told what the pass meets, as it meets it: trigger lines, the ends of the
// statements they replace, a patched mark. For --check; only the rare steps
// of the pass call it.
struct pass_observer {
  virtual ~pass_observer() = default;
  virtual void trigger(std::size_t rule, backup_position at) = 0;
  // The line that ended the replaced statement(s) being dropped.
  virtual void statement_closed(backup_position at) = 0;
  // `line`: the line as met, or its first dumped_mark_head bytes.
  virtual void already_patched(std::size_t mark, backup_position at, std::string_view line) = 0;
  // Where a current pg_dump's backup is patched: a type rule's trigger line
  // in schema-qualified form (`line`, without its line feed), and the
  // operator classes put before the end of a database's dump.
  virtual void qualified_trigger(std::size_t /*rule*/, backup_position /*at*/, std::string_view /*line*/) {}
  virtual void classes_before_dump_end(backup_position /*at*/) {}
};

// Read attempts above this number print a trace line each.
inline constexpr std::int64_t trace_threshold = 4940;

struct pass_settings {
  // Tests and the fuzzer lower it to reach the trace lines with small inputs.
  std::int64_t trace_after = trace_threshold;
  bool trace = true;  // false: no trace lines at all (--quiet)
  // false: every chunk goes through the general loop, so that tests can
  // compare the fast ways with it directly.
  bool fast_ways = true;
  pass_observer* observer = nullptr;
  // Also patch a backup as a current pg_dump writes it (current_dump.h).
  bool qualified = false;
};

// `input` copies into `output` (see init_chunk_reader). Never opens or closes
// a stream. At the end of input it flushes `output`, so `finished` means every
// byte has reached the new file.
pass_result run_patching_pass(chunk_reader& input, buffered_writer& output, console& con,
                              const pass_settings& settings = {});
