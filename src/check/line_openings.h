// Which lines --check looks at, told by how they open: the first two words
// of each line a near miss may resemble (CREATE TYPE, REVOKE ALL, CREATE
// FUNCTION, CREATE OPERATOR), in any case, after any blanks, with blanks
// between them. One table, taken from the compared lines themselves, that
// every filter of lines is made from: each opening with the compared lines
// it leads to and the shortest line that can be like one of them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "check/near_miss.h"

struct line_opening {
  std::string_view first, second;  // as in the compared line
  unsigned lines = 0;              // bits of resembled_lines
  std::size_t shortest = 0;        // without the line feed
};

inline constexpr std::size_t line_opening_count = [] {
  std::size_t n = 0;
  for (std::size_t i = 0; i < resembled_count; ++i) {
    bool seen = false;
    for (std::size_t k = 0; k < i; ++k)
      seen = seen || (resembled_lines[k].words[0].text == resembled_lines[i].words[0].text &&
                      resembled_lines[k].words[1].text == resembled_lines[i].words[1].text);
    n += seen ? 0 : 1;
  }
  return n;
}();

inline constexpr std::array<line_opening, line_opening_count> line_openings = [] {
  std::array<line_opening, line_opening_count> t{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < resembled_count; ++i) {
    const resembled_words& r = resembled_lines[i];
    std::size_t k = 0;
    while (k < n && !(t[k].first == r.words[0].text && t[k].second == r.words[1].text)) ++k;
    if (k == n) t[n++] = {r.words[0].text, r.words[1].text, 0, r.shortest};
    t[k].lines |= 1u << i;
    if (r.shortest < t[k].shortest) t[k].shortest = r.shortest;
  }
  return t;
}();
static_assert(line_opening_count < 8, "an opening's number fits the lexer's note of it");

constexpr char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes a line worth a look may begin with: a blank, or the first
// letter of an opening in either case.
inline constexpr std::array<bool, 256> opening_bytes = [] {
  std::array<bool, 256> b{};
  b[static_cast<unsigned char>(' ')] = b[static_cast<unsigned char>('\t')] = true;
  for (const line_opening& o : line_openings) {
    char c = folded(o.first[0]);
    b[static_cast<unsigned char>(c)] = b[static_cast<unsigned char>(c - 'a' + 'A')] = true;
  }
  return b;
}();

// The same bytes, one by one.
inline constexpr auto opening_first_bytes = [] {
  constexpr std::size_t n = [] {
    std::size_t k = 0;
    for (bool b : opening_bytes) k += b ? 1 : 0;
    return k;
  }();
  std::array<char, n> t{};
  std::size_t k = 0;
  for (std::size_t c = 0; c < opening_bytes.size(); ++c)
    if (opening_bytes[c]) t[k++] = static_cast<char>(c);
  return t;
}();

// The opening (from 1) of the line whose first n bytes are at p, or 0;
// lines written otherwise than pg_dump writes them (more blanks, a tab,
// leading blanks) are read word by word.
unsigned opening_of_any(const char* p, std::size_t n);

// Each opening's words, folded to lower case, as eight-byte words to compare
// with eight bytes of a line whose letters' case bit is set: a letter
// compares equal to a letter only, in either case.
struct folded_opening {
  std::uint64_t first, second, second_mask;
  std::size_t first_size, second_size;
};

constexpr std::uint64_t folded_word(std::string_view s) {
  std::uint64_t w = 0;
  for (std::size_t k = s.size(); k-- > 0;) w = w << 8 | static_cast<unsigned char>(folded(s[k]));
  return w;
}

inline constexpr std::array<folded_opening, line_opening_count> folded_openings = [] {
  std::array<folded_opening, line_opening_count> t{};
  for (std::size_t i = 0; i < line_opening_count; ++i) {
    const line_opening& o = line_openings[i];
    t[i] = {folded_word(o.first), folded_word(o.second),
            o.second.size() == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * o.second.size())) - 1,
            o.first.size(), o.second.size()};
  }
  return t;
}();
inline constexpr std::size_t opening_first_size = line_openings[0].first.size();
static_assert([] {
  for (const line_opening& o : line_openings) {
    if (o.first.size() != opening_first_size || o.second.size() > 8) return false;
    for (char c : o.first) if (folded(c) < 'a' || folded(c) > 'z') return false;
    for (char c : o.second) if (folded(c) < 'a' || folded(c) > 'z') return false;
  }
  return true;
}(), "openings of letters, their first words of one size, second words of up to eight");

inline std::uint64_t eight_bytes_folded(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w | 0x2020202020202020ull;
}

inline unsigned opening_of(const char* p, std::size_t n) {
  constexpr std::size_t first = opening_first_size;
  if (n >= first + 1 + 8 + 1) {
    const std::uint64_t head = eight_bytes_folded(p) & ((std::uint64_t{1} << (8 * first)) - 1);
    bool canonical = false;
    for (std::size_t i = 0; i < line_opening_count; ++i) {
      const folded_opening& o = folded_openings[i];
      if (head != o.first || p[first] != ' ') continue;
      const std::uint64_t next = eight_bytes_folded(p + first + 1);
      if ((next & o.second_mask) == o.second) {
        const char after = p[first + 1 + o.second_size];
        if (after == ' ' || after == '\t' || after == '(') return static_cast<unsigned>(i + 1);
      }
      // The first word, one blank, and another word.
      canonical = canonical || ((next & 0xFF) >= 'a' && (next & 0xFF) <= 'z');
    }
    if (canonical) return 0;
  }
  return opening_of_any(p, n);
}
