// Compressed streams made by the libraries themselves, for the tests: one
// whole frame (a gzip member) at a time, so that tests put frames together
// in any layout.
#pragma once

#include <libdeflate.h>
#include <lz4frame.h>
#include <zstd.h>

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
