#include "check/near_miss.h"

#include <bit>
#include <cstring>

#include "pass/dumped_marks.h"
#include "pass/patch_rules.h"

namespace {

struct token {
  std::string_view text;
  std::string_view before;  // the blanks in front of it
};

constexpr std::size_t max_tokens = 16;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits at blanks and tabs; "(" and ";" are tokens of their own. False if
// there are more tokens than any trigger line has.
bool tokenize(std::string_view s, token* out, std::size_t& count) {
  count = 0;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t start = at;
    while (at < s.size() && is_blank(s[at])) ++at;
    if (at == s.size()) break;
    std::string_view before = s.substr(start, at - start);
    std::size_t end = at + 1;
    if (s[at] != '(' && s[at] != ';')
      while (end < s.size() && !is_blank(s[end]) && s[end] != '(' && s[end] != ';') ++end;
    if (count == max_tokens) return false;
    out[count++] = {s.substr(at, end - at), before};
    at = end;
  }
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Whether the line's token stands for the trigger's, and why it differs.
bool same_word(std::string_view word, std::string_view wanted, unsigned& reasons) {
  if (word == wanted) return true;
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

std::optional<near_miss> classify_line(std::string_view line, bool ends_in_line_feed) {
  unsigned found = ends_in_line_feed ? 0u : unsigned{no_line_feed};
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
    found |= carriage_return;
  }
  if (!line.empty() && is_blank(line.back())) {
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    found |= trailing_blank;
  }
  token words[max_tokens];
  std::size_t count;
  if (!tokenize(line, words, count)) return std::nullopt;
  constexpr std::size_t rules = std::size(patch_rules);
  for (std::size_t like = 0; like < rules + std::size(patched_marks); ++like) {
    std::string_view trigger = like < rules ? patch_rules[like].trigger_line : patched_marks[like - rules];
    trigger.remove_suffix(1);  // the line feed
    token wanted[max_tokens];
    std::size_t wanted_count;
    tokenize(trigger, wanted, wanted_count);
    // A line only a patch writes may go on with more words (a statement on
    // one line); a trigger line is alone on its line.
    if (count < wanted_count || (count > wanted_count && like < rules)) continue;
    unsigned reasons = found | (count > wanted_count ? unsigned{more_words} : 0u);
    bool same = true;
    for (std::size_t i = 0; i < wanted_count && same; ++i) {
      same = same_word(words[i].text, wanted[i].text, reasons);
      if (words[i].before != wanted[i].before) reasons |= spacing;
    }
    if (!same || reasons == 0) continue;
    if (like < rules) return near_miss{like, reasons};
    // The pass itself stops at a mark as pg_dump writes it.
    if (ends_in_line_feed && line.size() + 1 < dumped_mark_head && (found & (carriage_return | trailing_blank)) == 0) {
      char whole[dumped_mark_head];
      std::memcpy(whole, line.data(), line.size());
      whole[line.size()] = '\n';
      if (dumped_mark({whole, line.size() + 1}) >= 0) return std::nullopt;
    }
    return near_miss{0, reasons, static_cast<int>(like - rules)};
  }
  return std::nullopt;
}
