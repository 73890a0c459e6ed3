/*
 * A qualified trigger line is found by cutting off the opening and the schema, then comparing the
 * rest with each type rule's trigger cut the same way.
 */
#include "pass/current_dump.h"

#include <cstring>

#include "pass/patch_rules.h"
#include "pass/schema_name.h"

namespace {

constexpr bool type_rules_open_alike() {
  for (const patch_rule& rule : patch_rules)
    if (rule.starts_skipping && !rule.trigger_line.starts_with(type_opening)) return false;
  return true;
}
// qualified_trigger() cuts the opening's length off these triggers without comparing it.
static_assert(type_rules_open_alike(), "the qualified form is the type rules' trigger with a schema");

}  // namespace

int qualified_trigger(std::string_view line, std::size_t& schema_size) {
  if (!line.starts_with(type_opening)) return -1;
  std::string_view rest = line.substr(type_opening.size());
  std::size_t prefix = schema_prefix(rest);
  if (prefix == 0) return -1;
  rest.remove_prefix(prefix);
  for (std::size_t i = 0; i < std::size(patch_rules); ++i) {
    const patch_rule& rule = patch_rules[i];
    if (rule.starts_skipping && rest == rule.trigger_line.substr(type_opening.size())) {
      // The prefix includes the dot: "public." gives 7, so the size is 6.
      schema_size = prefix - 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool stops_at_type_line(const char* p, std::size_t n) {
  if (!may_start_type_line(p, n)) return false;
  std::size_t reach = n < qualified_head ? n : qualified_head;
  const void* lf = std::memchr(p, '\n', reach);
  // Under 192 bytes the line may still become a trigger; at 192 without a line feed it is too
  // long.
  if (lf == nullptr) return reach < qualified_head;
  std::size_t schema_size;
  return qualified_trigger({p, static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1}, schema_size) >= 0;
}
