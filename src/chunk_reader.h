// Buffered input that hands out the backup in chunks: a chunk ends after the
// first line feed, after chunk_limit bytes, or at the end of input, whichever
// comes first. Zero bytes are ordinary data.
#pragma once

#include <cstddef>
#include <cstring>

#include "stream.h"

inline constexpr std::size_t chunk_limit = 44;

struct chunk {
  const char* data;
  std::size_t size;  // 0: the read delivered nothing
};

struct chunk_reader {
  sequential_file* file = nullptr;
  char* buf = nullptr;       // chunk_reader_storage(capacity) bytes, not owned
  std::size_t capacity = 0;  // bytes asked of the file per read
  std::size_t pos = 0;       // next byte to hand out
  std::size_t end = 0;       // one past the last buffered byte
  std::size_t line_end = 0;  // first line feed in [pos, end), or end if none;
                             // stale (to be searched again) while below pos
  chunk last{};              // the chunk delivered last, still readable
  char last_copy[chunk_limit]{};  // where `last` lives once the buffer moves
  bool eof = false;               // a read has met the end of input
  bool error = false;             // a read has failed
};

// Storage for a reader that asks the file for `capacity` bytes at a time: a
// partial chunk carried over from the previous read sits in front of them.
constexpr std::size_t chunk_reader_storage(std::size_t capacity) {
  return capacity + chunk_limit;
}

void init_chunk_reader(chunk_reader& r, sequential_file& file, char* storage,
                       std::size_t capacity);

// Reads from the file; called only when no whole chunk is buffered, so the end
// of input is met exactly when a chunk needs bytes that are not there. A read
// that fails delivers nothing, even if part of a chunk had arrived.
chunk refill_and_read_chunk(chunk_reader& r);

inline chunk read_chunk(chunk_reader& r) {
  if (r.line_end < r.pos) {
    const void* lf = std::memchr(r.buf + r.pos, '\n', r.end - r.pos);
    r.line_end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - r.buf) : r.end;
  }
  std::size_t before_lf = r.line_end - r.pos;
  std::size_t n;
  if (before_lf >= chunk_limit)
    n = chunk_limit;
  else if (r.line_end < r.end)
    n = before_lf + 1;
  else
    return refill_and_read_chunk(r);
  r.last = {r.buf + r.pos, n};
  r.pos += n;
  return r.last;
}
