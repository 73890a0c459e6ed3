// What the lexer keeps of the lines it passes, in fixed memory, for the
// report: the chunks a patch may take for a trigger line or a line only a
// patch writes, each with where it stands in the SQL; the near misses; the
// tables whose data the backup holds; and whether the backup ended inside
// something that never closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/near_miss.h"

// Where a line stands in the SQL, as a report names it.
enum class sql_inside : std::uint8_t {
  nothing,       // among statements
  string,        // a string constant, '...' or E'...'
  quoted_name,   // "..."
  dollar_body,   // $tag$ ... $tag$, a function's body as pg_dump writes it
  comment,       // -- or /* */
  psql_command,  // a backslash command of psql, to the end of its line
  table_data,    // the rows of COPY ... FROM stdin, up to the line \.
};

struct line_context {
  sql_inside inside = sql_inside::nothing;
  std::int64_t began_line = 0;  // where it began: the COPY's line for table data
  std::uint64_t began_offset = 0;
  std::uint64_t block = 0;     // table data: its block, from 1 (see copy_block)
  std::uint32_t database = 0;  // how many \connect came before
};

// A chunk that ends a line and equals a trigger line or a line only a
// patch writes, or a line that begins as pg_dump writes such a line again:
// where the pass may fire.
struct line_candidate {
  std::uint64_t offset;       // of the chunk, or of the line for a dumped mark
  std::uint64_t line_offset;  // of its line's first byte
  line_context where;         // at the chunk's end
};

// The data of one table in the backup.
struct copy_block {
  std::int64_t copy_line;  // where its COPY statement begins
  std::size_t name_size;   // of the table's name as the COPY statement gives it
  char name[64];           // its first bytes
};

struct scanned_near_miss {
  near_miss miss;
  std::int64_t line;
  std::uint64_t offset;
  char text[96];  // the line; a near miss is never longer
  std::size_t text_size;
};

struct line_records {
  // The candidates of the latest read. The pass is never more than one
  // read behind the lexer, and a read of the run holds at most this many
  // lines of a candidate's size (reads are cut to max_read; a line that
  // begins like a dumped mark is longer).
  static constexpr std::size_t candidate_room = std::size_t{1} << 14;
  static constexpr std::size_t smallest_candidate = 20;
  static constexpr std::size_t max_read = candidate_room * smallest_candidate;
  line_candidate candidates[candidate_room];
  std::size_t candidate_count = 0;
  std::size_t taken = 0;  // candidates the report has passed

  // The latest tables: every one that begins in a read (each takes 21
  // bytes at least) and the one open before it.
  static constexpr std::size_t block_room = std::size_t{1} << 14;
  copy_block blocks[block_room];
  std::uint64_t block_count = 0;

  // The first near misses, and how many more there were.
  static constexpr std::size_t kept = 100;
  scanned_near_miss near_misses[kept];
  std::size_t near_miss_count = 0;
  std::int64_t near_misses_not_kept = 0;
  std::int64_t mark_misses = 0;  // near misses of a line only a patch writes

  // Set at the end of the backup where it ends inside a string, a name, a
  // body or a comment: what, and where it began.
  bool ended = false;
  line_context unclosed;
};

inline const copy_block& block_of(const line_records& r, std::uint64_t number) {
  return r.blocks[(number - 1) % line_records::block_room];
}

// The candidate at `offset`, passing those before it; nullptr where there
// is none. Offsets are asked in the order of the backup.
const line_candidate* candidate_at(line_records& r, std::uint64_t offset);

void add_near_miss(line_records& r, const near_miss& m, std::string_view line, std::int64_t number,
                   std::uint64_t offset);
