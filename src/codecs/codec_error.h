// Failures of the compressed formats. They travel as os_error values (see
// stream.h) above codec_error_base, so that a failed read or write carries
// them to the reason on standard error as it carries the system's errors.
#pragma once

#include <string>

#include "streams/stream.h"

// What is wrong in corrupt gzip data, in the same words whichever library
// decodes it.
enum class gzip_fault {
  unknown,
  not_gzip,  // no gzip member starts here
  unsupported_method,
  reserved_flags,  // header flag bits that no version of the format defines
  header_crc_mismatch,
  invalid_block,
  invalid_code,
  invalid_distance,
  checksum_mismatch,  // the member's CRC-32 or length
};

enum class codec_failure {
  truncated_gzip = 1,
  corrupt_gzip,         // with a gzip_fault
  gzip_trailing_bytes,  // after the last member, bytes that are no gzip member
  truncated_zstd,
  corrupt_zstd,  // with the library's code
  zstd_window_too_large,
  truncated_lz4,
  corrupt_lz4,  // with the library's code
  gzip_compression,
  zstd_compression,  // with the library's code
  lz4_compression,   // with the library's code
  no_memory,
};

inline constexpr os_error codec_error_base = 0x20000000;

// The failure, with the library's own error code where it gave one.
os_error codec_error(codec_failure f, int library_code = 0);

// The words for any failure: the format's, or the system's (describe_error).
std::string failure_text(os_error e);
