// Failures of the compressed formats, as faults (streams/fault.h) that a
// failed read or write carries to the reason line as it carries the
// system's. Each names its format; the words come from the format's row
// (format.h), or from the library where the tool has none for its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/format.h"
#include "streams/fault.h"

// What is wrong in corrupt gzip data, in the same words whichever library
// decodes it.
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

enum class codec_failure : std::uint8_t {
  truncated = 1,  // the input ends inside a frame
  corrupt,        // with the library's code (gzip: a gzip_fault)
  too_large,      // a frame needs more memory than the decoder is given
  compression,    // with the library's code
  cannot_start,   // the library refused to set up, for a reason other than memory
  no_memory,
  unverifiable,  // a frame names a check of its integrity that the library cannot make
};

// The failure of a format, with the library's own code and words where it
// gave them.
fault codec_error(compression format, codec_failure f, int library_code = 0, std::string library_text = {});

// What holds no backup the tool reads: `kind` (an index of foreign_rows()),
// found inside `outer` (plain where it is the file itself).
fault not_a_backup(compression outer, std::size_t kind);

// A backup compressed twice: data of the format `inner` inside `outer`.
fault compressed_twice(compression outer, compression inner);

// The words for any fault: the system's, a format's, the command line's or
// the backup's. "" for none.
std::string failure_text(const fault& f);
