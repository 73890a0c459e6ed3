// Buffered input that hands out the backup in chunks: a chunk ends after the
// first line feed, after chunk_limit bytes, or at the end of input, whichever
// comes first. Zero bytes are ordinary data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::size_t chunk_limit = 44;

// A chunk is found by looking at a fixed window of bytes past its start; the
// buffers keep this many readable bytes after any chunk.
inline constexpr std::size_t chunk_window = 48;

struct chunk {
  const char* data;
  std::size_t size;       // 0: the read delivered nothing
  std::size_t text_size;  // bytes before the first zero byte, at most size
};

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

void init_chunk_reader(chunk_reader& r, sequential_file& file, char* storage, std::size_t capacity);

// Where the line feeds and zero bytes are among p[0, chunk_window), which
// must be readable: bit i is set when p[i] is one.
struct window_marks {
  std::uint64_t line_feeds;
  std::uint64_t zeros;
};

inline window_marks scan_window(const char* p) {
  window_marks m{0, 0};
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < chunk_window; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    m.line_feeds |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << i;
    m.zeros |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
               << i;
  }
#else
  for (std::size_t i = 0; i < chunk_window; ++i) {
    m.line_feeds |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    m.zeros |= static_cast<std::uint64_t>(p[i] == '\0') << i;
  }
#endif
  return m;
}

inline std::size_t first_bit(std::uint64_t m) { return static_cast<std::size_t>(__builtin_ctzll(m)); }

inline std::uint64_t low_bits(std::size_t n) { return (std::uint64_t{1} << n) - 1; }

inline chunk make_chunk(const char* data, std::size_t n, std::uint64_t zeros) {
  zeros &= low_bits(n);
  return {data, n, zeros != 0 ? first_bit(zeros) : n};
}

// Reads from the file; called only when no whole chunk is buffered, so the end
// of input is met exactly when a chunk needs bytes that are not there. A read
// that fails delivers nothing, even if part of a chunk had arrived. Moves the
// buffered bytes: chunks handed out before are no longer valid, but `last`.
chunk refill_and_read_chunk(chunk_reader& r);

// The next chunk if the buffer holds a whole one, else an empty chunk; never
// reads from the file, so earlier chunks stay valid and contiguous.
inline chunk next_buffered_chunk(chunk_reader& r) {
  std::size_t avail = r.end - r.pos;
  std::size_t in_reach = avail < chunk_limit ? avail : chunk_limit;
  window_marks m = scan_window(r.buf + r.pos);
  std::uint64_t lf = m.line_feeds & low_bits(in_reach);
  std::size_t n;
  if (lf != 0)
    n = first_bit(lf) + 1;
  else if (avail >= chunk_limit)
    n = chunk_limit;
  else
    return {nullptr, 0, 0};
  // Returned from the local, not from r.last: reading back a struct just
  // stored field by field stalls the processor.
  chunk c = make_chunk(r.buf + r.pos, n, m.zeros);
  r.last = c;
  r.pos += n;
  return c;
}

inline chunk read_chunk(chunk_reader& r) {
  chunk c = next_buffered_chunk(r);
  return c.size != 0 ? c : refill_and_read_chunk(r);
}
