// The run's fixed messages, in one table: what it says as it opens the
// files, and the verdicts. Byte for byte the tool's own (see pass/messages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pass/messages.h"

enum class run_message {
  usage,
  cannot_read,
  read_opened,
  over_backup,
  cannot_write,
  write_opened,
  pass_started,
  error_past,       // writing the texts of a trigger line failed
  unfinished,       // the backup ended inside a replaced statement
  not_found,        // fewer than two trigger lines
  last_find,        // the success lines: the line the operator classes went before,
  read_count,       // the number of read attempts,
  all_success,      // and the verdict
  already_patched,  // the backup holds what a patch writes
  check_hint,       // where a patch found too few trigger lines: how to see why
};

inline constexpr message_text run_messages[] = {
    {"sqlmend.exe <name backup file> <name new pathed file> \n", message_argument::none, ""},
    {"can't open file for read\n", message_argument::none, ""},
    {"open file for read ... success\n", message_argument::none, ""},
    {"can't write new file over backup file\n", message_argument::none, ""},
    {"can't open file for Write\n", message_argument::none, ""},
    {"open file for write ... success\n", message_argument::none, ""},
    {"Start path backup file\n", message_argument::none, ""},
    // The mark stands at the start of the next line: the text has no line
    // feed after it.
    {"Error past ", message_argument::count, " of 2 \xD3ut\n!"},
    {"Can't find finish ", message_argument::count, " cut\n"},
    {"Can't find ", message_argument::count, " cut\n"},
    // The line ends in its own line feed, so an empty line follows.
    {"LastFindString = ", message_argument::text, "\n"},
    {"i = ", message_argument::count, "\n"},
    {"All success\n", message_argument::none, ""},
    {"backup file is already patched\n", message_argument::none, ""},
    // Ends the reason given on standard error, with the backup's name.
    {"run 'sqlmend --check ", message_argument::text, "' to see why"},
};
static_assert(std::size(run_messages) == static_cast<std::size_t>(run_message::check_hint) + 1,
              "a text for each message, in the order of their ids");

constexpr const message_text& text_of(run_message m) { return run_messages[static_cast<std::size_t>(m)]; }

inline void print_message(console& c, run_message m) { print_message(c, text_of(m)); }
inline void print_message(console& c, run_message m, std::int64_t n) { print_message(c, text_of(m), n); }
inline void print_message(console& c, run_message m, std::string_view text) { print_message(c, text_of(m), text); }
