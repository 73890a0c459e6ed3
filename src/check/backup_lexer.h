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
//
// Where a thread can be had, the lexing runs beside the pass on a core of
// its own: each read is copied for it, and the pass goes on at once. The
// lexer follows a few reads behind, and the pass waits for it to catch up
// only where it needs the records (caught_up()): at a line it fires on,
// and at the end. The reads lexed are the pass's, as without the thread,
// so the records are the same.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "check/line_records.h"
#include "check/sql_lexer.h"
#include "check/statement_words.h"
#include "streams/stream.h"
#include "streams/thread_starter.h"

struct backup_lexer : sequential_file {
  sequential_file* raw = nullptr;
  sql_lexer lexer;
  line_records records;

  // The reads handed to the thread, each a copy, and how many it lexed.
  static constexpr std::size_t copies = 4;
  struct copy {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;  // 0: the end of the backup
  };
  copy handed[copies];
  std::uint64_t hand_count = 0;   // under `lock`
  std::uint64_t lexed_count = 0;  // under `lock`
  bool end_handed = false;
  bool stopping = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;

  backup_lexer() = default;
  backup_lexer(const backup_lexer&) = delete;
  backup_lexer& operator=(const backup_lexer&) = delete;
  ~backup_lexer() override { stop(); }

  // Starts the thread that lexes beside the pass; false where it cannot be
  // had (the reads are then lexed as they come).
  bool start_beside(thread_starter start);
  // Once every read handed over is lexed, the records are the pass's to read.
  void caught_up();
  // Lexes what was handed over, and ends the thread.
  void stop();

  static constexpr std::size_t carry_limit = 256;
  static constexpr std::size_t look_ahead = 128;
  static_assert(connect_looked_at < look_ahead, "the words of a \\connect are at hand");
  static constexpr std::size_t first_take = 512;  // of a read, joined to the carried bytes
  char carried[carry_limit + first_take];
  std::size_t carried_size = 0;
  std::uint64_t carried_offset = 0;  // of carried[0] in the backup

  io_result read(char* buf, std::size_t n) override;
};
