#include <lz4frame.h>

#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"

namespace {

struct lz4_frame_decoder : frame_decoder {
  LZ4F_dctx* context = nullptr;

  lz4_frame_decoder() {
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION))) context = nullptr;
  }
  ~lz4_frame_decoder() override { LZ4F_freeDecompressionContext(context); }

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    std::size_t used = in_size, written = out_size;
    std::size_t rc = LZ4F_decompress(context, out, &written, in, &used, nullptr);
    decode_step step{used, written, false, {}};
    if (LZ4F_isError(rc)) {
      step.error = codec_error(compression::lz4, codec_failure::corrupt,
                               -static_cast<int>(static_cast<std::ptrdiff_t>(rc)));
      return step;
    }
    // 0: the frame is decoded whole, its checksum checked; the context
    // starts the next one on its own.
    step.frame_ended = rc == 0;
    return step;
  }

  void next_frame() override {}

  fault truncated() const override { return codec_error(compression::lz4, codec_failure::truncated); }
};

}  // namespace

std::unique_ptr<frame_decoder> make_lz4_decoder(thread_starter) {
  auto d = std::unique_ptr<lz4_frame_decoder>(new (std::nothrow) lz4_frame_decoder);
  if (d == nullptr || d->context == nullptr) return nullptr;
  return d;
}

// The frame library's codes are negative size_t values; faults carry them negated.
std::string lz4_fault_words(int code) { return LZ4F_getErrorName(static_cast<LZ4F_errorCode_t>(-code)); }
