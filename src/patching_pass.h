// One forward pass over the backup: copies it chunk by chunk to the new file,
// writes the replacement texts where a rule fires, drops the statements they
// replace, and prints progress and trace lines.
#pragma once

#include <cstdint>

#include "buffered_writer.h"
#include "chunk_reader.h"
#include "console.h"

enum class pass_outcome { finished, stream_error, write_error };

struct pass_result {
  pass_outcome outcome = pass_outcome::finished;
  std::int64_t found_count = 0;  // chunks that equalled a trigger line
  bool skipping = false;         // stopped inside a replaced statement
  std::int64_t pass_count = 0;   // read attempts, the last one included
};

// Read attempts above this number print a trace line each.
inline constexpr std::int64_t trace_threshold = 4940;

// `input` copies into `output` (see init_chunk_reader). Never opens or closes
// a stream. At the end of input it flushes `output`, so `finished` means every
// byte has reached the new file. Tests and the fuzzer lower `trace_after` to
// reach the trace lines with small inputs.
pass_result run_patching_pass(chunk_reader& input, buffered_writer& output, console& con,
                              std::int64_t trace_after = trace_threshold);
