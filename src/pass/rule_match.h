// Matching chunks against the rule table. Most chunks have none of the sizes
// of the compared lines and are told apart by their size alone; the fast
// ways of the pass take such chunks without looking at them further.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "pass/chunk.h"
#include "pass/patch_rules.h"

// Each compared line must arrive as one chunk of its own, so it ends in the
// line feed that ends a chunk and is no longer than one; and its size must
// be a bit of compared_sizes.
constexpr bool is_one_chunk(std::string_view line) {
  return !line.empty() && line.size() <= chunk_limit && line.size() < 64 && line.back() == '\n' &&
         line.find('\n') == line.size() - 1;
}

constexpr bool all_compared_lines_are_one_chunk() {
  if (!is_one_chunk(block_end_line)) return false;
  for (const patch_rule& rule : patch_rules)
    if (!is_one_chunk(rule.trigger_line)) return false;
  for (std::string_view mark : patched_marks)
    if (!is_one_chunk(mark)) return false;
  return true;
}
static_assert(all_compared_lines_are_one_chunk(), "a compared line fits one chunk and ends it");

// Bit n is set when some compared line is n bytes long.
inline constexpr std::uint64_t compared_sizes = [] {
  std::uint64_t sizes = std::uint64_t{1} << block_end_line.size();
  for (const patch_rule& rule : patch_rules) sizes |= std::uint64_t{1} << rule.trigger_line.size();
  for (std::string_view mark : patched_marks) sizes |= std::uint64_t{1} << mark.size();
  return sizes;
}();

inline bool is_compared_size(std::size_t n) { return (compared_sizes >> n & 1) != 0; }

// The chunks of a long line that has no line feed in reach are chunk_limit
// bytes long; the fast ways take them as ordinary.
static_assert((compared_sizes >> chunk_limit & 1) == 0, "a chunk without a line feed is never compared");

inline bool equals(chunk c, std::string_view line) {
  return c.size == line.size() && std::memcmp(c.data, line.data(), c.size) == 0;
}

inline const patch_rule* matching_rule(chunk c) {
  if (!is_compared_size(c.size)) return nullptr;
  for (const patch_rule& rule : patch_rules)
    if (equals(c, rule.trigger_line)) return &rule;
  return nullptr;
}

inline bool is_block_end(chunk c) { return equals(c, block_end_line); }

// The lines the fast ways stop at: the trigger lines and the patched marks.
// (The block end changes nothing outside a replaced statement, where the
// fast ways run.) Each has a size of its own, so a chunk is compared with
// at most one of them.
constexpr std::array<std::string_view, 64> fast_stop_lines() {
  std::array<std::string_view, 64> lines{};
  for (const patch_rule& rule : patch_rules) lines[rule.trigger_line.size()] = rule.trigger_line;
  for (std::string_view mark : patched_marks) lines[mark.size()] = mark;
  return lines;
}
inline constexpr std::array<std::string_view, 64> fast_stop_line_by_size = fast_stop_lines();

constexpr bool fast_stop_lines_differ_in_size() {
  std::array<std::string_view, 64> lines = fast_stop_lines();
  std::size_t with_size = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) with_size += lines[n].empty() ? 0 : 1;
  return with_size == std::size(patch_rules) + std::size(patched_marks);
}
static_assert(fast_stop_lines_differ_in_size(), "no two lines the fast ways stop at have the same size");

// Whether the n bytes at p are one of the lines the fast ways stop at. Most
// chunks are told apart by their size alone.
inline bool stops_fast_ways(const char* p, std::size_t n) {
  return is_compared_size(n) && n == fast_stop_line_by_size[n & 63].size() &&
         std::memcmp(p, fast_stop_line_by_size[n & 63].data(), n) == 0;
}

// The index of the patched mark the chunk equals, or -1.
inline int matching_mark(chunk c) {
  if (!is_compared_size(c.size)) return -1;
  for (std::size_t i = 0; i < std::size(patched_marks); ++i)
    if (equals(c, patched_marks[i])) return static_cast<int>(i);
  return -1;
}
