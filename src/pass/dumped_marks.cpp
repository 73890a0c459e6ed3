#include "pass/dumped_marks.h"

#include <array>

#include "pass/patch_rules.h"
#include "pass/schema_name.h"

namespace {

constexpr bool every_mark_has_an_opening() {
  for (std::string_view mark : patched_marks) {
    bool found = false;
    for (std::string_view opening : dumped_mark_openings) found = found || mark.starts_with(opening);
    if (!found) return false;
  }
  return true;
}
static_assert(every_mark_has_an_opening(), "the pass looks further only at lines with these openings");

// What pg_dump writes after the object's name on each mark's line: a
// function's header goes on with what it returns, an operator class's ends.
constexpr std::string_view dumped_endings[] = {" RETURNS integer", "", ""};
static_assert(std::size(dumped_endings) == std::size(patched_marks), "an ending for each mark");

// Each mark as its opening, the name of what it creates, and its ending as
// pg_dump writes it.
struct mark_parts {
  std::string_view opening, name, ending;
};
constexpr std::array<mark_parts, std::size(patched_marks)> split_marks() {
  std::array<mark_parts, std::size(patched_marks)> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view mark = patched_marks[i].substr(0, patched_marks[i].size() - 1);
    std::size_t name_at = mark.rfind(' ') + 1;
    parts[i] = {mark.substr(0, name_at), mark.substr(name_at), dumped_endings[i]};
  }
  return parts;
}
constexpr std::array<mark_parts, std::size(patched_marks)> marks_split = split_marks();

constexpr bool dumped_forms_fit() {
  for (const mark_parts& m : split_marks())
    // The opening, a quoted schema of 63 bytes each doubled, its dot, the
    // name, the ending and the line feed.
    if (m.opening.size() + 2 * 63 + 2 + 1 + m.name.size() + m.ending.size() + 1 > dumped_mark_head) return false;
  return true;
}
static_assert(dumped_forms_fit(), "a dumped mark with any schema name fits what is looked at");

// The shortest line a mark's dumped form may be: its opening, name, ending
// and line feed.
constexpr std::size_t shortest_dumped = [] {
  std::size_t n = dumped_mark_head;
  for (const mark_parts& m : marks_split) {
    const std::size_t size = m.opening.size() + m.name.size() + m.ending.size() + 1;
    n = size < n ? size : n;
  }
  return n;
}();

}  // namespace

int dumped_mark(std::string_view head) {
  if (head.size() < shortest_dumped) return -1;
  for (std::size_t i = 0; i < marks_split.size(); ++i) {
    const auto& [opening, name, ending] = marks_split[i];
    // From its end: most lines that open alike (other functions) differ
    // there. A schema name may begin like the name itself.
    const std::size_t tail = name.size() + ending.size() + 1;
    if (head.size() < opening.size() + tail || head.back() != '\n') continue;
    const std::string_view end = head.substr(head.size() - tail);
    if (end[0] != name[0] || end[tail - 2] != (ending.empty() ? name : ending).back()) continue;
    if (end.substr(0, name.size()) != name || end.substr(name.size(), ending.size()) != ending) continue;
    if (!head.starts_with(opening)) continue;
    const std::string_view rest = head.substr(opening.size());
    const std::size_t schema = rest.size() - tail;
    if (schema == 0 || schema_prefix(rest) == schema) return static_cast<int>(i);
  }
  return -1;
}
