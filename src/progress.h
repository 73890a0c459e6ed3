// A progress display on standard error, for a person at a terminal while the
// trace goes elsewhere (a file, a pipe, the null device): bytes read, of how
// many where the backup's size is known, the rate, the time so far and what
// remains. Redrawn in place at most ten times a second from the reads of the
// backup, and left as a final line with the total and the rate. Scripts and
// logs never see it: without a terminal on standard error it is off.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "stream.h"

struct progress_display {
  writable_file* err = nullptr;  // nullptr: off
  std::uint64_t total = 0;       // the backup's size; 0 when not known
  std::uint64_t done = 0;        // bytes read so far
  std::chrono::steady_clock::time_point start{}, last_draw{};
  std::size_t drawn = 0;  // length of the line on the screen, to blank out its rest
};

void start_progress(progress_display& d, writable_file* err, std::uint64_t total);

// Redraws if a tenth of a second has passed since the last time.
void update_progress(progress_display& d);

// The final line, and the end of the display.
void finish_progress(progress_display& d);

// The text of the display after `seconds`; without the leading "\r" and the
// blanks that cover a longer line before it. Returns its length.
std::size_t format_progress(char* buf, std::size_t size, const progress_display& d, double seconds,
                            bool final);

// The backup as the pass reads it, counting what passes for the display.
struct progress_reader : sequential_file {
  sequential_file* raw = nullptr;
  progress_display* display = nullptr;
  io_result read(char* buf, std::size_t n) override {
    io_result got = raw->read(buf, n);
    if (got.code == io_code::ok) {
      display->done += got.bytes;
      if (display->err != nullptr) update_progress(*display);
    }
    return got;
  }
};
