// The fixed vocabulary of the patch: the lines that trigger a change, the
// line that closes a replaced statement, and the SQL written into the new
// backup. Read-only for the life of the process.
#pragma once

#include <cstddef>
#include <string_view>

struct patch_rule {
  std::string_view trigger_line;  // a chunk fires the rule when equal to it
  std::string_view texts[2];      // written in order; an empty text is unused
  bool starts_skipping;           // drop the old statement up to block_end_line
};

extern const std::string_view typmod_functions_text;
extern const std::string_view mchar_type_text;
extern const std::string_view mvarchar_type_text;
extern const std::string_view case_opclasses_text;

// Examined in this order for every chunk.
inline constexpr std::size_t patch_rule_count = 3;
extern const patch_rule patch_rules[patch_rule_count];

inline constexpr std::string_view block_end_line = ");\n";

// The success message names the trigger line of the last rule.
inline constexpr std::size_t revoke_rule_index = 2;
