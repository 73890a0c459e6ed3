// gzip with zlib's inflate, where ISA-L is not there (see
// gzip_decoder_isal.cpp): still faster than `gzip -dc`.
#include <zlib.h>

#include <cstring>
#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"

namespace {

// Matches on zlib's message text, since its return code is the same for every kind of corrupt
// data; the first match wins, so the order of the tests counts.
gzip_fault fault_of(const char* msg) {
  if (msg == nullptr) return gzip_fault::unknown;
  if (std::strstr(msg, "header check") != nullptr) return gzip_fault::not_gzip;
  if (std::strstr(msg, "compression method") != nullptr) return gzip_fault::unsupported_method;
  if (std::strstr(msg, "data check") != nullptr || std::strstr(msg, "length check") != nullptr)
    return gzip_fault::checksum_mismatch;
  // Must come before the test for "code": "invalid distance code" holds both words.
  if (std::strstr(msg, "distance") != nullptr) return gzip_fault::invalid_distance;
  if (std::strstr(msg, "code") != nullptr) return gzip_fault::invalid_code;
  if (std::strstr(msg, "block") != nullptr || std::strstr(msg, "lengths") != nullptr)
    return gzip_fault::invalid_block;
  return gzip_fault::unknown;
}

struct zlib_gzip_decoder : frame_decoder {
  // Zeroed so that inflateInit2 finds null allocator hooks and uses zlib's own.
  z_stream stream{};
  bool ready = false;

  // 16 + 15: gzip members only, with the largest window.
  zlib_gzip_decoder() { ready = inflateInit2(&stream, 16 + 15) == Z_OK; }
  ~zlib_gzip_decoder() override {
    if (ready) inflateEnd(&stream);
  }

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    stream.next_in = const_cast<unsigned char*>(in);
    stream.avail_in = static_cast<uInt>(in_size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(out_size);
    int rc = inflate(&stream, Z_NO_FLUSH);
    // With 100 bytes given and 30 left in avail_in, 70 were consumed; bytes after the member's
    // trailer stay unconsumed. Z_BUF_ERROR, no progress possible, sets no error: a later call with
    // more input or room goes on.
    decode_step step{in_size - stream.avail_in, out_size - stream.avail_out, rc == Z_STREAM_END, 0};
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
      step.error = codec_error(codec_failure::corrupt_gzip, static_cast<int>(fault_of(stream.msg)));
    else if (rc == Z_MEM_ERROR)
      step.error = codec_error(codec_failure::no_memory);
    return step;
  }

  // Needed between members: after Z_STREAM_END inflate decodes nothing more until reset. The reset
  // keeps the allocated state and the gzip mode.
  void next_frame() override { inflateReset(&stream); }

  os_error truncated() const override { return codec_error(codec_failure::truncated_gzip); }
};

}  // namespace

std::unique_ptr<frame_decoder> make_gzip_decoder() {
  auto d = std::unique_ptr<zlib_gzip_decoder>(new (std::nothrow) zlib_gzip_decoder);
  // A failed inflateInit2 gives null too, and the destructor then skips inflateEnd.
  if (d == nullptr || !d->ready) return nullptr;
  return d;
}
