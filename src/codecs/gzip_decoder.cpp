// gzip decoding, and the choice of the library for it, made here once:
// ISA-L's inflate, which decodes two to three times as fast as zlib on
// x86-64 (bench/codec_choice.cpp measures both), where the build has it;
// zlib everywhere else, itself faster than `gzip -dc`. The dynamic build
// loads ISA-L only when a gzip backup is read, so that a plain run maps no
// page of it; static and Windows builds for x86-64 have it linked in
// (SQLMEND_ISAL_LINKED; cmake/codecs.cmake).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"

// What is wrong in corrupt gzip data, in the same words whichever library
// decodes it: the code of a gzip fault.
enum class gzip_fault {
  unknown,   // a library's fault with no words of ours: its own go with it
  not_gzip,  // no gzip member starts here
  unsupported_method,
  reserved_flags,  // header flag bits that no version of the format defines
  header_crc_mismatch,
  trailing_bytes,  // after the last member, bytes that are no gzip member
  invalid_block,
  invalid_code,
  invalid_distance,
  checksum_mismatch,  // the member's CRC-32 or length
};

#if defined(SQLMEND_WITH_ISAL)
#if !defined(SQLMEND_ISAL_LINKED)
#include <dlfcn.h>
#endif
#include <isa-l/igzip_lib.h>
#endif

namespace {

// The parts of a gzip member (RFC 1952) in their order: the header, read
// here, so that both libraries judge it alike and a read may end anywhere in
// it (ISA-L's own reader loses its place when a name, comment or extra field
// is cut between two reads); the deflate data and the trailer, read by the
// library. Then, after the last member, the zero bytes that tapes and block
// devices pad a file with, which `gzip -d` passes over.
enum class gzip_part { fixed, extra_length, extra, name, comment, header_crc, body, padding };

constexpr unsigned char flag_header_crc = 0x02, flag_extra = 0x04, flag_name = 0x08, flag_comment = 0x10,
                        flags_reserved = 0xe0;

// What both libraries share: the members' headers and boundaries, byte by
// byte, with no more memory for a name of any length.
struct gzip_members : frame_decoder {
  gzip_part part = gzip_part::fixed;
  bool later_member = false;  // a member ended before this one
  unsigned char flags = 0;
  unsigned char field[10];  // the fixed header, the extra field's length, the header CRC, as far as they came
  std::size_t field_size = 0;
  std::size_t extra_left = 0;
  std::uint32_t crc = 0;  // of the header so far, where it carries a CRC

  // One step of the library on the member's deflate data and trailer.
  virtual decode_step inflate_step(const unsigned char* in, std::size_t in_size, unsigned char* out,
                                   std::size_t out_size) = 0;
  // The library ready for the next member.
  virtual void restart() = 0;

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    if (part == gzip_part::body) return inflate_step(in, in_size, out, out_size);
    if (part == gzip_part::padding) return padding(in, in_size);
    return header(in, in_size);
  }

  void next_frame() override {
    if (part == gzip_part::padding) return;
    restart();
    part = gzip_part::fixed;
    field_size = 0;
    flags = 0;
    later_member = true;
  }

  fault truncated() const override { return codec_error(compression::gzip, codec_failure::truncated); }

  static decode_step failed(gzip_fault f) {
    return {0, 0, false, codec_error(compression::gzip, codec_failure::corrupt, static_cast<int>(f))};
  }

  // Whether this member's header has the part `p`.
  bool has(gzip_part p) const {
    switch (p) {
      case gzip_part::extra_length:
        return (flags & flag_extra) != 0;
      case gzip_part::extra:
        return (flags & flag_extra) != 0 && extra_left > 0;
      case gzip_part::name:
        return (flags & flag_name) != 0;
      case gzip_part::comment:
        return (flags & flag_comment) != 0;
      case gzip_part::header_crc:
        return (flags & flag_header_crc) != 0;
      default:
        return true;
    }
  }

  // On to the next part this header has after `done`, or the deflate data.
  void next_part(gzip_part done) {
    part = done;
    do part = static_cast<gzip_part>(static_cast<int>(part) + 1);
    while (!has(part));
    field_size = 0;
  }

  // Takes header bytes from `in` as far as they go: the fixed ten bytes,
  // FEXTRA with its length, FNAME and FCOMMENT up to their zero byte, FHCRC.
  decode_step header(const unsigned char* in, std::size_t in_size) {
    std::size_t used = 0;
    while (used < in_size && part != gzip_part::body) {
      const unsigned char* p = in + used;
      std::size_t n = in_size - used;
      const gzip_part was = part;
      switch (part) {
        case gzip_part::fixed: {
          // After a member, a zero byte starts the padding; anything else
          // but a member's magic is bytes that are no gzip data.
          if (field_size == 0 && later_member && p[0] == 0) {
            part = gzip_part::padding;
            decode_step step = padding(p, n);
            step.consumed += used;
            return step;
          }
          n = std::min(n, sizeof field - field_size);
          for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = p[i];
            switch (field_size + i) {
              case 0:
              case 1:
                if (b != (field_size + i == 0 ? 0x1f : 0x8b)) {
                  if (later_member)
                    return {0, 0, false,
                            codec_error(compression::gzip, codec_failure::corrupt,
                                        static_cast<int>(gzip_fault::trailing_bytes))};
                  return failed(gzip_fault::not_gzip);
                }
                break;
              case 2:
                if (b != 8) return failed(gzip_fault::unsupported_method);
                break;
              case 3:
                if ((b & flags_reserved) != 0) return failed(gzip_fault::reserved_flags);
                break;
            }
          }
          std::memcpy(field + field_size, p, n);
          field_size += n;
          if (field_size == sizeof field) {
            flags = field[3];
            if ((flags & flag_header_crc) != 0)
              crc = static_cast<std::uint32_t>(crc32_z(0, field, sizeof field));
            next_part(gzip_part::fixed);
          }
          break;
        }
        case gzip_part::extra_length:
          n = std::min(n, 2 - field_size);
          std::memcpy(field + field_size, p, n);
          field_size += n;
          if (field_size == 2) {
            extra_left = field[0] | std::size_t{field[1]} << 8;
            next_part(gzip_part::extra_length);
          }
          break;
        case gzip_part::extra:
          n = std::min(n, extra_left);
          extra_left -= n;
          if (extra_left == 0) next_part(gzip_part::extra);
          break;
        case gzip_part::name:
        case gzip_part::comment:
          if (const void* end = std::memchr(p, 0, n)) {
            n = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) + 1;
            next_part(part);
          }
          break;
        case gzip_part::header_crc:
          n = std::min(n, 2 - field_size);
          std::memcpy(field + field_size, p, n);
          field_size += n;
          if (field_size == 2) {
            if ((crc & 0xffff) != (field[0] | unsigned{field[1]} << 8))
              return failed(gzip_fault::header_crc_mismatch);
            part = gzip_part::body;
          }
          break;
        case gzip_part::body:
        case gzip_part::padding:
          break;
      }
      // FHCRC covers every byte of the header before it (the fixed ones
      // were taken in above once they were all there).
      if ((flags & flag_header_crc) != 0 && was != gzip_part::fixed && was != gzip_part::header_crc)
        crc = static_cast<std::uint32_t>(crc32_z(crc, p, n));
      used += n;
    }
    return {used, 0, false, {}};
  }

  // Zero bytes, which may end the input; any other byte after them is no
  // gzip data.
  static decode_step padding(const unsigned char* in, std::size_t in_size) {
    for (std::size_t i = 0; i < in_size; ++i)
      if (in[i] != 0)
        return {i, 0, false,
                codec_error(compression::gzip, codec_failure::corrupt,
                            static_cast<int>(gzip_fault::trailing_bytes))};
    return {in_size, 0, true, {}};
  }
};

// zlib on the raw deflate data (-15: no header of its own, the largest
// window); the trailer, which zlib reads only along with a header, read here.
struct zlib_gzip_decoder : gzip_members {
  z_stream stream{};
  bool ready = false;
  bool in_trailer = false;
  unsigned char trailer[8];
  std::size_t trailer_size = 0;
  std::uint32_t data_crc = 0, data_size = 0;  // of what the member decoded, the size mod 2^32

  int started;  // inflateInit2's result: a decoder that did not start says why at its first step
  zlib_gzip_decoder() : started(inflateInit2(&stream, -15)) { ready = started == Z_OK; }
  ~zlib_gzip_decoder() override {
    if (ready) inflateEnd(&stream);
  }

  // zlib's words for a fault, matched to ours; a text not matched goes
  // with gzip_fault::unknown as zlib's own.
  static gzip_fault fault_of(const char* msg) {
    if (msg == nullptr) return gzip_fault::unknown;
    if (std::strstr(msg, "distance") != nullptr) return gzip_fault::invalid_distance;
    if (std::strstr(msg, "code") != nullptr) return gzip_fault::invalid_code;
    if (std::strstr(msg, "block") != nullptr || std::strstr(msg, "lengths") != nullptr)
      return gzip_fault::invalid_block;
    return gzip_fault::unknown;
  }

  static std::uint32_t little_endian(const unsigned char* b) {
    return b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  }

  decode_step inflate_step(const unsigned char* in, std::size_t in_size, unsigned char* out,
                           std::size_t out_size) override {
    decode_step step{0, 0, false, {}};
    if (!ready) {
      step.error = codec_error(compression::gzip,
                               started == Z_MEM_ERROR ? codec_failure::no_memory : codec_failure::cannot_start,
                               started, zError(started));
      return step;
    }
    if (!in_trailer) {
      stream.next_in = const_cast<unsigned char*>(in);
      stream.avail_in = static_cast<uInt>(in_size);
      stream.next_out = out;
      stream.avail_out = static_cast<uInt>(out_size);
      int rc = inflate(&stream, Z_NO_FLUSH);
      step.consumed = in_size - stream.avail_in;
      step.produced = out_size - stream.avail_out;
      data_crc = static_cast<std::uint32_t>(crc32_z(data_crc, out, step.produced));
      data_size += static_cast<std::uint32_t>(step.produced);
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
        step.error =
            codec_error(compression::gzip, codec_failure::corrupt, static_cast<int>(fault_of(stream.msg)),
                        stream.msg != nullptr ? stream.msg : "");
        return step;
      }
      if (rc == Z_MEM_ERROR) {
        step.error = codec_error(compression::gzip, codec_failure::no_memory);
        return step;
      }
      in_trailer = rc == Z_STREAM_END;
    }
    if (in_trailer) {
      // CRC-32 and size, little-endian, however the reads cut them.
      std::size_t n = std::min(in_size - step.consumed, sizeof trailer - trailer_size);
      std::memcpy(trailer + trailer_size, in + step.consumed, n);
      trailer_size += n;
      step.consumed += n;
      if (trailer_size == sizeof trailer) {
        if (little_endian(trailer) != data_crc || little_endian(trailer + 4) != data_size)
          step.error = codec_error(compression::gzip, codec_failure::corrupt,
                                   static_cast<int>(gzip_fault::checksum_mismatch));
        step.frame_ended = true;
      }
    }
    return step;
  }

  void restart() override {
    inflateReset(&stream);
    in_trailer = false;
    trailer_size = 0;
    data_crc = data_size = 0;
  }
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
    decode_step step{in_size - state.avail_in, out_size - state.avail_out, false, {}};
    if (rc < 0) {
      gzip_fault f = fault_of(rc);
      step.error = codec_error(compression::gzip, codec_failure::corrupt, static_cast<int>(f),
                               f == gzip_fault::unknown ? "ISA-L code " + std::to_string(rc) : "");
      return step;
    }
    // The member's trailer read and checked.
    step.frame_ended = state.block_state == ISAL_BLOCK_FINISH;
    return step;
  }

  void restart() override {
    isal.init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR_VER;  // no header: the trailer read, the CRC-32 and length checked
  }
};

#endif

}  // namespace

std::unique_ptr<frame_decoder> make_gzip_decoder(thread_starter) {
#if defined(SQLMEND_WITH_ISAL)
  if (const isal_functions* isal = load_isal())
    return std::unique_ptr<frame_decoder>(new (std::nothrow) isal_gzip_decoder(*isal));
#endif
  auto d = std::unique_ptr<zlib_gzip_decoder>(new (std::nothrow) zlib_gzip_decoder);
  return d;
}

std::string gzip_fault_words(int fault) {
  switch (static_cast<gzip_fault>(fault)) {
    case gzip_fault::not_gzip:
      return "no gzip header";
    case gzip_fault::unsupported_method:
      return "unknown compression method";
    case gzip_fault::reserved_flags:
      return "reserved header flags set";
    case gzip_fault::header_crc_mismatch:
      return "header CRC mismatch";
    case gzip_fault::trailing_bytes:
      return "bytes after the last member that are no gzip member";
    case gzip_fault::invalid_block:
      return "invalid block";
    case gzip_fault::invalid_code:
      return "invalid code";
    case gzip_fault::invalid_distance:
      return "invalid distance";
    case gzip_fault::checksum_mismatch:
      return "CRC or length mismatch";
    case gzip_fault::unknown:
      break;
  }
  return "";
}
