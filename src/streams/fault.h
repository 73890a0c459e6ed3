// Why something failed, as one value that travels from where it happened to
// the reason line: what kind of failure it is, the code of whoever reported
// it, and words of its own where the code alone does not say it all. Never
// packed into a number. Put into words by failure_text (codecs/codec_error.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class fault_kind : std::uint8_t {
  none,     // no failure, or one of which nothing more is known
  system,   // the operating system's: `code` as the system gave it (os.h)
  codec,    // a compressed format's: `format`, `what` (a codec_failure) and the library's `code`
  usage,    // the command line's: `text` says what was wrong
  content,  // the backup's: `format` it was read through, `what` names the kind of file it is instead
};

struct fault {
  fault_kind kind = fault_kind::none;
  std::uint8_t format = 0;  // a compression (codecs/format.h)
  std::uint8_t what = 0;
  // errno on POSIX; on Windows the system's error code, or -errno where
  // the C runtime gave none. A codec's: the library's own code.
  int code = 0;
  // The system's: what was being done ("can't start a thread"), said
  // before its words. A codec's: the library's words, for a code the tool
  // has none of its own for.
  std::string text;

  explicit operator bool() const { return kind != fault_kind::none; }
  bool operator==(const fault&) const = default;
};

inline fault system_fault(int code, std::string doing = {}) {
  return {fault_kind::system, 0, 0, code, std::move(doing)};
}

inline fault usage_fault(std::string problem) { return {fault_kind::usage, 0, 0, 0, std::move(problem)}; }

// A C library's errno value as a system fault (Windows' own codes are
// another numbering).
inline fault errno_fault(int e, std::string doing = {}) {
#ifdef _WIN32
  return system_fault(-e, std::move(doing));
#else
  return system_fault(e, std::move(doing));
#endif
}
