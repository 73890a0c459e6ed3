// The tool's driver: reads the command line, opens the backup (and the new
// file), runs the patching pass once over them, and turns its result into a
// verdict, an exit status and, for a failure, the reason. A patch and
// --check are one run that differ in where the data goes, the console the
// pass prints to and who observes it.
#pragma once

#include <memory>

#include "check/preflight.h"
#include "pass/chunk_reader.h"
#include "pass/patching_pass.h"
#include "run/progress.h"
#include "run/stream_stack.h"
#include "streams/buffered_writer.h"
#include "streams/console.h"
#include "streams/fd_file.h"

// What a run reads and writes through, owned by the run: fixed in size
// whatever the backup.
struct run_storage {
  std::size_t input_capacity, output_capacity;  // bytes read at a time, and buffered for the new file
  std::unique_ptr<char[]> input, output;
  backup_stack backup_stages;
  explicit run_storage(std::size_t input_bytes = 256 * 1024, std::size_t output_bytes = 256 * 1024)
      : input_capacity(input_bytes),
        output_capacity(output_bytes),
        input(std::make_unique_for_overwrite<char[]>(chunk_reader_storage(input_bytes))),
        output(std::make_unique_for_overwrite<char[]>(output_bytes)) {}
};

// One run over a backup that is open: the stages over it, the pass, and
// for a patch the close of the new file, which the verdict waits for: only
// then is the new file known to be complete, and a failed close is the
// result's cause. `new_file`: the top of the new file's stack, or nullptr
// for --check, whose pass copies into no file and prints nothing, and whose
// report is told what the pass and the lexer meet.
struct run_plan {
  writable_file* new_file = nullptr;
  console* con = nullptr;  // where a patch prints its messages and verdict
  pass_settings settings;
  progress_display* progress = nullptr;  // nullptr: none
  fd_file* backup_file = nullptr;        // the backup's file, whose waiting read ends with the pass
  preflight* check = nullptr;            // --check
  bool silent = false;                   // a patch prints only a failure's verdict
};
pass_result run_over(run_storage& storage, sequential_file& backup, const run_plan& plan);

// argv holds the program name, then the arguments. Returns 0 on success, 1
// on every failure (and 0 for the help and the version).
int run_tool(int argc, char** argv);
