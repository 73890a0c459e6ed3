// Where chunks end, defined once for every reader of the backup: a chunk ends
// after the first line feed, after chunk_limit bytes, or at the end of input,
// whichever comes first. Zero bytes are ordinary data, but a chunk is shown
// only up to its first one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::size_t chunk_limit = 44;

// A chunk is found by looking at a fixed window of bytes past its start; a
// buffer keeps this many readable bytes after any chunk in it.
inline constexpr std::size_t chunk_window = 48;
static_assert(chunk_window >= chunk_limit && chunk_window <= 64, "the window's marks fit one 64-bit word");

struct chunk {
  const char* data;
  std::size_t size;       // 0: no chunk
  std::size_t text_size;  // bytes before the first zero byte, at most size
};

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

inline std::uint64_t low_bits(std::size_t n) { return (std::uint64_t{1} << n) - 1; }

inline std::size_t first_bit(std::uint64_t m) { return static_cast<std::size_t>(std::countr_zero(m)); }

// The chunk of n bytes at p, whose zero bytes are marked in `zeros`.
inline chunk make_chunk(const char* p, std::size_t n, std::uint64_t zeros) {
  zeros &= low_bits(n);
  return {p, n, zeros != 0 ? first_bit(zeros) : n};
}

// The chunk that starts at p, where `avail` bytes are known; p[0, chunk_window)
// must be readable. When the input ends after those bytes (`at_end`), what is
// there is the last chunk; otherwise a chunk that may go on past them is not
// known yet, and the result has size 0.
inline chunk chunk_at(const char* p, std::size_t avail, bool at_end = false) {
  window_marks m = scan_window(p);
  std::uint64_t lf = m.line_feeds & low_bits(avail < chunk_limit ? avail : chunk_limit);
  std::size_t n;
  if (lf != 0)
    n = first_bit(lf) + 1;
  else if (avail >= chunk_limit)
    n = chunk_limit;
  else if (at_end)
    n = avail;
  else
    return {p, 0, 0};
  return make_chunk(p, n, m.zeros);
}

// The same rule for a whole line of `length` bytes, its line feed included:
// all its chunks are chunk_limit bytes long but the last.
struct line_chunks {
  std::size_t count;
  std::size_t last_size;
};

constexpr line_chunks chunks_of_line(std::size_t length) {
  std::size_t count = (length + chunk_limit - 1) / chunk_limit;
  return {count, length - (count - 1) * chunk_limit};
}
