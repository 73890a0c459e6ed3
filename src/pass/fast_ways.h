// The fast ways of the pass: runs of ordinary chunks (none a trigger line or
// a patched mark, see stops_fast_ways) taken in bulk while the pass is
// copying. Each stops before any chunk it does not take,
// which the general loop of the pass then handles; so each leaves the reader,
// the counter and standard output exactly as the general loop would have.
#pragma once

#include "pass/chunk_reader.h"
#include "pass/trace_line.h"
#include "streams/console.h"

// Lines they stop at besides, where a current pg_dump's backup is patched
// (current_dump.h): lines that may be qualified trigger lines, and the line
// "--" that may begin the end of a database's dump.
struct extra_stops {
  bool type_lines = false;
  bool dump_end = false;
};

// Both count the lines they end in `lines`.

// Chunks that each print a trace line.
// Stops at a chunk not wholly buffered, a chunk it does not take, or a
// console buffer too full for another line.
void take_traced_chunks(chunk_reader& in, console& con, pass_counter& count, std::int64_t& lines,
                        extra_stops also = {});

// Chunks that print nothing (the console is the null device, or no trace is
// wanted): only counted, a whole line at a time. Stops before the last chunk
// of a line when it does not take it, and before the part of a line beyond
// the buffer that is shorter than a chunk.
void take_untraced_lines(chunk_reader& in, pass_counter& count, std::int64_t& lines, extra_stops also = {});
