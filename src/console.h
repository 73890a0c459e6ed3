// Standard output of the tool. Fully buffered into a file or a pipe; on a
// terminal every message is pushed out as soon as it is complete, so the
// operator sees each step as it happens.
#pragma once

#include <string_view>

#include "buffered_writer.h"

struct console {
  buffered_writer out;
  bool interactive = false;
};

// Write errors on standard output are not examined: the verdict rests on the
// new file alone.
inline void print(console& c, std::string_view s) { write_text(c.out, s); }

inline void end_message(console& c) {
  if (c.interactive) flush(c.out);
}
