// xz with liblzma, a stream at a time: each stream ends a frame, and the
// stream padding after it (null bytes, four at a time) is passed over as
// `xz -d` passes it. The memory limit refuses a dictionary above 128 MiB
// before it is allocated, as zstd's window is refused. A stream whose check
// liblzma cannot make is refused, not read unverified; one that its writer
// gave no check is read, and said to be so. Blocks that say their sizes
// (`xz -T` writes them so) are decoded on every core by liblzma's threaded
// decoder, its threads within the budget the compressors have; others,
// one block of a whole stream among them, it decodes in the calling thread.
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"
#include "codecs/thread_budget.h"

namespace {

// 128 MiB of dictionary and what the decoder needs beside it; the next
// dictionary size xz writes, 192 MiB, is over it.
constexpr std::uint64_t memory_limit = (128 + 1) << 20;

// The first bytes of every stream.
constexpr unsigned char stream_magic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

struct xz_stream_decoder : frame_decoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  bool in_stream = false;   // a stream's header has been met
  std::size_t padding = 0;  // null bytes since the last stream ended
  bool unchecked = false;   // a stream had no check
  unsigned threads = 1;

  ~xz_stream_decoder() override { lzma_end(&stream); }

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    if (!in_stream) {
      std::size_t nulls = 0;
      while (nulls < in_size && in[nulls] == 0) ++nulls;
      if (nulls > 0) {
        padding += nulls;
        // Padding four bytes at a time ends where a stream could.
        return {nulls, 0, padding % 4 == 0, {}};
      }
      if (in_size == 0) return {0, 0, false, {}};
      if (padding % 4 != 0)
        return {0, 0, false, codec_error(compression::xz, codec_failure::corrupt, LZMA_DATA_ERROR)};
      // Bytes that cannot begin a stream are known as such at once, not
      // only once a whole header's worth has come: a pipe may bring no more
      // for a long time.
      std::size_t known = std::min(in_size, sizeof stream_magic);
      if (std::memcmp(in, stream_magic, known) != 0)
        return {0, 0, false, codec_error(compression::xz, codec_failure::corrupt, LZMA_FORMAT_ERROR)};
      if (known < sizeof stream_magic) return {0, 0, false, {}};
      if (lzma_ret started = start(); started != LZMA_OK) return {0, 0, false, failure(started)};
      in_stream = true;
      padding = 0;
    }
    stream.next_in = in;
    stream.avail_in = in_size;
    stream.next_out = out;
    stream.avail_out = out_size;
    lzma_ret rc = lzma_code(&stream, LZMA_RUN);
    decode_step step{in_size - stream.avail_in, out_size - stream.avail_out, false, {}};
    if (rc == LZMA_STREAM_END) {
      in_stream = false;
      step.frame_ended = true;
    } else if (rc == LZMA_NO_CHECK) {
      // Said once the header is read; the decoding goes on at the next call.
      unchecked = true;
    } else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) {
      step.error = failure(rc);
    }
    return step;
  }

  // The threaded decoder where there are cores for it, else (or where it
  // cannot start: liblzma built without threads) the plain one.
  lzma_ret start() {
    constexpr std::uint32_t flags = LZMA_TELL_UNSUPPORTED_CHECK | LZMA_TELL_NO_CHECK;
    if (threads > 1) {
      lzma_mt mt{};
      mt.flags = flags;
      mt.threads = threads;
      // What each thread takes (a block's input and output, and the
      // dictionary) is known only from the blocks: liblzma runs as many
      // threads as the budget's most holds, and one where none fits.
      mt.memlimit_threading = thread_budget_most;
      mt.memlimit_stop = memory_limit;
      if (lzma_stream_decoder_mt(&stream, &mt) == LZMA_OK) return LZMA_OK;
    }
    return lzma_stream_decoder(&stream, memory_limit, flags);
  }

  decode_step finish(unsigned char* out, std::size_t out_size) override {
    if (!in_stream) return {0, 0, false, truncated()};
    // What the threads still hold goes out; then the stream ends, or is cut.
    stream.next_in = nullptr;
    stream.avail_in = 0;
    stream.next_out = out;
    stream.avail_out = out_size;
    lzma_ret rc = lzma_code(&stream, LZMA_FINISH);
    decode_step step{0, out_size - stream.avail_out, false, {}};
    if (rc == LZMA_STREAM_END) {
      in_stream = false;
      step.frame_ended = true;
    } else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR && rc != LZMA_NO_CHECK) {
      step = {0, 0, false, failure(rc)};
    } else if (step.produced == 0) {
      step.error = truncated();
    }
    return step;
  }

  static fault failure(lzma_ret rc) {
    if (rc == LZMA_MEM_ERROR) return codec_error(compression::xz, codec_failure::no_memory);
    if (rc == LZMA_MEMLIMIT_ERROR) return codec_error(compression::xz, codec_failure::too_large);
    if (rc == LZMA_UNSUPPORTED_CHECK) return codec_error(compression::xz, codec_failure::unverifiable, rc);
    return codec_error(compression::xz, codec_failure::corrupt, rc);
  }

  // The next stream starts with the next byte that is not padding.
  void next_frame() override {}

  fault truncated() const override {
    // Padding that is not a whole number of four bytes is corrupt, as xz says.
    if (!in_stream && padding % 4 != 0)
      return codec_error(compression::xz, codec_failure::corrupt, LZMA_DATA_ERROR);
    return codec_error(compression::xz, codec_failure::truncated);
  }

  bool met_unchecked_frame() const override { return unchecked; }
};

}  // namespace

// On `threads` threads; 1 for the plain decoder.
std::unique_ptr<frame_decoder> make_xz_decoder_on(unsigned threads) {
  auto d = std::unique_ptr<xz_stream_decoder>(new (std::nothrow) xz_stream_decoder);
  if (d != nullptr) d->threads = threads;
  return d;
}

// liblzma starts and ends its threads itself: no starter of ours is asked.
std::unique_ptr<frame_decoder> make_xz_decoder(thread_starter) {
  return make_xz_decoder_on(decoding_threads());
}

std::string xz_fault_words(int code) {
  switch (static_cast<lzma_ret>(code)) {
    case LZMA_FORMAT_ERROR:
      return "no xz stream header";
    case LZMA_OPTIONS_ERROR:
      return "options this liblzma does not take";
    case LZMA_PROG_ERROR:
      return "liblzma was misused";
    default:
      return "";  // LZMA_DATA_ERROR: a check or a structure that does not match
  }
}
