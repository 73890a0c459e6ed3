// gzip with ISA-L's inflate, which decodes two to three times as fast as
// zlib on x86-64 and aarch64 (bench/codec_choice.cpp measures both).
#include <isa-l/igzip_lib.h>

#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"

namespace {

gzip_fault fault_of(int rc) {
  switch (rc) {
    case ISAL_INVALID_WRAPPER:
      return gzip_fault::not_gzip;
    case ISAL_UNSUPPORTED_METHOD:
      return gzip_fault::unsupported_method;
    case ISAL_INVALID_BLOCK:
      return gzip_fault::invalid_block;
    case ISAL_INVALID_SYMBOL:
      return gzip_fault::invalid_code;
    case ISAL_INVALID_LOOKBACK:
      return gzip_fault::invalid_distance;
    case ISAL_INCORRECT_CHECKSUM:
      return gzip_fault::checksum_mismatch;
    default:
      return gzip_fault::unknown;
  }
}

struct isal_gzip_decoder : frame_decoder {
  inflate_state state;

  isal_gzip_decoder() { next_frame(); }

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    state.next_in = const_cast<unsigned char*>(in);
    state.avail_in = static_cast<std::uint32_t>(in_size);
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(out_size);
    int rc = isal_inflate(&state);
    decode_step step{in_size - state.avail_in, out_size - state.avail_out, false, 0};
    if (rc < 0) {
      step.error = codec_error(codec_failure::corrupt_gzip, static_cast<int>(fault_of(rc)));
      return step;
    }
    // The member's trailer read and checked.
    step.frame_ended = state.block_state == ISAL_BLOCK_FINISH;
    return step;
  }

  void next_frame() override {
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP;  // the header and trailer read, the CRC-32 and length checked
  }

  os_error truncated() const override { return codec_error(codec_failure::truncated_gzip); }
};

}  // namespace

std::unique_ptr<frame_decoder> make_gzip_decoder() {
  return std::unique_ptr<frame_decoder>(new (std::nothrow) isal_gzip_decoder);
}
