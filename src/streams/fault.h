// Why something failed, as one value that travels from where it happened to
// the reason line: who reported it (its domain: the system, a compressed
// format, the command line, the backup's content, a refusal of the run, the
// verdict of the pass), that one's code and words of its own where the code
// alone does not say it all. Never packed into a number, never worded before
// it is said: failure_text() puts any fault into words, each domain its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct fault;

// Who reports faults of one kind, and the words for them. Each layer that
// makes faults defines its domains beside their words.
struct fault_domain {
  std::string (*words)(const fault& f);
};

struct fault {
  const fault_domain* domain = nullptr;  // none: no failure
  // As the domain defines them: a compressed format (codecs/format.h) and
  // what failed in it; the kind of a refusal or a verdict.
  std::uint8_t format = 0;
  std::uint8_t what = 0;
  // errno on POSIX; on Windows the system's error code, or -errno where the
  // C runtime gave none. A codec's: the library's own code. A verdict's: a
  // line of the backup.
  std::int64_t code = 0;
  // The system's: what was being done ("can't start a thread"), said before
  // its words. A codec's: the library's words, for a code the tool has none
  // of its own for. Others': a name or a line the words quote.
  std::string text;

  explicit operator bool() const { return domain != nullptr; }
  bool operator==(const fault&) const = default;
};

// The words for any fault; "" for none.
inline std::string failure_text(const fault& f) { return f ? f.domain->words(f) : std::string(); }

// The operating system's faults, worded by the system (os.h).
extern const fault_domain system_faults;

inline fault system_fault(int code, std::string doing = {}) { return {&system_faults, 0, 0, code, std::move(doing)}; }

// A C library's errno value as a system fault (Windows' own codes are
// another numbering).
inline fault errno_fault(int e, std::string doing = {}) {
#ifdef _WIN32
  return system_fault(-e, std::move(doing));
#else
  return system_fault(e, std::move(doing));
#endif
}
