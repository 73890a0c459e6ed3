#include "codecs/codec_error.h"

#include <lz4frame.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "streams/os.h"

os_error codec_error(codec_failure f, int library_code) {
  int code = library_code < 0 ? -library_code : library_code;
  return codec_error_base + (static_cast<int>(f) << 16) + (code & 0xffff);
}

namespace {

const char* gzip_fault_words(int fault) {
  switch (static_cast<gzip_fault>(fault)) {
    case gzip_fault::not_gzip:
      return ": no gzip header";
    case gzip_fault::unsupported_method:
      return ": unknown compression method";
    case gzip_fault::reserved_flags:
      return ": reserved header flags set";
    case gzip_fault::header_crc_mismatch:
      return ": header CRC mismatch";
    case gzip_fault::invalid_block:
      return ": invalid block";
    case gzip_fault::invalid_code:
      return ": invalid code";
    case gzip_fault::invalid_distance:
      return ": invalid distance";
    case gzip_fault::checksum_mismatch:
      return ": CRC or length mismatch";
    case gzip_fault::unknown:
      break;
  }
  return "";
}

}  // namespace

std::string failure_text(os_error e) {
  if (e < codec_error_base) return describe_error(e);
  int code = (e - codec_error_base) & 0xffff;
  switch (static_cast<codec_failure>((e - codec_error_base) >> 16)) {
    case codec_failure::truncated_gzip:
      return "truncated gzip data";
    case codec_failure::corrupt_gzip:
      return std::string("corrupt gzip data") + gzip_fault_words(code);
    case codec_failure::gzip_trailing_bytes:
      return "corrupt gzip data: bytes after the last member that are no gzip member";
    case codec_failure::truncated_zstd:
      return "truncated zstd data";
    case codec_failure::corrupt_zstd:
      return std::string("corrupt zstd data: ") + ZSTD_getErrorString(static_cast<ZSTD_ErrorCode>(code));
    case codec_failure::zstd_window_too_large:
      return "zstd window larger than 128 MiB, more than zstd -d takes by default; not decoded";
    case codec_failure::truncated_lz4:
      return "truncated lz4 data";
    case codec_failure::corrupt_lz4:
      return std::string("corrupt lz4 data: ") + LZ4F_getErrorName(static_cast<LZ4F_errorCode_t>(-code));
    case codec_failure::gzip_compression:
      return "gzip compression failed";
    case codec_failure::zstd_compression:
      return std::string("zstd compression failed: ") +
             ZSTD_getErrorString(static_cast<ZSTD_ErrorCode>(code));
    case codec_failure::lz4_compression:
      return std::string("lz4 compression failed: ") +
             LZ4F_getErrorName(static_cast<LZ4F_errorCode_t>(-code));
    case codec_failure::no_memory:
      return "out of memory for the compressed format";
  }
  return "compressed data failure " + std::to_string(e - codec_error_base);
}
