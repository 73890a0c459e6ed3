// Standard output of the tool. Fully buffered into a file or a pipe. On a
// terminal the operator sees each step as it happens: every message but the
// trace lines is pushed out as soon as it is complete, and the trace lines
// leave in large blocks, when the buffer is full and before every read of
// the backup, which may wait (a terminal takes one large write far faster
// than many small ones). Into the null device nothing can be seen, so
// nothing is made: scripts that trust the exit status send the trace of a
// large backup there, and it is larger than the backup.
#pragma once

#include <cstdint>
#include <string_view>

#include "streams/buffered_writer.h"

// Standard error, beside it, takes the reasons and the progress display, as
// whole lines written at once; nothing where it carries data (the new file,
// the backup).
struct console {
  buffered_writer out;
  bool interactive = false;
  bool discard = false;
  writable_file* err = nullptr;  // nullptr: nothing goes to standard error
};

// Write errors on standard output are not examined: the verdict rests on the
// new file alone.
inline void print(console& c, std::string_view s) {
  if (!c.discard) write_text(c.out, s);
}

inline void end_message(console& c) {
  if (c.interactive && !c.discard) flush(c.out);
}

// Called before the pass may wait for input: what it printed shows first.
inline void show_before_wait(console& c) { end_message(c); }

// Text for standard error, written at once; its failure is no failure of the run.
inline void print_error(console& c, std::string_view s) {
  if (c.err != nullptr) write_fully(*c.err, s.data(), s.size());
}
