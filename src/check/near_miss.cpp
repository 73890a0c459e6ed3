#include "check/near_miss.h"

#include <array>
#include <bit>
#include <cstring>

#include "check/line_openings.h"
#include "pass/dumped_marks.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Whether the line's token stands for the trigger's, and why it differs.
bool same_word(std::string_view word, std::string_view wanted, unsigned& reasons) {
  // A word of the same size is the same, or the same but for case: a
  // schema or quotes would make it longer.
  if (word.size() == wanted.size()) {
    bool exact = true;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] == wanted[i]) continue;
      if (lower(word[i]) != lower(wanted[i])) return false;
      exact = false;
    }
    if (!exact) reasons |= letter_case;
    return true;
  }
  if (word.find_first_of(".\"") == std::string_view::npos) return false;
  // public.mchar, "public"."mchar": the name after the schema.
  std::size_t dot = word.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < word.size()) {
    word.remove_prefix(dot + 1);
    reasons |= schema_qualified;
  }
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
    word = word.substr(1, word.size() - 2);
    reasons |= quoted_name;
  }
  if (word == wanted) return true;
  if (!equal_ignoring_case(word, wanted)) return false;
  reasons |= letter_case;
  return true;
}

}  // namespace

namespace {

// Each reason's name in the JSON report and its words for a person, in the
// order of the bits.
struct reason_text {
  std::string_view name, words;
};
constexpr reason_text reason_texts[near_miss_reason_count] = {
    {"schema_qualified", "a schema-qualified name (pg_dump writes these since its 2018 security releases)"},
    {"quoted_name", "a quoted name"},
    {"letter_case", "other letter case"},
    {"spacing", "other spacing"},
    {"carriage_return", "a carriage return before the line feed (Windows line ends)"},
    {"trailing_blank", "a trailing blank"},
    {"no_line_feed", "no line feed after it (the last line of the backup)"},
    {"more_words", "more words after it on its line"},
};
static_assert(1u << (near_miss_reason_count - 1) == more_words, "a text for each reason");

const reason_text& text_of_reason(unsigned reason_bit) {
  return reason_texts[static_cast<std::size_t>(std::countr_zero(reason_bit))];
}

}  // namespace

std::string_view reason_name(unsigned reason_bit) { return text_of_reason(reason_bit).name; }

std::string_view reason_words(unsigned reason_bit) { return text_of_reason(reason_bit).words; }

std::string_view resembled_line(const near_miss& m) {
  return m.mark >= 0 ? patched_marks[m.mark] : patch_rules[m.rule].trigger_line;
}

namespace {

// Whether `line` (without a trailing carriage return or blanks) is like the
// resembled line, adding why it differs to `reasons`.
bool like(std::string_view line, const resembled_words& r, bool a_trigger, unsigned& reasons) {
  // Most lines are too short to be like it, or differ in their first words.
  if (line.size() < r.shortest) return false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < r.count; ++i) {
    line_word w = next_word(line, at);
    if (w.text.empty() || !same_word(w.text, r.words[i].text, reasons)) return false;
    if (w.before != r.words[i].before) reasons |= spacing;
  }
  // A line only a patch writes may go on with more words (a statement on
  // one line); a trigger line is alone on its line. A line of more words
  // than any compared line is like none.
  std::size_t more = 0;
  while (!next_word(line, at).text.empty())
    if (++more > max_line_words - r.count) return false;
  if (more == 0) return true;
  reasons |= more_words;
  return !a_trigger;
}

}  // namespace

namespace {

// The first bytes of each resembled line (blanks after it), with the case
// bit of every byte set, as words.
constexpr std::size_t head_words = 4;
struct head_bytes {
  std::uint64_t w[head_words];
};
constexpr std::array<head_bytes, resembled_count> resembled_heads = [] {
  std::array<head_bytes, resembled_count> t{};
  for (std::size_t i = 0; i < resembled_count; ++i)
    for (std::size_t k = 8 * head_words; k-- > 0;) {
      const unsigned char c = k < resembled_lines[i].line.size() ? static_cast<unsigned char>(resembled_lines[i].line[k]) : 0;
      t[i].w[k / 8] = t[i].w[k / 8] << 8 | (c | 0x20u);
    }
  return t;
}();

bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// What a byte is to the word scan below: in the word, its end, or a byte
// that a name follows (a schema's dot, a quote).
enum class word_byte : std::uint8_t { in_word, end, before_name };
constexpr std::array<word_byte, 256> word_bytes = [] {
  std::array<word_byte, 256> t{};
  t[' '] = t['\t'] = t['\n'] = word_byte::end;
  t['.'] = t['"'] = word_byte::before_name;
  return t;
}();

// The word of each resembled line that the lines of its opening most often
// lack: its first longest after the opening's two words (SCHEMA, which
// privileges on tables lack, rather than PUBLIC). No reason of a near miss
// changes a word but for its case, or adds a schema or quotes around it,
// so a line like it holds that word.
constexpr std::array<std::string_view, resembled_count> telling_words = [] {
  std::array<std::string_view, resembled_count> t{};
  for (std::size_t i = 0; i < resembled_count; ++i)
    for (std::size_t k = 2; k < resembled_lines[i].count; ++k)
      if (resembled_lines[i].words[k].text.size() > t[i].size()) t[i] = resembled_lines[i].words[k].text;
  return t;
}();
static_assert([] {
  for (std::string_view w : telling_words)
    if (w.size() < 2) return false;
  return true;
}(), "each resembled line has a word of its own after its opening");

// Whether the n bytes at p hold `word` in any case: its first byte found
// eight at a time, the rest compared where it is. The case bit is set on
// both sides, which lets a few other bytes through as well.
bool holds_folded(const char* p, std::size_t n, std::string_view word) {
  if (n < word.size()) return false;
  auto same_from = [&](std::size_t at) {
    for (std::size_t i = 0; i < word.size(); ++i)
      if ((p[at + i] | 0x20) != (word[i] | 0x20)) return false;
    return true;
  };
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t first = ones * (static_cast<unsigned char>(word[0]) | 0x20u);
  const std::size_t last = n - word.size();  // where it may begin last
  std::size_t at = 0;
  for (; at + 8 <= n && at <= last; at += 8) {
    const std::uint64_t x = eight_bytes_folded(p + at) ^ first;
    // Its zero bytes, and maybe a few after one (each is compared).
    for (std::uint64_t found = (x - ones) & ~x & (ones << 7); found != 0; found &= found - 1) {
      const std::size_t k = at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      if (k <= last && same_from(k)) return true;
    }
  }
  for (; at <= last; ++at)
    if (same_from(at)) return true;
  return false;
}

}  // namespace

static_assert(resembled_count < 32, "the resembled lines are bits of an unsigned");

bool may_be_like(const char* p, std::size_t n, unsigned compared) {
  // Most lines of an opening hold none of its lines' own words (other
  // functions, other operator classes, privileges on other objects).
  unsigned held = 0;
  for (unsigned todo = compared & ((1u << resembled_count) - 1); todo != 0; todo &= todo - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(todo));
    if (holds_folded(p, n, telling_words[i])) held |= 1u << i;
  }
  if (held == 0) return false;
  compared = held;
  if (n < 8 * head_words) return true;
  std::uint64_t head[head_words];
  std::memcpy(head, p, sizeof head);
  for (std::uint64_t& w : head) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    w |= 0x2020202020202020ull;
  }
  for (unsigned todo = compared & ((1u << resembled_count) - 1); todo != 0; todo &= todo - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(todo));
    std::size_t k = 8 * head_words;
    for (std::size_t j = 0; j < head_words && k == 8 * head_words; ++j)
      if (const std::uint64_t d = head[j] ^ resembled_heads[i].w[j]; d != 0)
        k = 8 * j + static_cast<std::size_t>(std::countr_zero(d)) / 8;
    if (k == 8 * head_words) return true;
    const auto c = static_cast<unsigned char>(p[k]);
    if (k >= resembled_lines[i].line.size() || !is_letter(c) ||
        !is_letter(static_cast<unsigned char>(resembled_lines[i].line[k])))
      return true;
    // The word that differs: a schema or quotes may explain it, where a
    // name after a dot or a quote in it begins as the compared word does
    // (public."name": after the opening quote, not the closing one), or
    // the word ends with one. The compared word begins after a blank, or
    // after a ( or ; as the classification reads words: f(s.cstring[]).
    std::size_t from = k;
    while (from > 0 && !is_blank(p[from - 1])) --from;
    std::size_t token = k;
    while (token > from && p[token - 1] != '(' && p[token - 1] != ';') --token;
    const std::string_view wanted = resembled_lines[i].line;
    const unsigned char first = from < wanted.size() ? static_cast<unsigned char>(wanted[from] | 0x20) : 0;
    const unsigned char first_of_token = token < wanted.size() ? static_cast<unsigned char>(wanted[token] | 0x20) : 0;
    bool separated = false, explained = token >= wanted.size();
    for (std::size_t to = from; to < n; ++to) {
      const word_byte b = word_bytes[static_cast<unsigned char>(p[to])];
      if (b == word_byte::end) break;
      if (b != word_byte::before_name) continue;
      separated = true;
      if (to + 1 == n || word_bytes[static_cast<unsigned char>(p[to + 1])] == word_byte::end) {
        explained = true;
        continue;
      }
      const unsigned char after = static_cast<unsigned char>(p[to + 1] | 0x20);
      explained = explained || after == first || after == first_of_token;
    }
    if (separated && explained) return true;
  }
  return false;
}

std::optional<near_miss> classify_line(std::string_view line, bool ends_in_line_feed, unsigned compared) {
  unsigned found = ends_in_line_feed ? 0u : unsigned{no_line_feed};
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
    found |= carriage_return;
  }
  if (!line.empty() && is_blank(line.back())) {
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    found |= trailing_blank;
  }
  constexpr std::size_t rules = std::size(patch_rules);
  for (std::size_t i = 0; i < resembled_count; ++i) {
    if ((compared >> i & 1) == 0) continue;
    unsigned reasons = found;
    if (!like(line, resembled_lines[i], i < rules, reasons) || reasons == 0) continue;
    if (i < rules) return near_miss{i, reasons};
    // The pass itself stops at a mark as pg_dump writes it.
    if (ends_in_line_feed && line.size() + 1 < dumped_mark_head && (found & (carriage_return | trailing_blank)) == 0) {
      char whole[dumped_mark_head];
      std::memcpy(whole, line.data(), line.size());
      whole[line.size()] = '\n';
      if (dumped_mark({whole, line.size() + 1}) >= 0) return std::nullopt;
    }
    return near_miss{0, reasons, static_cast<int>(i - rules)};
  }
  return std::nullopt;
}
