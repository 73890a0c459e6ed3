// Every fixed text the tool prints as a message, in one table: the texts
// are the tool's own, byte for byte (the spacing, the capitals and the byte
// 0xD3 included), and scripts compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "streams/console.h"
#include "streams/decimal.h"

enum class message {
  usage,
  cannot_read,
  read_opened,
  over_backup,
  cannot_write,
  write_opened,
  pass_started,
  caught,           // a trigger line was met; its texts are being written
  passed,           // they are written
  error_past,       // writing them failed
  unfinished,       // the backup ended inside a replaced statement
  not_found,        // fewer than two trigger lines
  last_find,        // the success lines: the REVOKE line,
  read_count,       // the number of read attempts,
  all_success,      // and the verdict
  trace_count,      // the trace line of a read attempt: its number,
  trace_buffer,     // then the chunk
  already_patched,  // the backup holds what a patch writes
  check_hint,       // where a patch found too few trigger lines: how to see why
};

// What a message takes between its head and its tail.
enum class message_argument { none, count, text };

struct message_text {
  message id;
  std::string_view head;
  message_argument argument;
  std::string_view tail;  // carries the line feeds
};

inline constexpr message_text message_table[] = {
    {message::usage, "sqlmend.exe <name backup file> <name new pathed file> \n", message_argument::none, ""},
    {message::cannot_read, "can't open file for read\n", message_argument::none, ""},
    {message::read_opened, "open file for read ... success\n", message_argument::none, ""},
    {message::over_backup, "can't write new file over backup file\n", message_argument::none, ""},
    {message::cannot_write, "can't open file for Write\n", message_argument::none, ""},
    {message::write_opened, "open file for write ... success\n", message_argument::none, ""},
    {message::pass_started, "Start path backup file\n", message_argument::none, ""},
    {message::caught, "catch ", message_argument::count, " of 2 \xD3ut\n"},
    {message::passed, "past ", message_argument::count, " of 3 \xD3ut\n"},
    // The mark stands at the start of the next line: the text has no line
    // feed after it.
    {message::error_past, "Error past ", message_argument::count, " of 2 \xD3ut\n!"},
    {message::unfinished, "Can't find finish ", message_argument::count, " cut\n"},
    {message::not_found, "Can't find ", message_argument::count, " cut\n"},
    // The REVOKE line ends in its own line feed, so an empty line follows.
    {message::last_find, "LastFindString = ", message_argument::text, "\n"},
    {message::read_count, "i = ", message_argument::count, "\n"},
    {message::all_success, "All success\n", message_argument::none, ""},
    {message::trace_count, "i = ", message_argument::count, "\n"},
    {message::trace_buffer, "buffer ", message_argument::text, "\n"},
    {message::already_patched, "backup file is already patched\n", message_argument::none, ""},
    // Ends the reason given on standard error, with the backup's name.
    {message::check_hint, "run 'sqlmend --check ", message_argument::text, "' to see why"},
};

constexpr bool message_table_in_order() {
  for (std::size_t i = 0; i < std::size(message_table); ++i)
    if (static_cast<std::size_t>(message_table[i].id) != i) return false;
  return true;
}
static_assert(message_table_in_order(), "the table has a row for each message, in the order of their ids");

constexpr const message_text& text_of(message m) { return message_table[static_cast<std::size_t>(m)]; }

// The message without its line feeds and what follows them, as one line
// (for the progress display's last line).
constexpr std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Printing a message of the table.
inline void print_message(console& c, message m) {
  const message_text& t = text_of(m);
  print(c, t.head);
  print(c, t.tail);
  end_message(c);
}

inline void print_message(console& c, message m, std::int64_t n) {
  const message_text& t = text_of(m);
  print(c, t.head);
  print(c, to_decimal(n).view());
  print(c, t.tail);
  end_message(c);
}

inline void print_message(console& c, message m, std::string_view text) {
  const message_text& t = text_of(m);
  print(c, t.head);
  print(c, text);
  print(c, t.tail);
  end_message(c);
}
