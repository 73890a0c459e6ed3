// What a current pg_dump writes, patched when asked (--schema-qualified):
// type statements schema-qualified ("CREATE TYPE public.mchar ("), the
// search path emptied at the start of each database's dump, and a comment
// block that ends it. The replacement texts stay as they are; around them
// the pass sets the search path to the types' schema, so that their
// unqualified names resolve as in an old dump, and empties it again after,
// as the dump left it. Where no REVOKE line takes the operator classes, they
// go before the comment block that ends the database's dump, after every
// object they use.
#pragma once

#include <cstddef>
#include <string_view>

// How much of a line is looked at: "CREATE TYPE ", a schema name (63 bytes,
// or twice that quoted, and its quotes), its dot and a type's name.
inline constexpr std::size_t qualified_head = 192;

inline constexpr std::string_view type_opening = "CREATE TYPE ";

// The lines that end a database's dump: the operator classes go before the first.
inline constexpr std::string_view dump_end_first = "--\n";
inline constexpr std::string_view dump_end_second = "-- PostgreSQL database dump complete\n";

// Around a replacement text: the search path set to the schema, and emptied after.
inline constexpr std::string_view set_path_head = "SET search_path = ";
inline constexpr std::string_view set_path_tail = ", pg_catalog;\n";
inline constexpr std::string_view empty_search_path = "SELECT pg_catalog.set_config('search_path', '', false);\n";

// Whether the n bytes at a line's start may begin "CREATE TYPE " (true
// where they are too few to tell). Most lines are told by their first byte.
inline bool may_start_type_line(const char* p, std::size_t n) {
  if (n == 0 || *p != 'C') return false;
  for (std::size_t i = 1; i < type_opening.size(); ++i) {
    if (i == n) return true;
    if (p[i] != type_opening[i]) return false;
  }
  return true;
}

// The type rule (an index of patch_rules) whose trigger line `line` (from
// its start, with its line feed, at most qualified_head bytes) is in
// schema-qualified form, with the schema's length, its dot not counted, in
// `schema_size`; -1 for none.
int qualified_trigger(std::string_view line, std::size_t& schema_size);

// For the fast ways, at a line's start with n bytes buffered: whether the
// line may be a qualified trigger line, where it is buffered whole and is
// one, or is not buffered whole (the general loop then gathers it).
bool stops_at_type_line(const char* p, std::size_t n);
