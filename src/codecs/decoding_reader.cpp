#include "codecs/decoding_reader.h"

#include <cstring>

#include "codecs/codec_error.h"

void peeked_input::peek() {
  // Once the bytes at hand tell what the stream is, no more are waited for:
  // they may be long in coming.
  while (head_size < magic_size &&
         (head_size < text_magic_size || std::memchr(head, 0, head_size) != nullptr) &&
         !magic_settled(head, head_size)) {
    io_result got = raw->read(reinterpret_cast<char*>(head) + head_size, magic_size - head_size);
    if (got.code == io_code::interrupted) continue;
    if (got.code == io_code::failed) {
      held = got;
      return;
    }
    if (got.bytes == 0) return;
    head_size += got.bytes;
  }
}

io_result peeked_input::read(char* buf, std::size_t n) {
  std::size_t given = 0;
  if (head_pos < head_size) {
    given = std::min(n, head_size - head_pos);
    std::memcpy(buf, head + head_pos, given);
    head_pos += given;
    // The rest of this read from the stream itself, so that later reads
    // start where the file's own blocks do; not where the stream gave less
    // than was peeked for, which may be all a pipe has for now.
    if (given == n || held.code == io_code::failed || head_size < magic_size) return io_ok(given);
  }
  if (held.code == io_code::failed) return held;
  io_result got = raw->read(buf + given, n - given);
  if (given == 0) return got;
  if (got.code == io_code::failed) {
    held = got;
    return io_ok(given);
  }
  return io_ok(given + (got.code == io_code::ok ? got.bytes : 0));
}

bool start_decoding(decoding_reader& d, compression c, sequential_file& raw) {
  d.raw = &raw;
  const format_row* row = row_of(c);
  if (row != nullptr) d.decoder = row->make_decoder(d.start_thread);
  d.input.reset(new (std::nothrow) unsigned char[decoding_reader::input_capacity]);
  return d.decoder != nullptr && d.input != nullptr;
}

fault refusal_of(const peeked_input& head, compression outer) {
  // Compressed again inside: its own tool takes the outer format off first.
  if (outer != compression::plain) {
    compression inner = format_of_magic(head.head, head.head_size);
    if (inner != compression::plain) return compressed_twice(outer, inner);
  }
  const foreign_row* kind = foreign_of_magic(head.head, head.head_size);
  if (kind == nullptr) return {};
  return not_a_backup(outer, static_cast<std::size_t>(kind - foreign_rows().data()));
}

io_result decoding_reader::read(char* buf, std::size_t n) {
  auto* out = reinterpret_cast<unsigned char*>(buf);
  std::size_t produced = 0;
  bool stalled = false;  // the decoder wants more than is buffered
  while (produced < n && failure.code != io_code::failed) {
    if (in_pos == in_end || stalled) {
      if (raw_ended) {
        // The end of the input: between frames it ends the stream too. A
        // decoder with threads may still hold output from before it.
        if (at_frame_start && in_pos == in_end) break;
        decode_step last = decoder->finish(out + produced, n - produced);
        if (last.error) {
          failure = io_failed(std::move(last.error));
          break;
        }
        produced += last.produced;
        if (last.frame_ended && in_pos == in_end) {
          at_frame_start = true;
          break;
        }
        if (last.produced == 0) {
          failure = io_failed(decoder->truncated());
          break;
        }
        continue;
      }
      // What is decoded goes up before reading on: more input may be long
      // in coming (a pipe), and the pass may need none of it.
      if (produced > 0) break;
      // What is left, which cannot be decoded without more, moves to the front.
      std::memmove(input.get(), input.get() + in_pos, in_end - in_pos);
      in_end -= in_pos;
      in_pos = 0;
      io_result got = raw->read(reinterpret_cast<char*>(input.get()) + in_end, input_capacity - in_end);
      if (got.code == io_code::interrupted) return got;
      if (got.code == io_code::failed) {
        failure = got;
        break;
      }
      in_end += got.bytes;
      raw_ended = got.bytes == 0;
      stalled = false;
      continue;
    }
    decode_step step = decoder->decode(input.get() + in_pos, in_end - in_pos, out + produced, n - produced);
    if (step.error) {
      failure = io_failed(std::move(step.error));
      break;
    }
    in_pos += step.consumed;
    produced += step.produced;
    if (step.consumed > 0) at_frame_start = false;
    if (step.frame_ended) {
      decoder->next_frame();
      at_frame_start = true;
    }
    stalled = step.consumed == 0 && step.produced == 0;
  }
  // Bytes decoded before a failure go out first; the failure with the next read.
  if (produced > 0) return io_ok(produced);
  if (failure.code == io_code::failed) return failure;
  return io_ok(0);
}
