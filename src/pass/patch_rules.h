// The fixed vocabulary of the patch: the lines that trigger a change, the
// line that closes a replaced statement, and the SQL written into the new
// backup. Constants, so that what the pass assumes of them is checked when
// it is compiled (see rule_match.h).
#pragma once

#include <cstddef>
#include <string_view>

struct patch_rule {
  std::string_view trigger_line;  // a chunk fires the rule when equal to it
  std::string_view texts[2];      // written in order; an empty text is unused
  bool starts_skipping;           // drop the old statement up to block_end_line
};

// Every line below ends in exactly one line feed; blanks and the tab in the
// RECEIVE lines are significant, since the output must match byte for byte.

inline constexpr std::string_view typmod_functions_text =
    "CREATE FUNCTION mchartypmod_in(cstring[])\n"
    "    RETURNS int4\n"
    "    AS '$libdir/mchar'\n"
    "    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;\n"
    "\n"
    "CREATE FUNCTION mchartypmod_out(int4)\n"
    "    RETURNS cstring\n"
    "    AS '$libdir/mchar'\n"
    "    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;\n"
    "\n";

inline constexpr std::string_view mchar_type_text =
    "CREATE TYPE mchar (\n"
    "    INTERNALLENGTH = -1,\n"
    "    INPUT = mchar_in,\n"
    "    OUTPUT = mchar_out,\n"
    "    TYPMOD_IN       = mchartypmod_in,\n"
    "    TYPMOD_OUT      = mchartypmod_out,\n"
    "    RECEIVE\t= mchar_recv,\n"
    "    SEND = mchar_send,\n"
    "    STORAGE = extended\n"
    ");\n"
    "\n";

// Uses the same type-modifier functions; they are created once, before mchar.
inline constexpr std::string_view mvarchar_type_text =
    "CREATE TYPE mvarchar (\n"
    "    INTERNALLENGTH = -1,\n"
    "    INPUT = mvarchar_in,\n"
    "    OUTPUT = mvarchar_out,\n"
    "    TYPMOD_IN       = mchartypmod_in,\n"
    "    TYPMOD_OUT      = mchartypmod_out,\n"
    "    RECEIVE\t= mvarchar_recv,\n"
    "    SEND = mvarchar_send,\n"
    "    STORAGE = extended\n"
    ");\n"
    "\n";

inline constexpr std::string_view case_opclasses_text =
    "CREATE OPERATOR CLASS mchar_case_ops\n"
    "FOR TYPE mchar USING btree AS\n"
    "        OPERATOR        1       &<  ,\n"
    "               OPERATOR        2       &<= ,\n"
    "               OPERATOR        3       &=  ,\n"
    "               OPERATOR        4       &>= ,\n"
    "               OPERATOR        5       &>  ,\n"
    "               FUNCTION        1       mchar_case_cmp(mchar, mchar),\n"
    "        OPERATOR        1       &<  (mchar, mvarchar),\n"
    "               OPERATOR        2       &<= (mchar, mvarchar),\n"
    "               OPERATOR        3       &=  (mchar, mvarchar),\n"
    "               OPERATOR        4       &>= (mchar, mvarchar),\n"
    "               OPERATOR        5       &>  (mchar, mvarchar),\n"
    "               FUNCTION        1       mc_mv_case_cmp(mchar, mvarchar);\n"
    "\n"
    "CREATE OPERATOR CLASS mvarchar_case_ops\n"
    "FOR TYPE mvarchar USING btree AS\n"
    "        OPERATOR        1       &<  ,\n"
    "               OPERATOR        2       &<= ,\n"
    "               OPERATOR        3       &=  ,\n"
    "               OPERATOR        4       &>= ,\n"
    "               OPERATOR        5       &>  ,\n"
    "               FUNCTION        1       mvarchar_case_cmp(mvarchar, mvarchar),\n"
    "        OPERATOR        1       &<  (mvarchar, mchar),\n"
    "               OPERATOR        2       &<= (mvarchar, mchar),\n"
    "               OPERATOR        3       &=  (mvarchar, mchar),\n"
    "               OPERATOR        4       &>= (mvarchar, mchar),\n"
    "               OPERATOR        5       &>  (mvarchar, mchar),\n"
    "               FUNCTION        1       mv_mc_case_cmp(mvarchar, mchar);\n"
    "\n";

// The operator classes go before this line; the success message names it,
// whether or not it was met.
inline constexpr std::string_view revoke_line = "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n";

// Examined in this order for every chunk.
inline constexpr patch_rule patch_rules[] = {
    {"CREATE TYPE mchar (\n", {typmod_functions_text, mchar_type_text}, true},
    {"CREATE TYPE mvarchar (\n", {mvarchar_type_text, {}}, true},
    {revoke_line, {case_opclasses_text, {}}, false},
};

inline constexpr std::string_view block_end_line = ");\n";

// The line of `text` that starts at `at`, with its line feed.
constexpr std::string_view line_at(std::string_view text, std::size_t at) {
  return text.substr(at, text.find('\n', at) + 1 - at);
}

// Lines that only a patch writes: the first line of the functions' text and
// of each operator class. A backup that holds one outside a replaced
// statement has been patched already, and a second patch would create them
// twice.
inline constexpr std::string_view patched_marks[] = {
    line_at(typmod_functions_text, 0),
    line_at(case_opclasses_text, 0),
    line_at(case_opclasses_text, case_opclasses_text.find("\n\n") + 2),
};
