// The lines that only a patch writes, as pg_dump writes them when the
// patched database is dumped again: the header of an operator class alone
// on its line, and a function's header on one line with what it returns
// ("CREATE FUNCTION mchartypmod_in(cstring[]) RETURNS integer"), each name
// schema-qualified since pg_dump's 2018 security releases. A second patch
// of such a backup would create those objects twice, so the pass stops at
// them as at the marks themselves: at exactly these forms, each to the end
// of its line. Anything else like them is no stop (--check tells of it).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// How much of a line is looked at: a keyword, a schema name (63 bytes, or
// twice that quoted) and the object's name fit.
inline constexpr std::size_t dumped_mark_head = 192;

// The words before the object's name in every mark.
inline constexpr std::string_view dumped_mark_openings[] = {"CREATE FUNCTION ", "CREATE OPERATOR CLASS "};

// Whether the n bytes at a line's start may begin one (true where they are
// too few to tell). Most lines are told apart by their first byte.
inline bool may_start_dumped_mark(const char* p, std::size_t n) {
  constexpr std::string_view common = "CREATE ";
  if (n == 0 || *p != 'C') return false;
  // Byte by byte: most lines that begin with a C differ within a few.
  for (std::size_t i = 1; i < common.size(); ++i) {
    if (i == n) return true;
    if (p[i] != common[i]) return false;
  }
  if (n == common.size()) return true;
  for (std::string_view opening : dumped_mark_openings)
    if (p[common.size()] == opening[common.size()] &&
        std::memcmp(p, opening.data(), n < opening.size() ? n : opening.size()) == 0)
      return true;
  return false;
}

// The index in patched_marks of the mark that `head` (a line from its start,
// with its line feed, or its first dumped_mark_head bytes) is the dumped
// form of, or -1.
int dumped_mark(std::string_view head);

// For the fast ways, at a line's start with n bytes buffered: whether the
// line may be a dumped mark, where its head is buffered and is one, or is
// not buffered whole (the general loop then gathers it over reads).
inline bool stops_at_dumped_mark(const char* p, std::size_t n) {
  if (!may_start_dumped_mark(p, n)) return false;
  std::size_t reach = n < dumped_mark_head ? n : dumped_mark_head;
  const void* lf = std::memchr(p, '\n', reach);
  if (lf == nullptr && reach < dumped_mark_head) return true;
  std::size_t head = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1 : reach;
  return dumped_mark({p, head}) >= 0;
}
