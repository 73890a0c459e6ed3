// Lines that a person would take for a trigger line but that are not one:
// another case or spacing, a schema-qualified or quoted type name, Windows
// line ends, a trailing blank; and lines like those only a patch writes,
// with more words after them besides. Matching stays exact; this only
// explains, for --check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Why a line is no trigger line: bits of these.
enum near_miss_reason : unsigned {
  schema_qualified = 1u << 0,  // CREATE TYPE public.mchar (
  quoted_name = 1u << 1,       // CREATE TYPE "mchar" (
  letter_case = 1u << 2,
  spacing = 1u << 3,
  carriage_return = 1u << 4,  // before the line feed
  trailing_blank = 1u << 5,
  no_line_feed = 1u << 6,  // the backup's last line
  more_words = 1u << 7,    // CREATE OPERATOR CLASS mchar_case_ops FOR TYPE ... (lines only a patch writes)
};
inline constexpr unsigned near_miss_reason_count = 8;

// The reason's name in the JSON report, and its words for a person.
std::string_view reason_name(unsigned reason_bit);
std::string_view reason_words(unsigned reason_bit);

struct near_miss {
  std::size_t rule;  // the trigger line it resembles (patch_rules), where mark < 0
  unsigned reasons;  // near_miss_reason bits
  int mark = -1;     // or the line only a patch writes that it resembles (patched_marks)
};

// The line a near miss resembles, with its line feed.
std::string_view resembled_line(const near_miss& m);

// `line` without its line feed. Nothing for a line that is a trigger line or
// a mark, in any form the pass stops at, or looks like none.
std::optional<near_miss> classify_line(std::string_view line, bool ends_in_line_feed);
