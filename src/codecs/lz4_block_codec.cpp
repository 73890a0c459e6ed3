// lz4 frames with liblz4, each with its content checksum as `lz4` writes it.
#include <lz4.h>
#include <lz4frame.h>
#include <lz4hc.h>

#include <new>

#include "codecs/block_codec.h"
#include "codecs/codec_error.h"

namespace {

struct lz4_block_codec : block_codec {
  LZ4F_preferences_t preferences{};

  explicit lz4_block_codec(int level) {
    preferences.compressionLevel = level;
    preferences.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    preferences.frameInfo.blockMode = LZ4F_blockLinked;
  }

  std::size_t bound(std::size_t n) const override { return LZ4F_compressFrameBound(n, &preferences); }

  // A frame takes the state of its level (the fast one on the stack) and a
  // buffer of the last linked block, whatever the size of the frame.
  std::size_t working_memory(std::size_t) const override {
    int state = preferences.compressionLevel >= LZ4HC_CLEVEL_MIN ? LZ4_sizeofStateHC() : LZ4_sizeofState();
    return static_cast<std::size_t>(state) + 64 * 1024;
  }

  std::size_t compress(const char* in, std::size_t n, char* out, fault& error) override {
    std::size_t size = LZ4F_compressFrame(out, bound(n), in, n, &preferences);
    if (!LZ4F_isError(size)) return size;
    // lz4's codes are the negated sizes; the fault keeps them positive.
    error = codec_error(compression::lz4, codec_failure::compression,
                        -static_cast<int>(static_cast<std::ptrdiff_t>(size)));
    return 0;
  }
};

}  // namespace

std::unique_ptr<block_codec> make_lz4_block_codec(int level) {
  return std::unique_ptr<block_codec>(new (std::nothrow) lz4_block_codec(level));
}
