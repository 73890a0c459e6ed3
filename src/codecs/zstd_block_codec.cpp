// zstd frames with libzstd, each with its checksum as `zstd` writes it.
// Frames of a block each, on every core, as `pzstd` writes them: Debian's
// static libzstd has no worker threads of its own, and frames of 1 MiB come
// out no larger than one frame of the whole.
#define ZSTD_STATIC_LINKING_ONLY  // the estimate of a context's size
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "codecs/block_codec.h"
#include "codecs/codec_error.h"

namespace {

struct zstd_block_codec : block_codec {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  int level;

  explicit zstd_block_codec(int l) : level(l) {
    if (context == nullptr) return;
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  }
  ~zstd_block_codec() override { ZSTD_freeCCtx(context); }

  std::size_t bound(std::size_t n) const override { return ZSTD_compressBound(n); }

  // The context grows to what the level needs for a frame of n bytes: 1.3
  // MiB at -3, 18 MiB at -19 for a block of 1 MiB (the window, hash and
  // chain tables shrink to fit the frame).
  std::size_t working_memory(std::size_t n) const override {
    return ZSTD_estimateCCtxSize_usingCParams(ZSTD_getCParams(level, n, 0));
  }

  std::size_t compress(const char* in, std::size_t n, char* out, fault& error) override {
    std::size_t size = ZSTD_compress2(context, out, bound(n), in, n);
    if (!ZSTD_isError(size)) return size;
    error = codec_error(compression::zstd, codec_failure::compression, ZSTD_getErrorCode(size));
    return 0;
  }
};

}  // namespace

std::unique_ptr<block_codec> make_zstd_block_codec(int level) {
  auto c = std::unique_ptr<zstd_block_codec>(new (std::nothrow) zstd_block_codec(level));
  if (c == nullptr || c->context == nullptr) return nullptr;
  return c;
}
