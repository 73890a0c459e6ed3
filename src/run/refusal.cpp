/*
 * Packs a refusal into a fault and words it later: the reason travels as a byte with the name
 * beside it, and the domain's function turns the two into text when the fault is worded.
 */
#include "run/refusal.h"

#include <utility>

namespace {

std::string refusal_words(const fault& f) {
  switch (static_cast<refusal>(f.what)) {
    case refusal::terminal_input:
      return "a terminal; the backup comes from a file or a pipe";
    case refusal::output_is_backup:
      return "standard output is this backup; nothing is written into it";
    case refusal::error_is_backup:
      return "standard error is this backup; nothing is written into it";
    case refusal::same_name:
      return "is the backup " + f.text + " (the same name)";
    case refusal::same_file:
      return "is the backup " + f.text + " (the same file under another name)";
    case refusal::compressed_to_terminal:
      return "a terminal; compressed data is not written to one (name a file, or pipe it on)";
  }
  return "refused";
}

const fault_domain refusals{refusal_words};

}  // namespace

// same_name and same_file put `name` into their words; for the other reasons it is carried but not
// shown.
fault refused(refusal why, std::string name) {
  return {&refusals, 0, static_cast<std::uint8_t>(why), 0, std::move(name)};
}
