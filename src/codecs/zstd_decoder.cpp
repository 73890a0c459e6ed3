#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"

namespace {

// What `zstd -d` takes by default: windows up to 128 MiB. A frame that asks
// for more is refused before anything is allocated for it.
constexpr int window_log_max = 27;

struct zstd_frame_decoder : frame_decoder {
  ZSTD_DCtx* context = ZSTD_createDCtx();

  zstd_frame_decoder() {
    if (context != nullptr) ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, window_log_max);
  }
  ~zstd_frame_decoder() override { ZSTD_freeDCtx(context); }

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    std::size_t rc = ZSTD_decompressStream(context, &output, &input);
    decode_step step{input.pos, output.pos, false, {}};
    if (ZSTD_isError(rc)) {
      ZSTD_ErrorCode code = ZSTD_getErrorCode(rc);
      step.error = code == ZSTD_error_frameParameter_windowTooLarge
                       ? codec_error(compression::zstd, codec_failure::too_large)
                       : codec_error(compression::zstd, codec_failure::corrupt, code);
      return step;
    }
    // 0: a frame (or a skippable frame) is decoded and flushed whole; the
    // context starts the next one on its own.
    step.frame_ended = rc == 0;
    return step;
  }

  void next_frame() override {}

  fault truncated() const override { return codec_error(compression::zstd, codec_failure::truncated); }
};

}  // namespace

std::unique_ptr<frame_decoder> make_zstd_decoder(thread_starter) {
  auto d = std::unique_ptr<zstd_frame_decoder>(new (std::nothrow) zstd_frame_decoder);
  if (d == nullptr || d->context == nullptr) return nullptr;
  return d;
}

std::string zstd_fault_words(int code) { return ZSTD_getErrorString(static_cast<ZSTD_ErrorCode>(code)); }
