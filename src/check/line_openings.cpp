#include "check/line_openings.h"

namespace {

// Whether `word` (in the compared line's case) stands at p[at] in any case,
// followed by a blank or "(" within the n bytes; moves `at` past it.
bool word_at(const char* p, std::size_t n, std::size_t& at, std::string_view word) {
  if (n - at <= word.size() || folded(p[at]) != folded(word[0])) return false;
  for (std::size_t k = 1; k < word.size(); ++k)
    if (folded(p[at + k]) != folded(word[k])) return false;
  at += word.size();
  return is_blank(p[at]) || p[at] == '(';
}

}  // namespace

unsigned opening_of_any(const char* p, std::size_t n) {
  std::size_t start = 0;
  while (start < n && is_blank(p[start])) ++start;
  // Most indented lines begin with a word no opening begins with.
  if (start == n || !opening_bytes[static_cast<unsigned char>(p[start])]) return 0;
  for (std::size_t i = 0; i < line_opening_count; ++i) {
    std::size_t at = start;
    if (!word_at(p, n, at, line_openings[i].first)) continue;
    while (at < n && is_blank(p[at])) ++at;
    if (word_at(p, n, at, line_openings[i].second)) return static_cast<unsigned>(i + 1);
  }
  return 0;
}
