// A stage of the backup's stream for --check: looks at the lines as the
// bytes pass, without changing them, and keeps what it met in fixed memory:
// near misses (near_miss.h), and where the backup keeps table data, from a
// line "COPY <table> ... FROM stdin;" to the line "\.". Most lines are passed
// over by their first byte at the speed of memchr; inside table data only a
// line that begins with a backslash is looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/near_miss.h"
#include "streams/stream.h"

struct scanned_near_miss {
  near_miss miss;
  std::int64_t line;
  std::uint64_t offset;
  char text[96];  // the line; a near miss is never longer
  std::size_t text_size;
};

// The data of one table in the backup.
struct copy_block {
  std::int64_t copy_line;    // the COPY line's number
  std::uint64_t data_start;  // the offset of the first row
  std::uint64_t data_end;    // the offset of the line "\.", or ~0 while open
  std::size_t name_size;     // of the table's name as the COPY line gives it
  char name[64];             // its first bytes
};

struct line_scanner : sequential_file {
  sequential_file* raw = nullptr;

  // The first near misses, and how many more there were.
  static constexpr std::size_t kept = 100;
  scanned_near_miss near_misses[kept];
  std::size_t near_miss_count = 0;
  std::int64_t near_misses_not_kept = 0;
  std::int64_t mark_misses = 0;  // near misses of a line only a patch writes

  // The last table data blocks met. The reader above this stage is at most
  // one read behind it, so a ring that holds every block one read can hold
  // (each takes 22 bytes at least) keeps every block the pass may still be in.
  static constexpr std::size_t copy_ring = std::size_t{1} << 14;
  static constexpr std::size_t smallest_block = 22;
  copy_block blocks[copy_ring];
  std::uint64_t block_count = 0;  // met so far
  bool in_data = false;           // the newest block is open

  // The line under way where it goes on past a read.
  static constexpr std::size_t head_capacity = 192;
  static constexpr std::size_t tail_capacity = 16;
  char head[head_capacity];
  char tail[tail_capacity];
  std::uint64_t line_size = 0;  // bytes so far, the line feed not counted
  bool in_line = false;
  bool looking = false;  // the line under way is looked at when it ends
  std::int64_t line_number = 1;
  std::uint64_t line_offset = 0;  // of the current line's first byte
  std::uint64_t seen = 0;         // bytes passed so far

  io_result read(char* buf, std::size_t n) override;
};

// The block of table data that holds the byte at `offset`, or nullptr.
// Valid for offsets no further back than one read of the scanner.
const copy_block* block_holding(const line_scanner& s, std::uint64_t offset);
