// Buffered input that hands out the backup in chunks (see chunk.h), and keeps
// the chunks marked for copying until they go to the new file in one piece.
// Chunks handed out point into the buffer, so the reader writes the marked
// ones out itself before a read moves the buffered bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pass/chunk.h"
#include "streams/buffered_writer.h"
#include "streams/stream.h"

struct chunk_reader {
  sequential_file* file = nullptr;
  char* buf = nullptr;             // chunk_reader_storage(capacity) bytes, not owned
  std::size_t capacity = 0;        // bytes asked of the file per read
  std::size_t pos = 0;             // next byte to hand out
  std::size_t end = 0;             // one past the last buffered byte
  chunk last{};                    // the chunk delivered last, still readable
  char last_copy[chunk_window]{};  // where `last` lives once the buffer moves
  bool eof = false;                // a read has met the end of input
  bool error = false;              // a read has failed
  fault cause;                     // why it failed
  std::uint64_t read_total = 0;    // bytes read from the file so far
  // Chunks marked for copying and not yet written: consecutive chunks lie
  // side by side in the buffer and are written as one piece.
  buffered_writer* copy_to = nullptr;
  const char* copy_begin = nullptr;
  const char* copy_end = nullptr;
};

// Reads land at this offset of the storage, with the partial chunk carried
// over from the previous read just in front: the kernel copies data fastest
// when source and destination are aligned alike, and file reads start at
// multiples of the capacity.
inline constexpr std::size_t read_offset = 64;
static_assert(read_offset >= chunk_limit, "the carried bytes fit in front of a read");

// Storage for a reader that asks the file for `capacity` bytes at a time: room
// in front for the carried bytes, room behind for short reads that add to
// them, and for the window of the last chunk.
constexpr std::size_t chunk_reader_storage(std::size_t capacity) {
  return read_offset + capacity + chunk_limit + chunk_window;
}

void init_chunk_reader(chunk_reader& r, sequential_file& file, char* storage, std::size_t capacity,
                       buffered_writer& copy_to);

// The bytes buffered and not yet handed out. chunk_window bytes past any of
// them are readable, so chunk_at() can look for chunks in them.
inline std::span<const char> buffered(const chunk_reader& r) { return {r.buf + r.pos, r.end - r.pos}; }

// How many bytes of the input were handed out: where the next chunk starts.
inline std::uint64_t handed_out(const chunk_reader& r) { return r.read_total - (r.end - r.pos); }

// The caller took the next n buffered bytes as whole chunks, `last` the last of them.
inline void advance(chunk_reader& r, std::size_t n, chunk last) {
  r.pos += n;
  r.last = last;
}

// Writes the chunks marked for copying to the new file.
inline void write_copies(chunk_reader& r) {
  if (r.copy_end != r.copy_begin)
    write_bytes(*r.copy_to, r.copy_begin, static_cast<std::size_t>(r.copy_end - r.copy_begin));
  r.copy_begin = r.copy_end = nullptr;
}

// Marks bytes just handed out (a chunk, or a run of them) for copying.
inline void copy_chunk(chunk_reader& r, const char* data, std::size_t n) {
  if (data != r.copy_end) {
    write_copies(r);
    r.copy_begin = data;
  }
  r.copy_end = data + n;
}

// The next chunk if the buffer holds a whole one, else size 0; never reads
// from the file, so earlier chunks stay valid and contiguous.
inline chunk next_buffered_chunk(chunk_reader& r) {
  std::span<const char> have = buffered(r);
  chunk c = chunk_at(have.data(), have.size());
  // Returned from the local, not from r.last: reading back a struct just
  // stored field by field stalls the processor.
  if (c.size != 0) advance(r, c.size, c);
  return c;
}

// Reads from the file; called only when no whole chunk is buffered, so the end
// of input is met exactly when a chunk needs bytes that are not there. A read
// that fails sets `error` and delivers the bytes of the chunk that had
// arrived, if any. Writes the marked copies first, as it moves the buffered
// bytes: chunks handed out before are no longer valid, but `last`.
chunk refill_and_read_chunk(chunk_reader& r);

inline chunk read_chunk(chunk_reader& r) {
  chunk c = next_buffered_chunk(r);
  return c.size != 0 ? c : refill_and_read_chunk(r);
}
