// Lines that a person would take for a trigger line but that are not one:
// another case or spacing, a schema-qualified or quoted type name, Windows
// line ends, a trailing blank; and lines like those only a patch writes,
// with more words after them besides. Matching stays exact; this only
// explains, for --check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pass/patch_rules.h"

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

// Whether the line whose first n bytes are at p may be like one of the
// resembled lines in `like` (bits, see below): false where it lacks a word
// of each, in any case, or where its first 32 bytes differ from each of
// theirs first in a letter where theirs has a letter, in a word with no
// schema or quotes, which no reason of a near miss explains.
bool may_be_like(const char* p, std::size_t n, unsigned like);

// `line` without its line feed. Nothing for a line that is a trigger line or
// a mark, in any form the pass stops at, or looks like none. `like`: the
// bits of the resembled lines (below) to compare it with.
std::optional<near_miss> classify_line(std::string_view line, bool ends_in_line_feed, unsigned like = ~0u);

// The lines a near miss may resemble, split into words as a line is: at
// blanks, with "(" and ";" words of their own. Split once, when compiled.
inline constexpr std::size_t max_line_words = 16;

inline constexpr std::array<char, 2> blank_bytes = {' ', '\t'};
constexpr bool is_blank(char c) { return c == blank_bytes[0] || c == blank_bytes[1]; }

struct line_word {
  std::string_view text;
  std::string_view before;  // the blanks in front of it
};

// The next word of `s` from `at`, moving `at` past it; an empty text where
// only blanks are left.
constexpr line_word next_word(std::string_view s, std::size_t& at) {
  std::size_t start = at;
  while (at < s.size() && is_blank(s[at])) ++at;
  std::string_view before = s.substr(start, at - start);
  if (at == s.size()) return {{}, before};
  std::size_t end = at + 1;
  if (s[at] != '(' && s[at] != ';')
    while (end < s.size() && !is_blank(s[end]) && s[end] != '(' && s[end] != ';') ++end;
  line_word w{s.substr(at, end - at), before};
  at = end;
  return w;
}

struct resembled_words {
  std::string_view line;  // without its line feed
  std::array<line_word, max_line_words> words{};
  std::size_t count = 0;
  // The shortest line like it: its words, and a blank wherever two words
  // would otherwise run into one.
  std::size_t shortest = 0;
};

constexpr resembled_words split_resembled(std::string_view line) {
  resembled_words r;
  r.line = line.substr(0, line.size() - 1);
  std::size_t at = 0;
  for (line_word w = next_word(r.line, at); !w.text.empty(); w = next_word(r.line, at)) {
    auto is_word = [](std::string_view t) { return t != "(" && t != ";"; };
    if (r.count > 0 && is_word(r.words[r.count - 1].text) && is_word(w.text)) ++r.shortest;
    r.shortest += w.text.size();
    r.words[r.count++] = w;
  }
  return r;
}

inline constexpr std::size_t resembled_count = std::size(patch_rules) + std::size(patched_marks);

// The trigger lines, then the lines only a patch writes.
inline constexpr std::array<resembled_words, resembled_count> resembled_lines = [] {
  std::array<resembled_words, resembled_count> r{};
  for (std::size_t i = 0; i < std::size(patch_rules); ++i) r[i] = split_resembled(patch_rules[i].trigger_line);
  for (std::size_t i = 0; i < std::size(patched_marks); ++i)
    r[std::size(patch_rules) + i] = split_resembled(patched_marks[i]);
  return r;
}();
