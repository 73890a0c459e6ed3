// What one compressed format's library does for decoding_reader: decode a
// stretch of input, and say where frames (gzip members) end, so that frames
// one after another read as one stream, as each format's own tool reads them.
// One implementation per format, each in a file of its own, made by the
// format's row (format.h).
#pragma once

#include <cstddef>
#include <memory>

#include "codecs/format.h"
#include "streams/stream.h"
#include "streams/thread_starter.h"

struct decode_step {
  std::size_t consumed;  // input used
  std::size_t produced;  // output written
  bool frame_ended;      // the last input used ended a frame (or padding the format allows after one)
  fault error;           // none, or a codec fault: the input is not valid
};

struct frame_decoder {
  virtual ~frame_decoder() = default;
  // Decodes from in[0, in_size) into out[0, out_size). Uses no input and
  // writes no output only when it needs more input.
  virtual decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                             std::size_t out_size) = 0;
  // Ready for the next frame, after one ended.
  virtual void next_frame() = 0;
  // The failure of input that ends inside a frame.
  virtual fault truncated() const = 0;
  // The input has ended inside a frame: output that a decoder with threads
  // still holds from what came before goes out first, a step at a time;
  // then frame_ended where the input ended where a frame did after all, or
  // the failure of input that ends inside a frame.
  virtual decode_step finish(unsigned char*, std::size_t) { return {0, 0, false, truncated()}; }
  // Whether a frame so far carried no check of its integrity, where its
  // writer chose none (xz --check=none): its data was read unverified.
  virtual bool met_unchecked_frame() const { return false; }
};

// The decoders that run on threads of their own, on as many as asked (1:
// in the calling thread alone), so that tests and the fuzzer run every way;
// the format's row makes them on one thread per core. bzip2's holds at
// most `block_output` bytes of a block's output (0: its own size), and
// starts its threads by `start_thread` (xz's are liblzma's own).
std::unique_ptr<frame_decoder> make_xz_decoder_on(unsigned threads);
std::unique_ptr<frame_decoder> make_bzip2_decoder_on(unsigned threads, std::size_t block_output = 0,
                                                     thread_starter start_thread = start_system_thread);
