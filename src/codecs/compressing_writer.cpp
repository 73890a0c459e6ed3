#include "codecs/compressing_writer.h"

#include <new>

#include "codecs/block_compressor.h"
#include "codecs/zstd_writer.h"

namespace {

// A block is compressed on its own: big enough that the lost context at its
// start (32 KiB for gzip, 64 KiB for lz4) costs next to nothing.
constexpr std::size_t block_size = 1 << 20;

}  // namespace

bool compressing_writer::start(compression c, int level, unsigned threads, writable_file& below) {
  if (threads == 0) threads = 1;
  if (c == compression::zstd) {
    auto z = std::unique_ptr<zstd_writer>(new (std::nothrow) zstd_writer);
    if (z == nullptr || !z->start(below, level, threads)) return false;
    stage = std::move(z);
    return true;
  }
  auto blocks = std::unique_ptr<block_compressor>(new (std::nothrow) block_compressor);
  if (blocks == nullptr) return false;
  bool started =
      c == compression::gzip
          ? blocks->start(below, block_size, threads, [level] { return make_gzip_block_codec(level); })
          : blocks->start(below, block_size, threads, [level] { return make_lz4_block_codec(level); });
  if (!started) return false;
  stage = std::move(blocks);
  return true;
}
