// The tool's driver: reads the command line, opens the backup (and the new
// file), runs the patching pass once over them, and turns its result into a
// verdict, an exit status and, for a failure, the reason. A patch and
// --check are one run over one plan: they differ in what the data goes
// into, the console the pass prints to, who observes it, and what is said
// at each step (run_kind, in driver.cpp). Everything it asks of the system goes through
// an environment (streams/env.h), so that it runs whole on memory too.
#pragma once

#include <memory>

#include "check/backup_lexer.h"
#include "pass/chunk_reader.h"
#include "pass/patching_pass.h"
#include "run/stream_stack.h"
#include "streams/buffered_writer.h"
#include "streams/console.h"
#include "streams/env.h"

// What a run reads and writes through, owned by the run: fixed in size
// whatever the backup. The new file's buffer is large, as each full one
// changes hands with the thread that writes it, and fewer hand-offs cost
// less.
struct run_storage {
  std::size_t input_capacity, output_capacity;  // bytes read at a time, and buffered for the new file
  std::unique_ptr<char[]> input, output;
  backup_stack backup_stages;
  explicit run_storage(std::size_t input_bytes = 256 * 1024, std::size_t output_bytes = 1024 * 1024)
      : input_capacity(input_bytes),
        output_capacity(output_bytes),
        input(std::make_unique_for_overwrite<char[]>(chunk_reader_storage(input_bytes))),
        output(std::make_unique_for_overwrite<char[]>(output_bytes)) {}
};

// One run over a backup that is open: the stages over it, the pass, and the
// close of the new file, which the verdict waits for: only then is the new
// file known to be complete, and a failed close is the result's cause.
struct run_plan {
  writable_file* new_file = nullptr;  // the top of the new file's stack; --check's takes nothing
  bool buffered = true;               // false: copies go to the new file as they come (nowhere)
  bool write_behind = false;          // full buffers written on a thread of their own
  console* con = nullptr;             // where the pass prints (a silent one for --check and -qq)
  pass_settings settings;             // with the observer, where one listens
  read_observer* progress = nullptr;  // nullptr: none
  env_file* backup_file = nullptr;    // the backup's file, whose waiting read ends with the pass
  backup_lexer* lexer = nullptr;      // --check's reading of the SQL, or none
  // A new file that streams into a pipe: a failure ends it with a statement
  // the server rejects (fail_safe.h). The backup's name, for its reason.
  bool fail_safe = false;
  const char* backup_name = "-";
  thread_starter threads = start_system_thread;    // for the decoding, the reading ahead, the writing behind
  unsigned cores = 2;                              // that the run's threads may share
};

struct run_outcome {
  pass_result pass;
  // The format whose data carried no check of its integrity, or plain.
  compression unverified = compression::plain;
};

run_outcome run_over(run_storage& storage, sequential_file& backup, const run_plan& plan);

// argv holds the program name, then the arguments. Returns 0 on success, 1
// on every failure (and 0 for the help and the version).
int run_tool(env& system, int argc, char** argv);
