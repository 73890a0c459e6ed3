#include "codecs/compressing_writer.h"

#include <new>

#include "codecs/block_compressor.h"

namespace {

// A block is compressed on its own: big enough that the lost context at its
// start (32 KiB for gzip, 64 KiB for lz4, the window for zstd) costs next
// to nothing.
constexpr std::size_t block_size = 1 << 20;

}  // namespace

bool compressing_writer::start(compression c, int level, unsigned threads, writable_file& below) {
  auto blocks = std::unique_ptr<block_compressor>(new (std::nothrow) block_compressor);
  if (blocks == nullptr) return false;
  auto codec = [c, level] {
    return c == compression::gzip   ? make_gzip_block_codec(level)
           : c == compression::zstd ? make_zstd_block_codec(level)
                                    : make_lz4_block_codec(level);
  };
  if (!blocks->start(below, block_size, threads == 0 ? 1 : threads, codec)) return false;
  stage = std::move(blocks);
  return true;
}
