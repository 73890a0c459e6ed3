// A stage of the backup's stream that decompresses what it reads, told by
// its first bytes in one place: the plain bytes go through as they are.
// Everything above it sees the backup as if it had been decompressed first.
#pragma once

#include <cstddef>
#include <memory>

#include "codecs/frame_decoder.h"
#include "streams/stream.h"
#include "streams/thread_starter.h"

// The first bytes of a stream, read to tell its format, and then delivered
// first, so that nothing is read twice (a pipe cannot seek back).
struct peeked_input : sequential_file {
  sequential_file* raw = nullptr;
  unsigned char head[magic_size];
  std::size_t head_size = 0, head_pos = 0;
  io_result held{io_code::ok, 0, {}};  // a failure met while peeking, delivered after the bytes

  // Reads up to magic_size bytes, as many as come before the end or a
  // failure; where the first ones are text, no more than text_magic_size are
  // waited for, so that a backup that comes slowly through a pipe is read
  // as it comes.
  void peek();
  io_result read(char* buf, std::size_t n) override;
};

struct decoding_reader : sequential_file {
  sequential_file* raw = nullptr;
  std::unique_ptr<frame_decoder> decoder;
  static constexpr std::size_t input_capacity = 256 * 1024;
  std::unique_ptr<unsigned char[]> input;
  std::size_t in_pos = 0, in_end = 0;
  bool raw_ended = false;
  bool at_frame_start = true;  // no byte of the current frame used yet
  io_result failure{io_code::ok, 0, {}};
  thread_starter start_thread = start_system_thread;  // how the decoder's own threads are started

  io_result read(char* buf, std::size_t n) override;
};

// Whether a frame read so far carried no check of its integrity.
inline bool read_unchecked(const decoding_reader& d) {
  return d.decoder != nullptr && d.decoder->met_unchecked_frame();
}

// Sets `d` up for a stream of format `c` (not plain) read from `raw`, the
// decoder's threads started by d.start_thread; false where the decoder
// cannot be made.
bool start_decoding(decoding_reader& d, compression c, sequential_file& raw);

// What holds no backup the tool reads, named by its first bytes: `head`
// read from a stream of format `outer` (plain where it is the file itself).
// Inside a compressed stream, a compressed format is one too. No fault where
// it is none of those.
fault refusal_of(const peeked_input& head, compression outer);

// A stream whose first read fails with `error`: a refused one.
struct refused_input : sequential_file {
  fault error;
  io_result read(char*, std::size_t) override { return io_failed(error); }
};
