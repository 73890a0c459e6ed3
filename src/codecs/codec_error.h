// Failures of the compressed formats. They travel as os_error values (see
// stream.h) above codec_error_base, so that a failed read or write carries
// them to the reason on standard error as it carries the system's errors.
// Each names its format; the words come from the format's row (format.h).
#pragma once

#include <string>

#include "codecs/format.h"
#include "streams/stream.h"

// What is wrong in corrupt gzip data, in the same words whichever library
// decodes it.
enum class gzip_fault {
  unknown,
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

enum class codec_failure {
  truncated = 1,  // the input ends inside a frame
  corrupt,        // with the library's code (gzip: a gzip_fault)
  too_large,      // a frame needs more memory than the decoder is given
  compression,    // with the library's code
  not_a_backup,   // the first bytes name a foreign_row (its index) inside the format, or plain
  no_memory,
};

inline constexpr os_error codec_error_base = 0x20000000;

// The failure of a format, with the library's own error code where it gave one.
os_error codec_error(compression format, codec_failure f, int library_code = 0);
// A failure of no format in particular (no_memory).
os_error codec_error(codec_failure f);

// The words for any failure: the format's, or the system's (describe_error).
std::string failure_text(os_error e);
