// bzip2 with libbz2, a stream at a time: each stream ends a frame, and the
// next one starts with a new decompressor, as `bzip2 -d` reads streams one
// after another. Where there are cores for it, a stream's blocks are
// decoded on all of them instead (bzip2_parallel_decoder.cpp), and this
// plain decoder is what is left where threads cannot be had.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"
#include "codecs/thread_budget.h"

namespace {

struct bzip2_stream_decoder : frame_decoder {
  bz_stream stream{};
  bool ready = false;  // the decompressor is set up for the stream under way

  ~bzip2_stream_decoder() override {
    if (ready) BZ2_bzDecompressEnd(&stream);
  }

  // Sets the decompressor up for the next stream; its failure, if not.
  fault start() {
    stream = bz_stream{};
    int rc = BZ2_bzDecompressInit(&stream, 0, 0);
    ready = rc == BZ_OK;
    if (ready) return {};
    return codec_error(compression::bzip2,
                       rc == BZ_MEM_ERROR ? codec_failure::no_memory : codec_failure::cannot_start, rc);
  }

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    if (!ready)
      if (fault failed = start()) return {0, 0, false, std::move(failed)};
    // The library counts in unsigned int.
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_size, UINT_MAX));
    stream.next_out = reinterpret_cast<char*>(out);
    stream.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_size, UINT_MAX));
    const unsigned in_given = stream.avail_in, out_given = stream.avail_out;
    int rc = BZ2_bzDecompress(&stream);
    decode_step step{in_given - stream.avail_in, out_given - stream.avail_out, rc == BZ_STREAM_END, {}};
    if (rc == BZ_MEM_ERROR)
      step.error = codec_error(compression::bzip2, codec_failure::no_memory);
    else if (rc != BZ_OK && rc != BZ_STREAM_END)
      step.error = codec_error(compression::bzip2, codec_failure::corrupt, rc);
    return step;
  }

  void next_frame() override {
    BZ2_bzDecompressEnd(&stream);
    ready = false;
  }

  fault truncated() const override { return codec_error(compression::bzip2, codec_failure::truncated); }

  // libbz2 may have read a block whole and still hold the rest of its
  // output: that goes out before the cut is said.
  decode_step finish(unsigned char* out, std::size_t out_size) override {
    if (ready) {
      decode_step step = decode(nullptr, 0, out, out_size);
      if (step.error || step.produced > 0 || step.frame_ended) return step;
    }
    return {0, 0, false, truncated()};
  }
};

}  // namespace

std::unique_ptr<frame_decoder> make_bzip2_parallel_decoder(unsigned threads, std::size_t block_output,
                                                           thread_starter start_thread);

// The plain decoder on one thread, or where threads cannot be had; the
// blocks on every core (bzip2_parallel_decoder.cpp) on more.
std::unique_ptr<frame_decoder> make_bzip2_decoder_on(unsigned threads, std::size_t block_output,
                                                     thread_starter start_thread) {
  if (threads > 1)
    if (std::unique_ptr<frame_decoder> d = make_bzip2_parallel_decoder(threads, block_output, start_thread))
      return d;
  auto d = std::unique_ptr<bzip2_stream_decoder>(new (std::nothrow) bzip2_stream_decoder);
  // A decompressor that cannot be set up says why at its first step.
  if (d != nullptr) d->start();
  return d;
}

std::unique_ptr<frame_decoder> make_bzip2_decoder(thread_starter start_thread) {
  return make_bzip2_decoder_on(decoding_threads(), 0, start_thread);
}

std::string bzip2_fault_words(int code) {
  switch (code) {
    case BZ_DATA_ERROR_MAGIC:
      return "no bzip2 stream header";
    case BZ_DATA_ERROR:
      return "data integrity error";
    default:
      return "";
  }
}
