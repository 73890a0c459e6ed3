/*
 * Draws a one-line progress display that rewrites itself in place. start_progress resets the state
 * and has to come first, update_progress redraws once the interval has passed, and finish_progress
 * draws the last line and turns the display off by clearing err. Both go through draw, which takes
 * its text from format_progress and pads it over the line before.
 */
#include "progress.h"

#include <cstdio>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto redraw_every = std::chrono::milliseconds(100);

double seconds_since(const progress_display& d, clock_type::time_point now) {
  return std::chrono::duration<double>(now - d.start).count();
}

// "512.0 MiB": binary units, as the sizes of files are shown.
int format_bytes(char* buf, std::size_t size, double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  int unit = 0;
  // The index stops at 5, the last entry of units, so larger values stay in PiB. 1536 takes one
  // division and gives "1.5 KiB".
  while (bytes >= 1024 && unit < 5) {
    bytes /= 1024;
    ++unit;
  }
  return unit == 0 ? std::snprintf(buf, size, "%.0f B", bytes)
                   : std::snprintf(buf, size, "%.1f %s", bytes, units[unit]);
}

// "1:05" or "2:01:05".
int format_duration(char* buf, std::size_t size, double seconds) {
  // The cast drops the fraction: 3665.9 seconds give "1:01:05".
  auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
  if (s >= 3600) return std::snprintf(buf, size, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  return std::snprintf(buf, size, "%llu:%02llu", s / 60, s % 60);
}

void draw(progress_display& d, clock_type::time_point now, bool final) {
  char line[256];
  line[0] = '\r';
  // n counts the carriage return as well. The two bytes held back leave room for it and for the
  // final line feed.
  std::size_t n = 1 + format_progress(line + 1, sizeof line - 2, d, seconds_since(d, now), final);
  // Blanks over what remains of a longer line drawn before.
  std::size_t length = n - 1;
  while (n < d.drawn + 1 && n < sizeof line - 2) line[n++] = ' ';
  if (final) line[n++] = '\n';
  d.drawn = length;
  d.last_draw = now;
  write_fully(*d.err, line, n);  // a display that cannot be shown is no failure
}

}  // namespace

std::size_t format_progress(char* buf, std::size_t size, const progress_display& d, double seconds,
                            bool final) {
  char done[32], total[32], rate[32], elapsed[32], left[32];
  double per_second = seconds > 0 ? static_cast<double>(d.done) / seconds : 0;
  format_bytes(done, sizeof done, static_cast<double>(d.done));
  format_bytes(rate, sizeof rate, per_second);
  format_duration(elapsed, sizeof elapsed, seconds);
  int n;
  if (final) {
    n = std::snprintf(buf, size, "%s read in %s, %s/s", done, elapsed, rate);
  } else if (d.total != 0) {
    format_bytes(total, sizeof total, static_cast<double>(d.total));
    // Rounds down, and stays at 100 if more is read than the size given at the start.
    unsigned percent = static_cast<unsigned>(d.done >= d.total ? 100 : d.done * 100 / d.total);
    if (per_second > 0 && d.done < d.total)
      format_duration(left, sizeof left, static_cast<double>(d.total - d.done) / per_second);
    else
      std::snprintf(left, sizeof left, "?");
    n = std::snprintf(buf, size, "%s of %s  %u%%  %s/s  %s elapsed  %s left", done, total, percent, rate,
                      elapsed, left);
  } else {
    n = std::snprintf(buf, size, "%s  %s/s  %s elapsed", done, rate, elapsed);
  }
  if (n < 0) return 0;
  // snprintf returns the length it wanted, so text that was cut counts as size - 1.
  return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

void start_progress(progress_display& d, writable_file* err, std::uint64_t total) {
  d = progress_display{};
  d.err = err;
  d.total = total;
  d.start = d.last_draw = clock_type::now();
}

void update_progress(progress_display& d) {
  clock_type::time_point now = clock_type::now();
  if (now - d.last_draw >= redraw_every) draw(d, now, false);
}

void finish_progress(progress_display& d) {
  // A null err means off, so finishing twice draws one final line.
  if (d.err != nullptr) draw(d, clock_type::now(), true);
  d.err = nullptr;
}
