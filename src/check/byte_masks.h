// A block of 64 bytes of the backup as bit masks: bit i of a mask is set
// where byte i is one asked for. The lexer asks for the few bytes that
// matter in its state and passes over the rest of the block without looking
// at it. Three forms: AVX2, where the processor has it (the lexer's loop is
// compiled once for each form, and the form chosen when the run starts);
// SSE2, which every x86-64 processor has; and eight bytes at a time in
// 64-bit words elsewhere, or where the build asks for it
// (SQLMEND_PORTABLE_SCAN).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t mask_block = 64;

// The bits below n, for n up to 64, without a branch.
inline constexpr std::uint64_t bits_below(unsigned n) {
  return ((std::uint64_t{1} << (n & 63)) - 1) | (std::uint64_t{0} - (n >> 6));
}

// The bytes that matter in code besides quotes and line feeds: a name's
// quote, $, the first byte of -- and of /*, a psql command's backslash, and
// the ; that ends a statement.
inline constexpr char code_bytes[] = {'"', '$', '-', '/', '\\', ';'};

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(SQLMEND_PORTABLE_SCAN)
#define SQLMEND_MASKS_X86 1
#include <immintrin.h>

struct sse2_bytes {
  __m128i v[4];

  static std::uint64_t low(unsigned n) { return bits_below(n); }
  // Each bit set where an odd number of the bits at or below it are.
  static std::uint64_t prefix_xor(std::uint64_t m) {
    for (unsigned k = 1; k < 64; k *= 2) m ^= m << k;
    return m;
  }

  explicit sse2_bytes(const char* p) {
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  }
  std::uint64_t eq(char c) const {
    const __m128i wanted = _mm_set1_epi8(c);
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k)
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], wanted))))
           << (16 * k);
    return m;
  }
  // The bytes equal to any of `set`, compared together before their bits
  // are gathered.
  template <std::size_t n>
  std::uint64_t eq_any(const std::array<char, n>& set) const {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i hits = _mm_setzero_si128();
      for (char c : set) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v[k], _mm_set1_epi8(c)));
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * k);
    }
    return m;
  }
  std::uint64_t code() const {
    std::uint64_t m = 0;
    for (char c : code_bytes) m |= eq(c);
    return m;
  }
  // Whether any byte is one that matters in code: a code byte, a quote or
  // a line feed.
  bool any_in_code() const { return (code() | eq('\'') | eq('\n')) != 0; }
  bool any(char a, char b) const { return (eq(a) | eq(b)) != 0; }
  // The bytes of 0x80 and above.
  std::uint64_t high() const {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v[k]))) << (16 * k);
    return m;
  }
  // The letters (ASCII, either case) and the &: what may stand before a
  // string's quote as its prefix.
  std::uint64_t prefixes() const {
    const __m128i case_bit = _mm_set1_epi8(0x20), before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i folded = _mm_or_si128(v[k], case_bit);
      const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, before_a), _mm_cmpgt_epi8(after_z, folded));
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(letter))) << (16 * k);
    }
    return m | eq('&');
  }
};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SQLMEND_MASKS_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,lzcnt,pclmul")
struct avx2_bytes {
  __m256i v[2];

  static std::uint64_t low(unsigned n) { return _bzhi_u64(~std::uint64_t{0}, n); }
  // Each bit set where an odd number of the bits at or below it are: the
  // product, without carries, by a word of ones.
  static std::uint64_t prefix_xor(std::uint64_t m) {
    const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(m)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }

  explicit avx2_bytes(const char* p) {
    v[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    v[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  }
  static std::uint64_t joined(__m256i low, __m256i high) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
  }
  std::uint64_t eq(char c) const {
    const __m256i wanted = _mm256_set1_epi8(c);
    return joined(_mm256_cmpeq_epi8(v[0], wanted), _mm256_cmpeq_epi8(v[1], wanted));
  }
  template <std::size_t n>
  std::uint64_t eq_any(const std::array<char, n>& set) const {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (char c : set) {
      const __m256i wanted = _mm256_set1_epi8(c);
      low = _mm256_or_si256(low, _mm256_cmpeq_epi8(v[0], wanted));
      high = _mm256_or_si256(high, _mm256_cmpeq_epi8(v[1], wanted));
    }
    return joined(low, high);
  }
  // The bytes by their two halves, looked up in two tables: a byte is one
  // asked for where both give it a common bit among `bits`. Bit 1 stands
  // for the high half 2 (" $ - /), 2 for 5 (\\), 4 for 3 (;), 8 for 0
  // (the line feed), 16 for the quote (also a high half 2), so that no
  // other byte has one.
  __m256i classes(int k) const {
    const __m256i low_table = _mm256_setr_epi8(0, 0, 1, 0, 1, 0, 0, 16, 0, 0, 8, 4, 2, 1, 0, 1,  //
                                               0, 0, 1, 0, 1, 0, 0, 16, 0, 0, 8, 4, 2, 1, 0, 1);
    const __m256i high_table = _mm256_setr_epi8(8, 0, 17, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                8, 0, 17, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(v[k], nibble));
    __m256i high = _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(v[k], 4), nibble));
    return _mm256_and_si256(low, high);
  }
  std::uint64_t code() const {
    const __m256i bits = _mm256_set1_epi8(7), zero = _mm256_setzero_si256();
    return ~joined(_mm256_cmpeq_epi8(_mm256_and_si256(classes(0), bits), zero),
                   _mm256_cmpeq_epi8(_mm256_and_si256(classes(1), bits), zero));
  }
  bool any_in_code() const { return !_mm256_testz_si256(_mm256_or_si256(classes(0), classes(1)), _mm256_set1_epi8(-1)); }
  // The bytes of 0x80 and above.
  std::uint64_t high() const { return joined(v[0], v[1]); }
  // The letters (ASCII, either case) and the &: what may stand before a
  // string's quote as its prefix.
  std::uint64_t prefixes() const {
    const __m256i case_bit = _mm256_set1_epi8(0x20), before_a = _mm256_set1_epi8('a' - 1),
                  after_z = _mm256_set1_epi8('z' + 1);
    __m256i letter[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i folded = _mm256_or_si256(v[k], case_bit);
      letter[k] = _mm256_and_si256(_mm256_cmpgt_epi8(folded, before_a), _mm256_cmpgt_epi8(after_z, folded));
    }
    return joined(letter[0], letter[1]) | eq('&');
  }
  bool any(char a, char b) const {
    const __m256i x = _mm256_set1_epi8(a), y = _mm256_set1_epi8(b);
    __m256i hits = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v[0], x), _mm256_cmpeq_epi8(v[1], x)),
                                   _mm256_or_si256(_mm256_cmpeq_epi8(v[0], y), _mm256_cmpeq_epi8(v[1], y)));
    return !_mm256_testz_si256(hits, hits);
  }
};
#pragma GCC pop_options
#endif

#else
struct portable_bytes {
  std::uint64_t w[8];

  static std::uint64_t low(unsigned n) { return bits_below(n); }
  // Each bit set where an odd number of the bits at or below it are.
  static std::uint64_t prefix_xor(std::uint64_t m) {
    for (unsigned k = 1; k < 64; k *= 2) m ^= m << k;
    return m;
  }

  explicit portable_bytes(const char* p) {
    for (int k = 0; k < 8; ++k) {
      std::memcpy(&w[k], p + 8 * k, 8);
      if constexpr (std::endian::native == std::endian::big) w[k] = swapped(w[k]);
    }
  }
  static constexpr std::uint64_t swapped(std::uint64_t x) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i, x >>= 8) r = r << 8 | (x & 0xFF);
    return r;
  }
  // 0x80 in each byte of x that is zero, exactly (no borrow runs on).
  static std::uint64_t zero_bytes(std::uint64_t x) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & low7) + low7) | x | low7);
  }
  std::uint64_t eq(char c) const {
    const std::uint64_t wanted = 0x0101010101010101ull * static_cast<unsigned char>(c);
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) {
      // The high bits of the eight bytes gathered into one byte.
      std::uint64_t bits = (zero_bytes(w[k] ^ wanted) >> 7) * 0x0102040810204080ull >> 56;
      m |= bits << (8 * k);
    }
    return m;
  }
  template <std::size_t n>
  std::uint64_t eq_any(const std::array<char, n>& set) const {
    std::uint64_t m = 0;
    for (char c : set) m |= eq(c);
    return m;
  }
  std::uint64_t code() const {
    std::uint64_t m = 0;
    for (char c : code_bytes) m |= eq(c);
    return m;
  }
  bool any_in_code() const { return (code() | eq('\'') | eq('\n')) != 0; }
  bool any(char a, char b) const { return (eq(a) | eq(b)) != 0; }
  // The bytes of 0x80 and above.
  std::uint64_t high() const {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k)
      m |= ((w[k] & 0x8080808080808080ull) >> 7) * 0x0102040810204080ull >> 56 << (8 * k);
    return m;
  }
  // The letters (ASCII, either case) and the &: what may stand before a
  // string's quote as its prefix.
  std::uint64_t prefixes() const {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) {
      const unsigned c = static_cast<unsigned>(w[k / 8] >> (8 * (k % 8)) & 0xFF);
      if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '&') m |= std::uint64_t{1} << k;
    }
    return m;
  }
};
#endif
