// A deliberately plain model of the lexer of --check, for differential
// checks: its rules read one byte at a time, with the whole backup at hand
// and every byte's place kept. The lexer's masks, blocks and reads must
// come to the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/client_encoding.h"
#include "check/line_records.h"
#include "check/statement_words.h"

// Walks a backup through a state machine and notes, for each byte, which SQL or psql construct it
// stands in, the line where that began and how many connects came before it. A line feed is
// handled first, as it can end a state or start table data; other bytes go to the switch on the
// state. Beside this, one helper looks for a statement's first word and others gather the words of
// a COPY to tell whether rows follow. What these find takes effect only once the statement or
// command ends.
struct reference_place {
  sql_inside inside = sql_inside::nothing;
  // Has a meaning only while `inside` is not `nothing`: going back to code leaves the old value
  // here. For table data it is the line of the COPY, not of the first row.
  std::int64_t began_line = 0;
  std::uint32_t database = 0;
};

struct reference_lexing {
  std::vector<reference_place> at;  // where each byte stands
  reference_place open_at_end;      // what never closed (nothing for table data or a line comment)
};

inline reference_lexing reference_lex(const std::string& b) {
  enum class st { code, string, escape_string, name, tag, body, comment, line_comment, command, rest_of_copy, data };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  auto byte = [&](std::size_t i) { return i < b.size() ? b[i] : '\0'; };
  reference_lexing out;
  out.at.resize(b.size());
  st s = st::code;
  reference_place h;
  std::int64_t line = 1, copy_line = 0;
  bool standard = true, statement_start = true, reading = false;
  int depth = 0, setting = -1, encoding_set = -1;
  // In some client encodings a character of several bytes may hold a
  // backslash; psql reads it whole, line by line.
  client_encoding encoding = client_encoding::safe;
  statement_kind statement = statement_kind::other;
  copy_words words;
  std::string word, tag;
  std::size_t code_from = 0;  // the first byte of the run of code under way
  // Whether the byte k places before i belongs to a name. It never looks past `code_from`, so
  // bytes of a construct just closed don't count as part of a word.
  auto name_byte_before = [&](std::size_t i, std::size_t k) {
    return i >= k && i - k >= code_from && is_name_byte(static_cast<unsigned char>(b[i - k]));
  };
  // The byte that opens a construct has its place noted before this runs, so it keeps the outer
  // one, while a closing byte still counts as inside.
  auto enter = [&](st to, sql_inside what) {
    s = to;
    h.inside = what;
    h.began_line = line;
  };
  auto to_code = [&](std::size_t from) {
    s = st::code;
    h.inside = sql_inside::nothing;
    code_from = from;
  };
  // Once the words settle on standard input, reading stops, so later words of the statement can't
  // change the answer.
  auto end_word = [&] {
    if (word.empty()) return;
    next_copy_word(words, word, word.size());
    word.clear();
    if (words.from_stdin) reading = false;
  };
  auto word_byte = [&](char c) {
    if (is_name_byte(static_cast<unsigned char>(c))) {
      word += c;
      return;
    }
    end_word();
    if (!space(c) && c != '\n') copy_word_broken(words);
  };
  auto start_copy = [&] {
    words = {};
    word.clear();
    reading = true;
    copy_line = line;
  };
  // A statement's first word, where one may begin.
  auto find_statement = [&](std::size_t i) {
    while (i < b.size() && space(b[i])) ++i;
    if (i >= b.size()) return;
    const char c = b[i];
    // These leave `statement_start` set, so the search is taken up again after the line feed or
    // where a block comment closes.
    if (c == '\n' || c == '\\' || (c == '-' && byte(i + 1) == '-') || (c == '/' && byte(i + 1) == '*')) return;
    statement_start = false;
    statement = is_name_start(static_cast<unsigned char>(c)) ? statement_of(&b[i], b.size() - i)
                                                             : statement_kind::other;
    if (statement == statement_kind::copy) start_copy();
    // Both settings are read ahead here but applied only at the semicolon.
    if (statement == statement_kind::set) {
      setting = strings_setting(&b[i], b.size() - i);
      encoding_set = encoding_setting(&b[i], b.size() - i);
    }
  };
  std::size_t i = 0;
  std::size_t row_start = 0;  // the line under way, and whether it began in table data
  bool row_in_data = false;
  find_statement(0);
  while (i < b.size()) {
    const char c = b[i];
    const char next = byte(i + 1);
    out.at[i] = h;
    if (c == '\n') {
      // What a line feed ends, and the line after it.
      if (s == st::line_comment) to_code(i + 1);
      // A tag can't span lines. `code_from` stays as it is, since the dollar sign and what
      // followed were code all along.
      if (s == st::tag) s = st::code;
      if (s == st::command) {
        if (reading) end_word();
        // The line feed itself still counts for the old database, its place being noted already. A
        // reconnect restores the string setting too, but doesn't raise the number.
        if (statement == statement_kind::psql_connect || statement == statement_kind::psql_reconnect) {
          if (statement == statement_kind::psql_connect) ++h.database;
          standard = true;
        }
        // Must be taken before the resets below. If rows follow, the state set here meets the next
        // test at once, so table data begins on the very next line.
        const bool copy = statement == statement_kind::psql_copy && words.from_stdin;
        statement = statement_kind::other;
        reading = false;
        to_code(i + 1);
        if (copy) s = st::rest_of_copy;
      }
      if (s == st::rest_of_copy) {
        s = st::data;
        h.inside = sql_inside::table_data;
        h.began_line = copy_line;
      } else if (s == st::data && row_in_data) {
        // The row is compared whole, without its line feed: `\.` ends the data, `\.x` doesn't.
        const std::string row = b.substr(row_start, i - row_start);
        if (row == "\\." || row == "\\.\r") {
          to_code(i + 1);
          statement_start = true;
        }
      }
      // Without this, `FROM` at the end of one line and `stdin` on the next would run together as
      // one word.
      if (s == st::code && reading) end_word();
      ++line;
      ++i;
      row_start = i;
      row_in_data = s == st::data;
      if (s == st::code && statement_start) find_statement(i);
      continue;
    }
    switch (s) {
      case st::code:
        if (c == '\'') {
          // E'' takes escapes, U&'', B'' and X'' never do, others as set.
          char prefix = 0;
          bool unicode = false;
          // Only a letter standing alone is a prefix: in `LIKE'a'` the E follows another name
          // byte, so it doesn't make an E'' string.
          if (i >= 1 && i - 1 >= code_from) {
            const char b1 = b[i - 1];
            if (b1 == '&' && i >= 2 && i - 2 >= code_from && (b[i - 2] | 0x20) == 'u' && !name_byte_before(i, 3))
              unicode = true;
            else if (((b1 | 0x20) >= 'a' && (b1 | 0x20) <= 'z') && !name_byte_before(i, 2))
              prefix = static_cast<char>(b1 | 0x20);
          }
          if (reading) {
            end_word();
            copy_word_broken(words);
          }
          const bool escapes = prefix == 'e' || (!standard && !unicode && prefix != 'b' && prefix != 'x');
          enter(escapes ? st::escape_string : st::string, sql_inside::string);
        } else if (c == '"') {
          if (reading) {
            end_word();
            copy_word_broken(words);
          }
          enter(st::name, sql_inside::quoted_name);
        } else if (c == '$' && !name_byte_before(i, 1)) {
          if (reading) end_word();
          const std::int64_t began = line;
          s = st::tag;
          tag.clear();
          // The place stays `nothing` while the tag is read, as only a second dollar sign proves a
          // dollar quote.
          h.began_line = began;
        } else if (c == '-' && next == '-') {
          if (reading) end_word();
          enter(st::line_comment, sql_inside::comment);
          out.at[++i] = h;
        } else if (c == '/' && next == '*') {
          if (reading) end_word();
          enter(st::comment, sql_inside::comment);
          depth = 1;
          out.at[++i] = h;
        } else if (c == '\\') {
          if (reading) end_word();
          enter(st::command, sql_inside::psql_command);
          statement = psql_command_of(&b[i + 1], b.size() - i - 1);
          reading = statement == statement_kind::psql_copy;
          if (reading) start_copy();
        } else if (c == ';') {
          if (reading) end_word();
          // Asked before `statement` is reset. When rows follow, the rest of this line isn't read
          // as SQL.
          const bool copy = statement == statement_kind::copy && words.from_stdin;
          if (statement == statement_kind::set && setting >= 0) standard = setting == 1;
          if (statement == statement_kind::set && encoding_set >= 0)
            encoding = static_cast<client_encoding>(encoding_set);
          statement = statement_kind::other;
          reading = false;
          setting = -1;
          encoding_set = -1;
          statement_start = true;
          if (copy)
            s = st::rest_of_copy;
          else if (next != '\n')
            find_statement(i + 1);
        } else if (reading) {
          word_byte(c);
        }
        ++i;
        break;
      case st::string:
      case st::name:
        if (c == (s == st::string ? '\'' : '"')) {
          // A doubled quote is stepped over as a pair, so `'it''s'` is one string.
          if (next == c) {
            out.at[++i] = h;
          } else {
            to_code(i + 1);
          }
        }
        ++i;
        break;
      case st::escape_string:
        if (static_cast<unsigned char>(c) >= 0x80 && encoding != client_encoding::safe) {
          const std::size_t size =
              character_size(encoding, reinterpret_cast<const unsigned char*>(&b[i]), b.size() - i);
          // Later bytes of the character are skipped, so one equal to a backslash isn't taken for
          // an escape. The skip stops before a line feed, which must reach the branch that counts
          // lines.
          for (std::size_t k = 1; k < size && i + 1 < b.size() && b[i + 1] != '\n'; ++k) out.at[++i] = h;
        } else if (c == '\\') {
          if (next != '\n' && i + 1 < b.size()) out.at[++i] = h;
        } else if (c == '\'') {
          if (next == '\'')
            out.at[++i] = h;
          else
            to_code(i + 1);
        }
        ++i;
        break;
      case st::tag:
        if (c == '$') {
          s = st::body;
          h.inside = sql_inside::dollar_body;
          ++i;
        } else if (is_name_start(static_cast<unsigned char>(c)) || (!tag.empty() && c >= '0' && c <= '9')) {
          tag += c;
          ++i;
        } else {
          // `i` doesn't move, so the byte is read again as code: in `$;` the semicolon still ends
          // the statement.
          s = st::code;  // no dollar quote: this byte is code
        }
        break;
      case st::body:
        // With the tag `a`, `$ab$` doesn't match, but moving on by one byte lets its last dollar
        // sign begin a closing `$a$`.
        if (c == '$' && b.compare(i + 1, tag.size(), tag) == 0 && byte(i + 1 + tag.size()) == '$') {
          for (std::size_t k = 1; k < tag.size() + 2; ++k) out.at[i + k] = h;
          i += tag.size() + 2;
          to_code(i);
        } else {
          ++i;
        }
        break;
      case st::comment:
        if ((c == '/' && next == '*') || (c == '*' && next == '/')) {
          depth += c == '/' ? 1 : -1;
          out.at[i + 1] = h;
          i += 2;
          if (depth == 0) {
            to_code(i);
            if (statement_start) find_statement(i);
          }
        } else {
          ++i;
        }
        break;
      case st::command:
        if (reading) word_byte(c);
        ++i;
        break;
      case st::line_comment:
      case st::rest_of_copy:
      case st::data:
        ++i;
        break;
    }
  }
  // A command or an unfinished tag at the end isn't reported either: `open_at_end` then keeps its
  // `nothing`.
  if (s == st::string || s == st::escape_string || s == st::name || s == st::body || s == st::comment)
    out.open_at_end = h;
  return out;
}
