// The stage of the backup's stream for --check: passes the bytes on
// unchanged and lexes them on the way (sql_lexer.h), keeping what it meets
// in fixed memory (line_records.h). One read of the backup serves the pass
// and the lexer.
//
// Each read is lexed up to its last line feed, so that every line the pass
// may fire on is known to the records before the pass sees it. The
// unfinished line after it waits, unlexed, for the next read, where it is
// lexed joined to the bytes that follow; a line longer than carry_limit is
// lexed as it comes, but for its last look_ahead bytes, which any decision
// about the bytes before them may need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/line_records.h"
#include "check/sql_lexer.h"
#include "streams/stream.h"

struct backup_lexer : sequential_file {
  sequential_file* raw = nullptr;
  sql_lexer lexer;
  line_records records;

  static constexpr std::size_t carry_limit = 256;
  static constexpr std::size_t look_ahead = 128;
  static constexpr std::size_t first_take = 512;  // of a read, joined to the carried bytes
  char carried[carry_limit + first_take];
  std::size_t carried_size = 0;
  std::uint64_t carried_offset = 0;  // of carried[0] in the backup

  io_result read(char* buf, std::size_t n) override;
};
