#include "run/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_files.h"

namespace {

// What a terminal shows of the display: each line drawn over the last one,
// without the blanks that cover a longer one, and the final rows.
struct screen {
  std::vector<std::string> redraws;
  std::vector<std::string> final_rows;
};

std::string without_trailing_blanks(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

screen read_screen(const std::string& written) {
  screen s;
  for (std::size_t at = 0; at < written.size();) {
    EXPECT_EQ(written[at], '\r') << "each line is drawn from the first column";
    std::size_t next = std::min(written.find('\r', at + 1), written.size());
    std::string piece = written.substr(at + 1, next - at - 1);
    if (piece.ends_with('\n')) {
      for (std::size_t row = 0; row < piece.size();) {
        std::size_t end = piece.find('\n', row);
        s.final_rows.push_back(without_trailing_blanks(piece.substr(row, end - row)));
        row = end + 1;
      }
    } else {
      s.redraws.push_back(without_trailing_blanks(piece));
    }
    at = next;
  }
  return s;
}

// A count of bytes as the display writes it: "1023 B" or "512.0 MiB".
bool is_count(std::string_view s) {
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits == 0) return false;
  s.remove_prefix(digits);
  if (s == " B") return true;
  return s.size() == 6 && s[0] == '.' && s[1] >= '0' && s[1] <= '9' &&
         (s.ends_with(" KiB") || s.ends_with(" MiB") || s.ends_with(" GiB"));
}

// The kinds of the fields of a line, left to right: fields stand two or more
// blanks apart.
std::string kinds_of(const std::string& line) {
  std::string kinds;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos) {
    std::size_t end = std::min(line.find("  ", at), line.size());
    std::string f = line.substr(at, end - at);
    std::size_t of = f.find(" of ");
    std::string kind = of != std::string::npos && is_count(f.substr(0, of)) && is_count(f.substr(of + 4))
                           ? "bytes of total"
                       : is_count(f)             ? "bytes"
                       : f.ends_with("%")        ? "percentage"
                       : f.ends_with("/s")       ? "rate"
                       : f.ends_with(" elapsed") ? "elapsed"
                       : f.ends_with(" left")    ? "left"
                                                 : "'" + f + "'";
    kinds += (kinds.empty() ? "" : ", ") + kind;
    at = line.find_first_not_of(' ', end);
  }
  return kinds;
}

constexpr std::uint64_t mib = std::uint64_t{1} << 20, gib = std::uint64_t{1} << 30;

// At each width the same fields show from the first redraw to the last,
// whatever the counts, rates and times; the final line says it all.
TEST(Progress, TheSameFieldsAtEveryRedrawOfAWidth) {
  const std::string all = "bytes of total, percentage, rate, elapsed, left";
  struct case_ {
    std::uint64_t total;  // 0: a pipe
    int columns;
    std::string kinds;
    std::string total_text;
  };
  const std::uint64_t mid_size = 17406362;  // 16.6 MiB: counts in B, KiB and MiB
  const std::vector<case_> cases = {
      {mid_size, 80, all, "16.6 MiB"},
      {mid_size, 40, "bytes of total, percentage", "16.6 MiB"},
      {mid_size, 20, "bytes, percentage", "16.6 MiB"},
      {mid_size, 12, "bytes", "16.6 MiB"},
      {13 * gib / 4, 80, all, "3.2 GiB"},
      {13 * gib / 4, 40, "bytes of total, percentage", "3.2 GiB"},
      {13 * gib / 4, 20, "bytes, percentage", "3.2 GiB"},
      {13 * gib / 4, 12, "bytes", "3.2 GiB"},
      {0, 80, "bytes, rate, elapsed", ""},
      {0, 40, "bytes, rate", ""},
      {0, 20, "bytes", ""},
      {0, 12, "bytes", ""},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " bytes at " + std::to_string(c.columns) + " columns");
    memory_output err;
    progress_display d;
    d.err = &err;
    d.total = c.total;
    // Counts from a few bytes to the whole (5 GiB from a pipe), times from
    // a tenth of a second to over an hour, rates rising and falling.
    const std::uint64_t whole = c.total != 0 ? c.total : 5 * gib;
    const int redraws = 400;
    double seconds = 0;
    for (int i = 1; i <= redraws; ++i) {
      double share = static_cast<double>(i) / redraws;
      d.done = i < 5 ? std::uint64_t{1} << (3 * i) : static_cast<std::uint64_t>(whole * share * share);
      if (i == redraws) d.done = whole;
      seconds += i % 7 == 0 ? 90 : 0.1;
      draw_progress(d, seconds, c.columns);
    }
    const std::string_view verdict = "All success";
    draw_progress(d, seconds + 1, c.columns, &verdict);

    screen s = read_screen(err.data);
    ASSERT_EQ(s.redraws.size(), static_cast<std::size_t>(redraws));
    for (const std::string& line : s.redraws) {
      EXPECT_EQ(kinds_of(line), c.kinds) << line;
      EXPECT_LE(line.size(), static_cast<std::size_t>(c.columns - 1)) << line;
    }
    if (c.kinds.ends_with("left")) {
      EXPECT_TRUE(s.redraws.back().ends_with(" 0:00 left")) << s.redraws.back();
    }
    // The final line whole, broken between words where it is wider than the terminal.
    std::string joined;
    for (const std::string& row : s.final_rows) {
      EXPECT_TRUE(row.size() <= static_cast<std::size_t>(c.columns - 1) || row.find(' ') == std::string::npos)
          << row;
      joined += (joined.empty() ? "" : " ") + row;
    }
    // "16.6 MiB read in 1:26:05, 3.3 KiB/s: All success"
    const std::string head = (c.total != 0 ? c.total_text : "5.0 GiB") + " read in 1:";
    const std::string tail = "/s: All success";
    ASSERT_TRUE(joined.starts_with(head) && joined.ends_with(tail)) << joined;
    std::string taken_and_rate = joined.substr(head.size(), joined.size() - head.size() - tail.size());
    std::size_t comma = taken_and_rate.find(", ");
    ASSERT_EQ(comma, 5u) << joined;
    EXPECT_TRUE(is_count(taken_and_rate.substr(comma + 2))) << joined;
  }
}

// The lines themselves: each field in the room of its widest form, the
// numbers right-aligned in it, so that they stay in place.
TEST(Progress, FieldsInFixedRoom) {
  struct case_ {
    std::uint64_t total, done;
    int columns;
    double seconds;
    std::string line;
  };
  const std::vector<case_> cases = {
      {gib, 512 * mib, 0, 2, " 512.0 MiB of 1.0 GiB   50%   256.0 MiB/s  0:02 elapsed  0:02 left"},
      {gib, 512 * mib, 80, 2, " 512.0 MiB of 1.0 GiB   50%   256.0 MiB/s  0:02 elapsed  0:02 left"},
      {gib, mib, 80, 754, "   1.0 MiB of 1.0 GiB    0%     1.4 KiB/s  12:34 elapsed  ? left"},
      {gib, gib, 80, 3725, "   1.0 GiB of 1.0 GiB  100%   281.5 KiB/s  1:02:05 elapsed  0:00 left"},
      {gib, 512 * mib, 40, 2, " 512.0 MiB of 1.0 GiB   50%"},
      {gib, 512 * mib, 20, 2, " 512.0 MiB   50%"},
      {gib, 1000, 20, 2, "    1000 B    0%"},
      {gib, 512 * mib, 12, 2, " 512.0 MiB"},
      {gib, 512 * mib, 10, 2, ""},
      // Counts that round up to the next unit are written in it.
      {gib, mib - 1, 12, 2, "   1.0 MiB"},
      {500, 60, 80, 2, " 60 B of 500 B   12%        30 B/s  0:02 elapsed  0:14 left"},
      {0, 512 * mib, 80, 2, " 512.0 MiB   256.0 MiB/s  0:02 elapsed"},
      {0, 512 * mib, 40, 2, " 512.0 MiB   256.0 MiB/s"},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total) + " at " +
                 std::to_string(c.columns));
    memory_output err;
    progress_display d;
    d.err = &err;
    d.total = c.total;
    d.done = c.done;
    draw_progress(d, c.seconds, c.columns);
    EXPECT_EQ(err.data, "\r" + c.line);
  }
}

// Only a change of the terminal's width changes the fields; blanks cover
// what a wider line left on the screen; the final line keeps every word.
TEST(Progress, AWidthChangeRedrawsWithinTheNewWidth) {
  memory_output err;
  progress_display d;
  d.err = &err;
  d.total = gib;
  d.done = 512 * mib;
  draw_progress(d, 2, 80);
  err.data.clear();
  draw_progress(d, 2, 20);
  EXPECT_EQ(err.data, "\r 512.0 MiB   50%" + std::string(19 - 16, ' '));
  err.data.clear();
  draw_progress(d, 2, 80);
  EXPECT_EQ(err.data, "\r 512.0 MiB of 1.0 GiB   50%   256.0 MiB/s  0:02 elapsed  0:02 left");
  err.data.clear();
  const std::string_view verdict = "Can't find 2 cut";
  draw_progress(d, 2, 20, &verdict);
  EXPECT_EQ(err.data, "\r512.0 MiB read in  \n0:02, 256.0 MiB/s:\nCan't find 2 cut\n");
  err.data.clear();
  draw_progress(d, 2, 0, &verdict);
  EXPECT_EQ(err.data, "\r512.0 MiB read in 0:02, 256.0 MiB/s: Can't find 2 cut\n");
}

}  // namespace
