// Where chunks end, defined once for every reader of the backup: a chunk ends
// after the first line feed, after chunk_limit bytes, or at the end of input,
// whichever comes first. Zero bytes are ordinary data, but a chunk is shown
// only up to its first one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// SSE2 where the processor has it; elsewhere, or when the build asks for it
// (SQLMEND_PORTABLE_SCAN, so that it is tested on any machine), eight bytes
// at a time in a 64-bit word.
#if defined(__SSE2__) && !defined(SQLMEND_PORTABLE_SCAN)
#define SQLMEND_SCAN_SSE2 1
#include <emmintrin.h>
#else
#include <cstring>
#endif

inline constexpr std::size_t chunk_limit = 44;

// A chunk is found by looking at a fixed window of bytes past its start; a
// buffer keeps this many readable bytes after any chunk in it.
inline constexpr std::size_t chunk_window = 48;
static_assert(chunk_window >= chunk_limit && chunk_window <= 64, "the window's marks fit one 64-bit word");
static_assert(chunk_window % 16 == 0, "the window is scanned in whole vectors and words");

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

#if defined(SQLMEND_SCAN_SSE2)
inline constexpr const char* scan_form = "SSE2";

inline window_marks scan_window(const char* p) {
  window_marks m{0, 0};
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < chunk_window; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    m.line_feeds |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << i;
    m.zeros |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
               << i;
  }
  return m;
}
#else
inline constexpr const char* scan_form = "portable";

constexpr std::uint64_t byte_swap(std::uint64_t w) {
  std::uint64_t r = 0;
  for (int i = 0; i < 8; ++i, w >>= 8) r = r << 8 | (w & 0xFF);
  return r;
}

// 0x80 in the first byte of w (in memory order, see load_word) that is
// zero, and maybe in bytes after it, where the borrow of the subtraction
// runs on; nothing before it. 0 when no byte is zero.
inline std::uint64_t zero_byte_marks(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  return (w - ones) & ~w & (ones << 7);
}

// The first byte marked by zero_byte_marks(); 8 if none.
inline std::size_t first_marked_byte(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) >> 3;
}

// Eight bytes of p in memory order: byte i of p is byte i of the word.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = byte_swap(w);
  return w;
}

#endif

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
// The rule itself, given where the first line feed of the window is
// (chunk_window or more if it has none): the size of the chunk, 0 if not known yet.
inline std::size_t chunk_size(std::size_t first_line_feed, std::size_t avail, bool at_end) {
  if (first_line_feed < avail && first_line_feed < chunk_limit) return first_line_feed + 1;
  if (avail >= chunk_limit) return chunk_limit;
  return at_end ? avail : 0;
}

#if defined(SQLMEND_SCAN_SSE2)
inline chunk chunk_at(const char* p, std::size_t avail, bool at_end = false) {
  window_marks m = scan_window(p);
  std::size_t n = chunk_size(static_cast<std::size_t>(std::countr_zero(m.line_feeds)), avail, at_end);
  return make_chunk(p, n, m.zeros);
}
#else
// Eight bytes at a time in 64-bit words. Every word of the window is looked
// at, and the first line feed is picked without branches: where it is cannot
// be foreseen, and a mispredicted branch costs more than the words. Zero
// bytes are rare, so they are first only tested for.
inline chunk chunk_at(const char* p, std::size_t avail, bool at_end = false) {
  constexpr std::uint64_t line_feeds = 0x0A0A0A0A0A0A0A0Aull;
  std::uint64_t words[chunk_window / 8];
  std::uint64_t any_zero = 0;
  std::size_t lf_at = chunk_window;
  for (std::size_t k = chunk_window / 8; k-- > 0;) {  // from the last word, so the first found wins
    words[k] = load_word(p + 8 * k);
    std::size_t lf = first_marked_byte(zero_byte_marks(words[k] ^ line_feeds));
    lf_at = lf < 8 ? 8 * k + lf : lf_at;
    any_zero |= zero_byte_marks(words[k]);
  }
  std::size_t n = chunk_size(lf_at, avail, at_end);
  if (any_zero == 0) return {p, n, n};
  std::size_t zero_at = chunk_window;
  for (std::size_t k = chunk_window / 8; k-- > 0;) {
    std::size_t zero = first_marked_byte(zero_byte_marks(words[k]));
    zero_at = zero < 8 ? 8 * k + zero : zero_at;
  }
  return {p, n, zero_at < n ? zero_at : n};
}
#endif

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
