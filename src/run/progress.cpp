#include "run/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto redraw_every = std::chrono::milliseconds(100);

double seconds_since(const progress_display& d, clock_type::time_point now) {
  return std::chrono::duration<double>(now - d.start).count();
}

// Read at every redraw: the terminal may be resized during a run.
int columns_of(const progress_display& d) { return d.screen != nullptr ? d.system->facts(*d.screen).width : 0; }

// "512.0 MiB": binary units, as the sizes of files are shown. The unit is
// chosen after rounding, so that no "1024.0 KiB" shows.
std::size_t format_bytes(char* buf, std::size_t size, double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  int unit = 0;
  while (unit < 5 && bytes >= (unit == 0 ? 1023.5 : 1023.95)) {
    bytes /= 1024;
    ++unit;
  }
  int n = unit == 0 ? std::snprintf(buf, size, "%.0f B", bytes)
                    : std::snprintf(buf, size, "%.1f %s", bytes, units[unit]);
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

// The widest that any count from 0 to `most` bytes is written: that of
// `most`, or of the largest count shown in a smaller unit ("1023.9 KiB").
std::size_t widest_bytes(std::uint64_t most) {
  char buf[32];
  std::size_t widest = format_bytes(buf, sizeof buf, static_cast<double>(most));
  double unit_size = 1;
  for (int unit = 0; unit < 5; ++unit, unit_size *= 1024) {
    double edge = unit == 0 ? 1023 : std::ceil(1023.95 * unit_size) - 1;
    if (edge < static_cast<double>(most)) widest = std::max(widest, format_bytes(buf, sizeof buf, edge));
  }
  return widest;
}

// "1:05" or "2:01:05".
void format_duration(char* buf, std::size_t size, double seconds) {
  auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
  if (s >= 3600)
    std::snprintf(buf, size, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, size, "%llu:%02llu", s / 60, s % 60);
}

// The fields of the display, left to right.
enum field : unsigned {
  bytes_read = 1,  // " 12.5 MiB"
  of_total = 2,    // " of 16.6 MiB"
  percentage = 4,  // " 75%"
  rate = 8,        // " 52.0 MiB/s"
  elapsed = 16,    // "0:01 elapsed"
  time_left = 32,  // "0:04 left"
};
constexpr std::size_t field_count = 6;

// What each field takes at its widest: a rate below 1024 PiB/s, times below
// a hundred hours. Fields are written right-aligned in that room, but the
// times, whose width changes only every so many minutes.
constexpr std::size_t percentage_room = 4, rate_room = 12, duration_room = 8;
constexpr std::size_t unknown_size_room = 10;  // "1023.9 GiB": any count of bytes
constexpr std::string_view separator = "  ";

std::size_t room_of(field f, std::uint64_t total) {
  switch (f) {
    case bytes_read:
      return total != 0 ? widest_bytes(total) : unknown_size_room;
    case of_total: {
      char buf[32];
      return 4 + format_bytes(buf, sizeof buf, static_cast<double>(total));
    }
    case percentage:
      return percentage_room;
    case rate:
      return rate_room;
    case elapsed:
      return duration_room + std::string_view(" elapsed").size();
    case time_left:
      return duration_room + std::string_view(" left").size();
  }
  return 0;
}

// The fields shown within `limit` columns (0: no limit): the first set of
// these that fits. They drop in a fixed order: the time left first, the
// size of the backup after the rate (the percentage says how far the run
// is in fewer columns), the bytes read last. A backup of unknown size has
// its own sets.
unsigned choose_fields(std::uint64_t total, std::size_t limit) {
  static constexpr unsigned of_known_size[] = {
      bytes_read | of_total | percentage | rate | elapsed | time_left,
      bytes_read | of_total | percentage | rate | elapsed,
      bytes_read | of_total | percentage | rate,
      bytes_read | of_total | percentage,
      bytes_read | percentage,
      bytes_read,
  };
  static constexpr unsigned of_unknown_size[] = {bytes_read | rate | elapsed, bytes_read | rate, bytes_read};
  std::span<const unsigned> sets =
      total != 0 ? std::span<const unsigned>(of_known_size) : std::span<const unsigned>(of_unknown_size);
  for (unsigned set : sets) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < field_count; ++i) {
      auto f = static_cast<field>(1u << i);
      if ((set & f) == 0) continue;
      // The size of the backup follows the bytes read without a separator.
      if (width != 0 && f != of_total) width += separator.size();
      width += room_of(f, total);
    }
    if (limit == 0 || width <= limit) return set;
  }
  return 0;
}

// Appends fields to a line of at most `limit` columns (0: no limit) and
// `size` bytes. The fields are chosen to fit; one that does not all the
// same (a run of a hundred hours) is left out whole, and those after it.
struct line_builder {
  char* buf;
  std::size_t size, limit, length = 0;
  bool full = false;

  void add(std::string_view lead, std::string_view text, std::size_t room) {
    std::size_t pad = room > text.size() ? room - text.size() : 0;
    std::size_t n = lead.size() + pad + text.size();
    full = full || length + n >= size || (limit != 0 && length + n > limit);
    if (full) return;
    std::memcpy(buf + length, lead.data(), lead.size());
    std::memset(buf + length + lead.size(), ' ', pad);
    std::memcpy(buf + length + lead.size() + pad, text.data(), text.size());
    length += n;
  }
};

// The live line: the chosen fields, each in its room.
std::size_t format_line(char* buf, std::size_t size, const progress_display& d, double seconds,
                        unsigned fields, std::size_t limit) {
  char text[64], number[32];
  double per_second = seconds > 0 ? static_cast<double>(d.done) / seconds : 0;
  line_builder line{buf, size, limit};
  for (std::size_t i = 0; i < field_count; ++i) {
    auto f = static_cast<field>(1u << i);
    if ((fields & f) == 0) continue;
    switch (f) {
      case bytes_read:
        format_bytes(text, sizeof text, static_cast<double>(d.done));
        break;
      case of_total:
        format_bytes(number, sizeof number, static_cast<double>(d.total));
        std::snprintf(text, sizeof text, " of %s", number);
        break;
      case percentage:
        std::snprintf(text, sizeof text, "%u%%",
                      static_cast<unsigned>(d.done >= d.total ? 100 : d.done * 100 / d.total));
        break;
      case rate:
        format_bytes(number, sizeof number, per_second);
        std::snprintf(text, sizeof text, "%s/s", number);
        break;
      case elapsed:
        format_duration(number, sizeof number, seconds);
        std::snprintf(text, sizeof text, "%s elapsed", number);
        break;
      case time_left: {
        // All read: nothing left, though the pass still has its last buffers.
        // An estimate past the room of a time is no estimate.
        double left = d.done >= d.total ? 0
                      : per_second > 0  ? static_cast<double>(d.total - d.done) / per_second
                                        : -1;
        if (left >= 0 && left < 100 * 3600)
          format_duration(number, sizeof number, left);
        else
          std::snprintf(number, sizeof number, "?");
        std::snprintf(text, sizeof text, "%s left", number);
        break;
      }
    }
    bool timed = f == elapsed || f == time_left;
    line.add(line.length == 0 || f == of_total ? "" : separator, text, timed ? 0 : room_of(f, d.total));
  }
  return line.length;
}

// The final line: the total, the time taken, the rate and the verdict, all
// of it at any width. Where it is wider than `limit`, it goes on in rows
// broken between words.
std::size_t format_final(char* buf, std::size_t size, const progress_display& d, double seconds,
                         std::string_view verdict, std::size_t limit) {
  char done[32], taken[32], per_second[32];
  format_bytes(done, sizeof done, static_cast<double>(d.done));
  format_duration(taken, sizeof taken, seconds);
  format_bytes(per_second, sizeof per_second, seconds > 0 ? static_cast<double>(d.done) / seconds : 0);
  const std::string taken_word = std::string(taken) + ",", rate_word = std::string(per_second) + "/s:";
  std::vector<std::string_view> words = {done, "read", "in", taken_word, rate_word};
  for (std::size_t at = 0; at < verdict.size();) {
    std::size_t space = std::min(verdict.find(' ', at), verdict.size());
    if (space > at) words.push_back(verdict.substr(at, space - at));
    at = space + 1;
  }
  // A number and its unit are parted only where together they are wider than a row.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t space = words[i].find(' ');
    if (limit != 0 && words[i].size() > limit && space != std::string_view::npos) {
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words[i].substr(space + 1));
      words[i] = words[i].substr(0, space);
    }
  }
  std::size_t length = 0, row = 0;
  for (std::string_view word : words) {
    if (length + 1 + word.size() >= size) break;
    if (length != 0) {
      bool wraps = limit != 0 && row + 1 + word.size() > limit;
      buf[length++] = wraps ? '\n' : ' ';
      row = wraps ? 0 : row + 1;
    }
    std::memcpy(buf + length, word.data(), word.size());
    length += word.size();
    row += word.size();
  }
  return length;
}

}  // namespace

void draw_progress(progress_display& d, double seconds, int columns, const std::string_view* verdict) {
  char line[512];
  // The last column is left free: writing into it wraps on some terminals.
  std::size_t limit = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  if (d.fields_for != columns) {
    d.fields = choose_fields(d.total, limit);
    d.fields_for = columns;
  }
  line[0] = '\r';
  std::size_t n =
      1 + (verdict != nullptr ? format_final(line + 1, sizeof line - 3, d, seconds, *verdict, limit)
                              : format_line(line + 1, sizeof line - 3, d, seconds, d.fields, limit));
  // Blanks over what remains of a longer line drawn before, on the first row.
  std::size_t first_row = std::string_view(line + 1, n - 1).find('\n');
  std::size_t length = first_row == std::string_view::npos ? n - 1 : first_row;
  std::size_t cover = limit != 0 && d.drawn > limit ? limit : d.drawn;
  if (length < cover) {
    std::size_t blanks = std::min(cover - length, sizeof line - 2 - n);
    std::memmove(line + 1 + length + blanks, line + 1 + length, n - 1 - length);
    std::memset(line + 1 + length, ' ', blanks);
    n += blanks;
  }
  if (verdict != nullptr) line[n++] = '\n';
  d.drawn = verdict != nullptr ? 0 : length;
  write_fully(*d.err, line, n);  // a display that cannot be shown is no failure
}

void start_progress(progress_display& d, writable_file* err, env* system, const env_file* screen,
                    std::uint64_t total) {
  d.err = err;
  d.system = system;
  d.screen = screen;
  d.total = total;
  d.done = 0;
  d.drawn = 0;
  d.fields_for = -1;
  d.fields = 0;
  d.start = d.last_draw = clock_type::now();
}

void progress_display::bytes_read(std::uint64_t n) {
  done += n;
  if (err != nullptr) update_progress(*this);
}

void update_progress(progress_display& d) {
  clock_type::time_point now = clock_type::now();
  if (now - d.last_draw < redraw_every) return;
  d.last_draw = now;
  draw_progress(d, seconds_since(d, now), columns_of(d));
}

void clear_progress(progress_display& d) {
  if (d.err == nullptr || d.drawn == 0) return;
  char line[512];
  std::size_t n = 0;
  line[n++] = '\r';
  while (n < d.drawn + 1 && n < sizeof line - 1) line[n++] = ' ';
  line[n++] = '\r';
  d.drawn = 0;
  write_fully(*d.err, line, n);
}

void finish_progress(progress_display& d, std::string_view verdict) {
  if (d.err != nullptr) draw_progress(d, seconds_since(d, clock_type::now()), columns_of(d), &verdict);
  d.err = nullptr;
}
