#include "run/progress.h"

#include <cstdio>
#include <cstring>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto redraw_every = std::chrono::milliseconds(100);

double seconds_since(const progress_display& d, clock_type::time_point now) {
  return std::chrono::duration<double>(now - d.start).count();
}

// "512.0 MiB": binary units, as the sizes of files are shown.
void format_bytes(char* buf, std::size_t size, double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 5) {
    bytes /= 1024;
    ++unit;
  }
  if (unit == 0)
    std::snprintf(buf, size, "%.0f B", bytes);
  else
    std::snprintf(buf, size, "%.1f %s", bytes, units[unit]);
}

// "1:05" or "2:01:05".
void format_duration(char* buf, std::size_t size, double seconds) {
  auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
  if (s >= 3600)
    std::snprintf(buf, size, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, size, "%llu:%02llu", s / 60, s % 60);
}

// A line of fields: each is added only while the whole still fits the limit,
// so that fields drop from the right.
struct line_builder {
  char* buf;
  std::size_t size, limit, length = 0;
  bool full = false;

  bool fits(std::size_t n) const { return length + n < size && (limit == 0 || length + n <= limit); }

  void add(std::string_view separator, std::string_view field) {
    if (full) return;
    if (length == 0) separator.remove_suffix(separator.size());
    if (!fits(separator.size() + field.size())) {
      full = true;
      return;
    }
    std::memcpy(buf + length, separator.data(), separator.size());
    std::memcpy(buf + length + separator.size(), field.data(), field.size());
    length += separator.size() + field.size();
  }
};

void draw(progress_display& d, clock_type::time_point now, const std::string_view* verdict) {
  char line[512];
  // The last column is left free: writing into it wraps on some terminals.
  int width = d.screen != nullptr ? d.system->facts(*d.screen).width : 0;
  std::size_t limit = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  line[0] = '\r';
  std::size_t n = 1 + format_progress(line + 1, sizeof line - 3, d, seconds_since(d, now), limit, verdict);
  // Blanks over what remains of a longer line drawn before.
  std::size_t length = n - 1;
  std::size_t cover = limit != 0 && d.drawn > limit ? limit : d.drawn;
  while (n < cover + 1 && n < sizeof line - 2) line[n++] = ' ';
  if (verdict != nullptr) line[n++] = '\n';
  d.drawn = length;
  d.last_draw = now;
  write_fully(*d.err, line, n);  // a display that cannot be shown is no failure
}

}  // namespace

std::size_t format_progress(char* buf, std::size_t size, const progress_display& d, double seconds,
                            std::size_t limit, const std::string_view* verdict) {
  char done[32], total[32], rate[32], elapsed[32], left[32], field[96];
  double per_second = seconds > 0 ? static_cast<double>(d.done) / seconds : 0;
  format_bytes(done, sizeof done, static_cast<double>(d.done));
  format_bytes(rate, sizeof rate, per_second);
  std::strcat(rate, "/s");
  format_duration(elapsed, sizeof elapsed, seconds);
  line_builder line{buf, size, limit};
  if (verdict != nullptr) {
    // The verdict is what matters most: the other fields make room for it.
    std::size_t room = limit == 0 || verdict->size() + 2 >= limit ? 0 : limit - verdict->size() - 2;
    line_builder stats{buf, size, room};
    std::snprintf(field, sizeof field, "%s read in %s", done, elapsed);
    if (limit == 0 || room != 0) {
      stats.add("", field);
      stats.add(", ", rate);
    }
    // Shown whole even where it is wider than the terminal: it is the last line.
    line.length = stats.length;
    line.limit = 0;
    line.add(": ", *verdict);
  } else if (d.total != 0) {
    format_bytes(total, sizeof total, static_cast<double>(d.total));
    unsigned percent = static_cast<unsigned>(d.done >= d.total ? 100 : d.done * 100 / d.total);
    if (per_second > 0 && d.done < d.total)
      format_duration(left, sizeof left, static_cast<double>(d.total - d.done) / per_second);
    else
      std::snprintf(left, sizeof left, "?");
    std::snprintf(field, sizeof field, "%s of %s", done, total);
    // Too narrow for both: the bytes read alone, which say the run goes on.
    line.add("", line.fits(std::strlen(field)) ? std::string_view(field) : std::string_view(done));
    std::snprintf(field, sizeof field, "%u%%", percent);
    line.add("  ", field);
    line.add("  ", rate);
    std::snprintf(field, sizeof field, "%s elapsed", elapsed);
    line.add("  ", field);
    std::snprintf(field, sizeof field, "%s left", left);
    line.add("  ", field);
  } else {
    line.add("", done);
    line.add("  ", rate);
    std::snprintf(field, sizeof field, "%s elapsed", elapsed);
    line.add("  ", field);
  }
  return line.length;
}

void start_progress(progress_display& d, writable_file* err, env* system, const env_file* screen,
                    std::uint64_t total) {
  d.err = err;
  d.system = system;
  d.screen = screen;
  d.done = 0;
  d.drawn = 0;
  d.total = total;
  d.start = d.last_draw = clock_type::now();
}

void progress_display::bytes_read(std::uint64_t n) {
  done += n;
  if (err != nullptr) update_progress(*this);
}

void update_progress(progress_display& d) {
  clock_type::time_point now = clock_type::now();
  if (now - d.last_draw >= redraw_every) draw(d, now, nullptr);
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
  if (d.err != nullptr) draw(d, clock_type::now(), &verdict);
  d.err = nullptr;
}
