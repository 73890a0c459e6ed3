#include "codecs/bzip2_block_finder.h"

#include <array>

namespace {

constexpr std::uint64_t magic_mask = (std::uint64_t{1} << 48) - 1;

// A magic that ends in the newest byte, at any of its eight bits, covers the
// byte before it whole: the bytes that byte can be, for either magic. Most
// bytes are none of them, and are passed over with one look.
constexpr std::array<bool, 256> second_bytes = [] {
  std::array<bool, 256> can{};
  for (std::uint64_t magic : {bzip2_block_magic, bzip2_end_magic})
    for (int k = 0; k < 8; ++k) can[(magic << k >> 8) & 0xff] = true;
  return can;
}();

}  // namespace

std::size_t bzip2_block_finder::scan(const unsigned char* in, std::size_t n, std::optional<bzip2_magic_hit>& hit) {
  hit.reset();
  for (std::size_t i = 0; i < n; ++i) {
    window = window << 8 | in[i];
    seen += 8;
    if (!second_bytes[window >> 8 & 0xff]) continue;
    // The magic that starts first, of those ending in this byte.
    for (int k = 7; k >= 0; --k) {
      const std::uint64_t bits = window >> k & magic_mask;
      if (bits != bzip2_block_magic && bits != bzip2_end_magic) continue;
      if (seen < std::uint64_t(k) + 48) continue;
      const std::uint64_t at = seen - k - 48;
      if (at < earliest) continue;
      hit = bzip2_magic_hit{bits == bzip2_end_magic, at};
      return i + 1;
    }
  }
  return n;
}
