// The SQL's own lexical state across the whole backup, as the server and
// psql will read it: string constants ('...' with '' inside, E'...' with
// backslash escapes, U&'...', plain strings with backslash escapes where
// standard_conforming_strings is off), quoted names, dollar-quoted bodies,
// comments (-- to the end of the line, /* */ nested), psql's backslash
// commands, and the rows that follow COPY ... FROM STDIN up to the line
// "\.". Each line is told to the line records at its end with where it
// stands; the lines worth a look (line_openings.h) and every chunk a patch
// may take for a compared line are looked at there.
//
// The bytes are taken 64 at a time as bit masks of the few bytes that
// matter in the state the lexer is in (a quote in a string, the line feed
// in table data), so that long lines and rows pass at the speed of memchr.
// Whatever decides a state never reaches past the line feed that ends its
// line: each span of bytes is lexed to its last line feed with all it
// needs at hand, and only the unfinished line at the end of a read waits
// for the next (see backup_lexer.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/client_encoding.h"
#include "check/line_records.h"
#include "check/statement_words.h"

enum class sql_state : std::uint8_t {
  code,           // among statements
  string,         // '...', '' inside
  escape_string,  // E'...', or '...' with standard_conforming_strings off
  quoted_name,    // "...", "" inside
  dollar_tag,     // after a $ that may open a dollar quote: its tag
  dollar_body,    // $tag$ ... up to the same $tag$
  dollar_end,     // after a $ inside a body: whether the tag follows
  block_comment,  // /* ... */, nested
  table_data,     // COPY ... FROM STDIN rows, up to the line \.
  // Those that a line feed ends:
  line_comment,   // -- to the end of the line
  psql_command,   // a backslash command of psql, to the end of the line
  rest_of_copy,   // after COPY ... FROM STDIN; on its line: table data follows it
};

struct sql_lexer {
  // Type statements as a current pg_dump writes them are trigger lines
  // (--schema-qualified), not near misses.
  bool qualified = false;
  sql_state state = sql_state::code;
  bool standard_strings = true;  // standard_conforming_strings, as last set
  client_encoding encoding = client_encoding::safe;  // client_encoding, as last set
  // Where the string, name, body, comment, command or table data began.
  std::uint64_t began_offset = 0;
  std::int64_t began_line = 0;
  std::uint64_t code_from = 0;  // code resumed here, after a closing delimiter
  std::uint32_t comment_depth = 0;
  // Where a block of strings lexed bit by bit ended: whether the next byte
  // is escaped by a backslash, and whether the last closed a string.
  bool escape_next = false;
  bool closed_last = false;

  // A dollar quote's tag: its first bytes, a hash of the rest, and its
  // size; and how much of it a closing tag under way matched.
  static constexpr std::size_t tag_kept = 64;
  char tag[tag_kept];
  std::size_t tag_size = 0;
  std::uint64_t tag_rest_hash = 0;
  std::size_t tag_matched = 0;
  std::uint64_t matched_rest_hash = 0;

  // The line under way: its number, where it starts, what it starts in,
  // and whether its first byte asks for a look at its end.
  std::int64_t line = 1;
  std::uint64_t line_start = 0;
  std::uint8_t line_kind = 0;  // line_kinds
  std::uint8_t line_look = 0;  // line_looks
  std::uint64_t comment_at = ~std::uint64_t{0};  // a -- comment passed over on the line under way

  // Statements.
  bool statement_start = true;  // the next word of code begins a statement
  statement_kind statement = statement_kind::other;
  bool reading_words = false;  // a COPY header or \copy: every byte of code is looked at
  copy_words copy;
  std::int64_t copy_line = 0;
  std::size_t copy_name_size = 0;
  char copy_name[sizeof(copy_block{}.name)];
  std::size_t word_size = 0;  // of the word under way where reading words
  char word[8];               // its first bytes
  int strings_setting = -1;   // what the SET under way sets standard_conforming_strings to
  int encoding_setting = -1;  // and client_encoding to
  std::uint32_t database = 0;

  unsigned char before[4] = {};  // the last bytes lexed, the latest last
};

// What a line starts in, as far as the lines it may be matter.
enum line_kinds : std::uint8_t { line_in_other = 0, line_in_code = 1, line_in_data = 2 };

// What a line's first byte asks for at its end: the size of its last
// chunk and its first byte (a line that begins like a compared line), or
// the whole line besides (a line that opens like one, in code; the end of
// table data).
enum line_looks : std::uint8_t { look_at_none = 0, look_at_chunk = 1, look_at_line = 2 };

// Bytes of the backup to lex: p[0] is the byte at `base`; [from, to) is
// lexed; bytes up to `avail` are the backup's, and every decision about a
// byte before `to` can be taken from them (bytes past `avail` count as
// none: the end of the backup).
struct lex_span {
  const char* p;
  std::uint64_t base;
  std::size_t from, to, avail;
};

// Lexes the span; returns where the next span starts (`to`, or a byte or
// two past it where a delimiter ran on).
std::size_t lex(sql_lexer& x, line_records& r, const lex_span& s);

// The end of the backup, after the last span: its last line without a line
// feed, and what never closed.
void lex_end(sql_lexer& x, line_records& r, const char* last_line, std::size_t last_line_size);
