// A progress display on standard error, for a person at a terminal while the
// trace goes elsewhere (a file, a pipe, the null device): bytes read, of how
// many where the backup's size is known, the rate, the time so far and what
// remains. Redrawn in place at most ten times a second from the reads of the
// backup, within the terminal's width: which fields show is decided by the
// width alone, each field taking the room of its widest form, so that the
// same fields show from one redraw to the next. Left as a final line with
// the total, the time taken, the rate and the verdict. Scripts and logs never
// see it: without a terminal on standard error it is off, unless asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "streams/env.h"
#include "streams/progress_reader.h"
#include "streams/stream.h"

struct progress_display : read_observer {
  writable_file* err = nullptr;     // nullptr: off
  // The terminal shown on, for its width, and who tells it; nullptr: no limit.
  env* system = nullptr;
  const env_file* screen = nullptr;
  std::uint64_t total = 0;          // the backup's size; 0 when not known
  std::uint64_t done = 0;           // bytes read so far
  std::chrono::steady_clock::time_point start{}, last_draw{};
  std::size_t drawn = 0;  // length of the line on the screen, to blank out its rest
  int fields_for = -1;    // the width the fields below were chosen for
  unsigned fields = 0;    // the fields shown at that width

  // The bytes read pass here; redraws where it is shown.
  void bytes_read(std::uint64_t n) override;
};

void start_progress(progress_display& d, writable_file* err, env* system, const env_file* screen,
                    std::uint64_t total);

// Redraws if a tenth of a second has passed since the last time.
void update_progress(progress_display& d);

// The final line, ending with the verdict, and the end of the display.
void finish_progress(progress_display& d, std::string_view verdict);

// Blanks out the display's line, if one is shown, so that what is written
// next starts on a clean line; the next update draws it again below.
void clear_progress(progress_display& d);

// The console's way to the terminal the display is shown on: the display's
// line is cleared before what the console writes, so that no message lands
// after it. Only the console's flushes come this way, never a chunk.
struct progress_clearing_file : writable_file {
  writable_file* to = nullptr;
  progress_display* display = nullptr;
  io_result write(const char* buf, std::size_t n) override {
    if (n != 0) clear_progress(*display);
    return to->write(buf, n);
  }
  io_result close() override { return to->close(); }
};

// Draws the display as it stands after `seconds` on a terminal of `columns`
// columns (0: of no known width); with `verdict`, the final line. Update and
// finish draw through it, with the clock and the terminal's width.
void draw_progress(progress_display& d, double seconds, int columns,
                   const std::string_view* verdict = nullptr);
