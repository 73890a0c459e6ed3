#include "run/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Within a width, fields drop from the right; the last line keeps the verdict.
TEST(Progress, FieldsDropFromTheRightToFitTheTerminal) {
  progress_display d;
  d.total = std::uint64_t{1} << 30;
  d.done = std::uint64_t{512} << 20;
  const std::string_view success = "All success";
  struct case_ {
    std::size_t limit;
    bool final;
    std::string text;
  };
  const std::vector<case_> cases = {
      {0, false, "512.0 MiB of 1.0 GiB  50%  256.0 MiB/s  0:02 elapsed  0:02 left"},
      {80, false, "512.0 MiB of 1.0 GiB  50%  256.0 MiB/s  0:02 elapsed  0:02 left"},
      {39, false, "512.0 MiB of 1.0 GiB  50%  256.0 MiB/s"},
      {25, false, "512.0 MiB of 1.0 GiB  50%"},
      {20, false, "512.0 MiB of 1.0 GiB"},
      // Narrower, the bytes read stand alone, down to about a dozen columns.
      {19, false, "512.0 MiB  50%"},
      {14, false, "512.0 MiB  50%"},
      {13, false, "512.0 MiB"},
      {11, false, "512.0 MiB"},
      {8, false, ""},
      {0, true, "512.0 MiB read in 0:02, 256.0 MiB/s: All success"},
      {39, true, "512.0 MiB read in 0:02: All success"},
      {12, true, "All success"},
      {5, true, "All success"},  // the verdict whole, even where it wraps
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.final ? " final" : ""));
    char buf[256];
    std::size_t n = format_progress(buf, sizeof buf, d, 2.0, c.limit, c.final ? &success : nullptr);
    EXPECT_EQ(std::string(buf, n), c.text);
  }
  d.total = 0;  // a pipe: no size, no percentage
  char buf[256];
  std::size_t n = format_progress(buf, sizeof buf, d, 2.0, 0);
  EXPECT_EQ(std::string(buf, n), "512.0 MiB  256.0 MiB/s  0:02 elapsed");
}

}  // namespace
