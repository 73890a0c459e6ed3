// Compressed streams made by the libraries themselves, for the tests: one
// whole frame (a gzip member) at a time, so that tests put frames together
// in any layout.
#pragma once

#include <libdeflate.h>
#include <lz4frame.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "codecs/format.h"

// One whole frame (a gzip member) of `plain`, made by the library itself.
inline std::string frame(compression c, const std::string& plain) {
  std::string out;
  switch (c) {
    case compression::gzip: {
      libdeflate_compressor* z = libdeflate_alloc_compressor(6);
      out.resize(libdeflate_gzip_compress_bound(z, plain.size()));
      out.resize(libdeflate_gzip_compress(z, plain.data(), plain.size(), out.data(), out.size()));
      libdeflate_free_compressor(z);
      break;
    }
    case compression::zstd: {
      // With the checksum `zstd` writes by default: without it a changed
      // byte may decode to other bytes unnoticed.
      ZSTD_CCtx* z = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(z, ZSTD_c_checksumFlag, 1);
      out.resize(ZSTD_compressBound(plain.size()));
      out.resize(ZSTD_compress2(z, out.data(), out.size(), plain.data(), plain.size()));
      ZSTD_freeCCtx(z);
      break;
    }
    case compression::lz4: {
      LZ4F_preferences_t p{};
      p.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
      out.resize(LZ4F_compressFrameBound(plain.size(), &p));
      out.resize(LZ4F_compressFrame(out.data(), out.size(), plain.data(), plain.size(), &p));
      break;
    }
    case compression::plain:
      return plain;
  }
  return out;
}

// A zstd or lz4 skippable frame, which readers pass over.
inline std::string skippable_frame(const std::string& payload) {
  std::string f = "\x50\x2a\x4d\x18";
  for (int i = 0; i < 4; ++i) f += static_cast<char>(payload.size() >> (8 * i) & 0xff);
  return f + payload;
}

// What a gzip header may carry besides its fixed ten bytes (RFC 1952), as
// `gzip` writes a name by default and other tools the rest.
struct gzip_header_fields {
  std::optional<std::string> extra = std::nullopt;    // FEXTRA's bytes
  std::optional<std::string> name = std::nullopt;     // FNAME, without its zero byte
  std::optional<std::string> comment = std::nullopt;  // FCOMMENT, without its zero byte
  bool header_crc = false;                            // FHCRC
  unsigned char more_flags = 0;                       // other flag bits: FTEXT, the reserved ones
  unsigned char method = 8;                           // CM: 8 is deflate
};

// A gzip member of `plain` with the header `h`: deflate data made by
// libdeflate, the header and trailer put around them here.
inline std::string gzip_member(const std::string& plain, const gzip_header_fields& h) {
  std::string m = {'\x1f', '\x8b', static_cast<char>(h.method)};
  unsigned char flags = h.more_flags;
  if (h.header_crc) flags |= 0x02;
  if (h.extra) flags |= 0x04;
  if (h.name) flags |= 0x08;
  if (h.comment) flags |= 0x10;
  m += static_cast<char>(flags);
  m += std::string("\x00\x00\x00\x00\x00\x03", 6);  // no time, no extra flags, Unix
  if (h.extra) {
    m += static_cast<char>(h.extra->size() & 0xff);
    m += static_cast<char>(h.extra->size() >> 8);
    m += *h.extra;
  }
  if (h.name) m += *h.name + '\0';
  if (h.comment) m += *h.comment + '\0';
  if (h.header_crc) {
    std::uint32_t crc = libdeflate_crc32(0, m.data(), m.size());
    m += static_cast<char>(crc & 0xff);
    m += static_cast<char>(crc >> 8 & 0xff);
  }
  libdeflate_compressor* z = libdeflate_alloc_compressor(6);
  std::string body(libdeflate_deflate_compress_bound(z, plain.size()), '\0');
  body.resize(libdeflate_deflate_compress(z, plain.data(), plain.size(), body.data(), body.size()));
  libdeflate_free_compressor(z);
  m += body;
  for (std::uint32_t v :
       {libdeflate_crc32(0, plain.data(), plain.size()), static_cast<std::uint32_t>(plain.size())})
    for (int i = 0; i < 4; ++i) m += static_cast<char>(v >> (8 * i) & 0xff);
  return m;
}
