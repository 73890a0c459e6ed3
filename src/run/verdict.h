// What the pass's result means for the run, said in one place: the message
// that ends the run, the exit status, and the reason given on standard error,
// as a fault of its own where no fault of a file stands behind it.
#pragma once

#include <cstdint>
#include <string>

#include "pass/patching_pass.h"
#include "run/run_messages.h"
#include "streams/console.h"

struct verdict {
  int status;          // 0 on success, 1 on every failure
  run_message said;    // all_success, or the failure's message
  std::int64_t count;  // the count the failure's message carries
};

verdict judge(const pass_result& r);

// Prints the verdict's messages (on success: the line the operator classes
// went before, the read count and "All success") and returns the exit status.
int print_verdict(console& con, const pass_result& r);

// The verdict as one line, for the progress display's last line.
std::string verdict_line(const verdict& v);

// Which file a failure concerns, and why: the fault of the file where one is
// known, else the verdict's own. `then`: a failure of the new file that
// followed, or none.
enum class reason_about { backup, new_file };
struct failure_reason {
  reason_about about;
  fault why;
  fault then = {};
};
failure_reason reason_for(const pass_result& r, std::string_view backup_name);

// The reason in one line: "WHY", or "WHY; then NEW: THEN".
std::string reason_words(const failure_reason& r, std::string_view new_name);
