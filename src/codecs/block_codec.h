// What compresses one block into a whole member or frame of its format, so
// that blocks compress on every core at once and their members, one after
// another, read back as one stream (gzip -d, zstd -d, lz4 -d). One per
// thread.
#pragma once

#include <cstddef>
#include <memory>

#include "codecs/format.h"
#include "streams/stream.h"

struct block_codec {
  virtual ~block_codec() = default;
  // The most a block of n bytes may take.
  virtual std::size_t bound(std::size_t n) const = 0;
  // The memory it works in to compress a block of n bytes, besides the
  // block and its output: what bounds how many compress at once.
  virtual std::size_t working_memory(std::size_t n) const = 0;
  // Compresses in[0, n) into out, which holds bound(n) bytes; the size
  // written, or 0 with `error` set.
  virtual std::size_t compress(const char* in, std::size_t n, char* out, fault& error) = 0;
};

// The codec of a written format at a level, as its row makes it; nullptr
// where it cannot be set up (no memory) or the format is not written.
std::unique_ptr<block_codec> make_block_codec(compression format, int level);
