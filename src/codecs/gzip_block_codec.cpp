// gzip members with libdeflate, which compresses a whole block at about
// twice zlib's speed at the same level (bench/codec_choice.cpp).
#include <libdeflate.h>

#include <new>

#include "codecs/block_codec.h"
#include "codecs/codec_error.h"

namespace {

struct gzip_block_codec : block_codec {
  libdeflate_compressor* compressor;

  explicit gzip_block_codec(int level) : compressor(libdeflate_alloc_compressor(level)) {}
  ~gzip_block_codec() override { libdeflate_free_compressor(compressor); }

  std::size_t bound(std::size_t n) const override { return libdeflate_gzip_compress_bound(compressor, n); }

  std::size_t compress(const char* in, std::size_t n, char* out, os_error& error) override {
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
