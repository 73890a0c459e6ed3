#include "pass/dumped_marks.h"

#include <array>

#include "pass/patch_rules.h"

namespace {

bool is_name_byte(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// The length of the schema name that `s` starts with, its dot included, or 0.
std::size_t schema_prefix(std::string_view s) {
  std::size_t at = 0;
  if (!s.empty() && s[0] == '"') {
    // Quoted: a doubled quote stands for one.
    for (at = 1; at < s.size(); ++at) {
      if (s[at] == '\n') return 0;
      if (s[at] != '"') continue;
      if (at + 1 < s.size() && s[at + 1] == '"') {
        ++at;
        continue;
      }
      break;
    }
    if (at >= s.size() || at == 1) return 0;
    ++at;
  } else {
    while (at < s.size() && is_name_byte(s[at])) ++at;
    if (at == 0) return 0;
  }
  return at < s.size() && s[at] == '.' ? at + 1 : 0;
}

constexpr bool every_mark_has_an_opening() {
  for (std::string_view mark : patched_marks) {
    bool found = false;
    for (std::string_view opening : dumped_mark_openings) found = found || mark.starts_with(opening);
    if (!found) return false;
  }
  return true;
}
static_assert(every_mark_has_an_opening(), "the pass looks further only at lines with these openings");

// Each mark as its opening and the name of what it creates.
struct mark_parts {
  std::string_view opening, name;
};
constexpr std::array<mark_parts, std::size(patched_marks)> split_marks() {
  std::array<mark_parts, std::size(patched_marks)> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view mark = patched_marks[i].substr(0, patched_marks[i].size() - 1);
    std::size_t name_at = mark.rfind(' ') + 1;
    parts[i] = {mark.substr(0, name_at), mark.substr(name_at)};
  }
  return parts;
}
constexpr std::array<mark_parts, std::size(patched_marks)> marks_split = split_marks();

}  // namespace

int dumped_mark(std::string_view head) {
  for (std::size_t i = 0; i < marks_split.size(); ++i) {
    auto [opening, name] = marks_split[i];
    if (!head.starts_with(opening)) continue;
    std::string_view rest = head.substr(opening.size());
    if (!rest.starts_with(name)) rest.remove_prefix(schema_prefix(rest));
    if (!rest.starts_with(name)) continue;
    rest.remove_prefix(name.size());
    // The line ends there, or goes on with more words ("RETURNS integer").
    bool ends = rest.starts_with("\n");
    bool goes_on = rest.size() >= 2 && rest[0] == ' ' && rest[1] != ' ' && rest[1] != '\t' &&
                   rest[1] != '\r' && rest[1] != '\n';
    if (ends || goes_on) return static_cast<int>(i);
  }
  return -1;
}
