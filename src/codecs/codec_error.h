// Failures of the compressed formats, as faults (streams/fault.h) that a
// failed read or write carries to the reason line as it carries the
// system's, and files that hold no backup the tool reads. Each names its
// format; the words for a library's code come from the format's own codec
// file through its row (format.h), or from the library where the tool has
// none for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/format.h"
#include "streams/fault.h"

enum class codec_failure : std::uint8_t {
  truncated = 1,  // the input ends inside a frame
  corrupt,        // with the library's code (gzip: its own kinds of fault, gzip_decoder.cpp)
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
