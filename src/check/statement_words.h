// The few statements whose words change how the rest of the backup reads:
// COPY ... FROM STDIN (table data follows, up to the line "\."), SET and
// RESET of standard_conforming_strings (backslashes in plain strings) and
// of client_encoding (client_encoding.h), and
// psql's \connect (another database, unless it keeps the database with
// "-" or names none) and \copy ... from stdin. The lexer
// finds a statement's first word; these tell the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
constexpr bool is_name_byte(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '$'; }

enum class statement_kind : std::uint8_t {
  other,
  copy,           // COPY: table data follows where it reads FROM STDIN
  set,            // SET, RESET: may set standard_conforming_strings
  psql_connect,   // \connect, \c: another database
  psql_reconnect, // \connect - user, or alone: a new session of the same database
  psql_copy,      // \copy: table data follows where it reads from stdin
};

// The kind of the statement whose first word is at p (n bytes at hand, up
// to the end of its line).
statement_kind statement_of(const char* p, std::size_t n);

// The kind of psql's command whose name follows the backslash at p; of
// a \connect, no more than this many bytes are read, so that the lexer
// has them at hand wherever reads cut the backup.
inline constexpr std::size_t connect_looked_at = 120;
statement_kind psql_command_of(const char* p, std::size_t n);

// For SET or RESET at p, up to the end of its line: 1 or 0 where it sets
// standard_conforming_strings on or off, -1 where it sets something else.
int strings_setting(const char* p, std::size_t n);

// For SET or RESET at p, up to the end of its line: the client encoding it
// sets (the connection's own for RESET, taken as one without such bytes),
// or -1 where it sets something else.
int encoding_setting(const char* p, std::size_t n);

// The table's name after COPY at p, as the line gives it: schema-qualified
// or not, parts quoted or not.
std::string_view copied_table(const char* p, std::size_t n);

// The words of a COPY statement or of \copy, one at a time, the first
// bytes of each: whether it reads FROM STDIN.
struct copy_words {
  bool after_from = false;
  bool from_stdin = false;
};
void next_copy_word(copy_words& w, std::string_view word_start, std::size_t word_size);
// Anything but a word between two words (a string, a name in quotes, a
// parenthesis).
inline void copy_word_broken(copy_words& w) { w.after_from = false; }
