// gzip members with libdeflate, which compresses a whole block at about
// twice zlib's speed at the same level (bench/codec_choice.cpp).
#include <libdeflate.h>

#include <new>

#include "codecs/block_codec.h"
#include "codecs/codec_error.h"

namespace {

struct gzip_block_codec : block_codec {
  libdeflate_compressor* compressor;

  int level;

  explicit gzip_block_codec(int l) : compressor(libdeflate_alloc_compressor(l)), level(l) {}
  ~gzip_block_codec() override { libdeflate_free_compressor(compressor); }

  std::size_t bound(std::size_t n) const override { return libdeflate_gzip_compress_bound(compressor, n); }

  // libdeflate allocates its compressor whole and does not tell its size:
  // 0.2 MiB at level 1, 0.65 MiB at 2 to 9, 8.6 MiB at 10 to 12 (1.14,
  // measured), whatever the block.
  std::size_t working_memory(std::size_t) const override { return level <= 9 ? 1 << 20 : 10 << 20; }

  std::size_t compress(const char* in, std::size_t n, char* out, fault& error) override {
    std::size_t size = libdeflate_gzip_compress(compressor, in, n, out, bound(n));
    if (size == 0) error = codec_error(compression::gzip, codec_failure::compression);
    return size;
  }
};

}  // namespace

std::unique_ptr<block_codec> make_gzip_block_codec(int level) {
  auto c = std::unique_ptr<gzip_block_codec>(new (std::nothrow) gzip_block_codec(level));
  if (c == nullptr || c->compressor == nullptr) return nullptr;
  return c;
}
