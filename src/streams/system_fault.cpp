#include "streams/fault.h"
#include "streams/os.h"

namespace {

// "doing: the system's words", or whichever of them there is.
std::string system_words(const fault& f) {
  std::string words = f.code != 0 ? describe_error(static_cast<int>(f.code)) : "";
  if (f.text.empty()) return words;
  return words.empty() ? f.text : f.text + ": " + words;
}

}  // namespace

const fault_domain system_faults{system_words};
