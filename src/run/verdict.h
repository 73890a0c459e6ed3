// What the pass's result means for the run, said in one place: the message
// that ends the run, the exit status, and the reason given on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "pass/messages.h"
#include "pass/patching_pass.h"
#include "streams/console.h"

struct verdict {
  int status;          // 0 on success, 1 on every failure
  message said;        // all_success, or the failure's message
  std::int64_t count;  // the count the failure's message carries
};

verdict judge(const pass_result& r);

// Prints the verdict's messages (on success: the REVOKE line, the read
// count and "All success") and returns the exit status.
int print_verdict(console& con, const pass_result& r);

// The verdict as one line, for the progress display's last line.
std::string verdict_line(const verdict& v);

// Which file a failure concerns, and the reason in words: the fault's where
// one is known, else what is missing. Empty on success. `then`: the words of
// a failure of the new file that followed, or empty.
enum class reason_about { backup, new_file };
struct failure_reason {
  reason_about about;
  std::string text;
  std::string then = {};
};
failure_reason reason_for(const pass_result& r, std::string_view backup_name);
