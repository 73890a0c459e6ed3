// gzip decoding, and the choice of the library for it, made here once:
// ISA-L's inflate, which decodes two to three times as fast as zlib on
// x86-64 (bench/codec_choice.cpp measures both), where the build has it;
// zlib everywhere else, itself faster than `gzip -dc`. The dynamic build
// loads ISA-L only when a gzip backup is read, so that a plain run maps no
// page of it; static and Windows builds for x86-64 have it linked in
// (SQLMEND_ISAL_LINKED; cmake/codecs.cmake).
#include <zlib.h>

#include <cstring>
#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"

#if defined(SQLMEND_WITH_ISAL)
#if !defined(SQLMEND_ISAL_LINKED)
#include <dlfcn.h>
#endif
#include <isa-l/igzip_lib.h>
#endif

namespace {

// What both libraries share: the members' boundaries. Bytes after a member
// that cannot start another one are corrupt: the libraries would wait for a
// whole header first, and call a short tail of garbage a cut.
struct gzip_members : frame_decoder {
  bool at_member_start = true;

  // One step of the library on the member under way.
  virtual decode_step inflate_step(const unsigned char* in, std::size_t in_size, unsigned char* out,
                                   std::size_t out_size) = 0;
  // The library ready for the next member.
  virtual void restart() = 0;

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    if (at_member_start && ((in_size >= 1 && in[0] != 0x1f) || (in_size >= 2 && in[1] != 0x8b)))
      return {0, 0, false, codec_error(codec_failure::corrupt_gzip, static_cast<int>(gzip_fault::not_gzip))};
    at_member_start = false;
    return inflate_step(in, in_size, out, out_size);
  }

  void next_frame() override {
    restart();
    at_member_start = true;
  }

  os_error truncated() const override { return codec_error(codec_failure::truncated_gzip); }
};

struct zlib_gzip_decoder : gzip_members {
  z_stream stream{};
  bool ready = false;

  // 16 + 15: gzip members only, with the largest window.
  zlib_gzip_decoder() { ready = inflateInit2(&stream, 16 + 15) == Z_OK; }
  ~zlib_gzip_decoder() override {
    if (ready) inflateEnd(&stream);
  }

  static gzip_fault fault_of(const char* msg) {
    if (msg == nullptr) return gzip_fault::unknown;
    if (std::strstr(msg, "header check") != nullptr) return gzip_fault::not_gzip;
    if (std::strstr(msg, "compression method") != nullptr) return gzip_fault::unsupported_method;
    if (std::strstr(msg, "data check") != nullptr || std::strstr(msg, "length check") != nullptr)
      return gzip_fault::checksum_mismatch;
    if (std::strstr(msg, "distance") != nullptr) return gzip_fault::invalid_distance;
    if (std::strstr(msg, "code") != nullptr) return gzip_fault::invalid_code;
    if (std::strstr(msg, "block") != nullptr || std::strstr(msg, "lengths") != nullptr)
      return gzip_fault::invalid_block;
    return gzip_fault::unknown;
  }

  decode_step inflate_step(const unsigned char* in, std::size_t in_size, unsigned char* out,
                           std::size_t out_size) override {
    stream.next_in = const_cast<unsigned char*>(in);
    stream.avail_in = static_cast<uInt>(in_size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(out_size);
    int rc = inflate(&stream, Z_NO_FLUSH);
    decode_step step{in_size - stream.avail_in, out_size - stream.avail_out, rc == Z_STREAM_END, 0};
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
      step.error = codec_error(codec_failure::corrupt_gzip, static_cast<int>(fault_of(stream.msg)));
    else if (rc == Z_MEM_ERROR)
      step.error = codec_error(codec_failure::no_memory);
    return step;
  }

  void restart() override { inflateReset(&stream); }
};

#if defined(SQLMEND_WITH_ISAL)

// The two functions of ISA-L the decoder calls, linked in or from its
// shared library.
struct isal_functions {
  void (*init)(inflate_state*) = nullptr;
  int (*inflate)(inflate_state*) = nullptr;
};

const isal_functions* load_isal() {
#if defined(SQLMEND_ISAL_LINKED)
  static const isal_functions linked{isal_inflate_init, isal_inflate};
  return &linked;
#else
  static const isal_functions loaded = [] {
    isal_functions f;
    void* library = ::dlopen("libisal.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return f;
    f.init = reinterpret_cast<void (*)(inflate_state*)>(::dlsym(library, "isal_inflate_init"));
    f.inflate = reinterpret_cast<int (*)(inflate_state*)>(::dlsym(library, "isal_inflate"));
    if (f.init == nullptr || f.inflate == nullptr) f = {};
    return f;
  }();
  return loaded.init != nullptr ? &loaded : nullptr;
#endif
}

struct isal_gzip_decoder : gzip_members {
  const isal_functions& isal;
  inflate_state state;

  explicit isal_gzip_decoder(const isal_functions& f) : isal(f) { restart(); }

  static gzip_fault fault_of(int rc) {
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

  decode_step inflate_step(const unsigned char* in, std::size_t in_size, unsigned char* out,
                           std::size_t out_size) override {
    state.next_in = const_cast<unsigned char*>(in);
    state.avail_in = static_cast<std::uint32_t>(in_size);
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(out_size);
    int rc = isal.inflate(&state);
    decode_step step{in_size - state.avail_in, out_size - state.avail_out, false, 0};
    if (rc < 0) {
      step.error = codec_error(codec_failure::corrupt_gzip, static_cast<int>(fault_of(rc)));
      return step;
    }
    // The member's trailer read and checked.
    step.frame_ended = state.block_state == ISAL_BLOCK_FINISH;
    return step;
  }

  void restart() override {
    isal.init(&state);
    state.crc_flag = ISAL_GZIP;  // the header and trailer read, the CRC-32 and length checked
  }
};

#endif

}  // namespace

std::unique_ptr<frame_decoder> make_gzip_decoder() {
#if defined(SQLMEND_WITH_ISAL)
  if (const isal_functions* isal = load_isal())
    return std::unique_ptr<frame_decoder>(new (std::nothrow) isal_gzip_decoder(*isal));
#endif
  auto d = std::unique_ptr<zlib_gzip_decoder>(new (std::nothrow) zlib_gzip_decoder);
  if (d == nullptr || !d->ready) return nullptr;
  return d;
}
