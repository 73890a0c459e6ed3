// Where a bzip2 stream's blocks start. A stream is "BZh" and a level digit,
// then blocks, each from a 48-bit magic at any bit (blocks are not
// aligned to bytes), then the magic of the stream's end and the stream's
// combined CRC. Either magic can also turn up by chance inside compressed
// data: whoever cuts the stream where one is found must find out whether
// the block before it ends there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr std::uint64_t bzip2_block_magic = 0x314159265359;
inline constexpr std::uint64_t bzip2_end_magic = 0x177245385090;

struct bzip2_magic_hit {
  bool end;          // the magic of a stream's end, else a block's
  std::uint64_t at;  // the bit it starts at, counted from the first bit the finder saw
};

struct bzip2_block_finder {
  std::uint64_t window = 0;    // the last 64 bits seen, the newest lowest
  std::uint64_t seen = 0;      // bits seen
  std::uint64_t earliest = 0;  // a magic that starts before this bit overlaps one taken, and is not taken

  // Takes bytes of in[0, n) up to and including the first in which a magic
  // ends that starts at `earliest` or later, and says where it starts;
  // returns the bytes taken, all of them where no magic ends in them.
  std::size_t scan(const unsigned char* in, std::size_t n, std::optional<bzip2_magic_hit>& hit);
};
