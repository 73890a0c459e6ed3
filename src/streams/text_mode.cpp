#include "streams/text_mode.h"

#include <cstring>

io_result crlf_reader::read(char* out, std::size_t n) {
  if (pos == end && failure.code == io_code::failed) return failure;
  std::size_t produced = 0;
  while (produced < n) {
    // A "\r" as the last raw byte waits for the next one, which may be its "\n".
    bool need_raw = pos == end || (end - pos == 1 && buf[pos] == '\r' && !raw_ended);
    if (need_raw) {
      if (produced > 0 || (pos == end && raw_ended)) break;
      std::size_t kept = end - pos;
      std::memmove(buf, buf + pos, kept);
      pos = 0;
      end = kept;
      io_result got = raw->read(buf + end, sizeof buf - end);
      if (got.code == io_code::failed && end - pos == 1) {
        // The "\r" that waited for its "\n" is the last byte there is: it
        // goes out first, and the failure with the next read.
        failure = got;
        out[0] = buf[pos++];
        return io_ok(1);
      }
      if (got.code != io_code::ok) return got;
      if (got.bytes == 0) raw_ended = true;
      end += got.bytes;
      continue;
    }
    if (buf[pos] == '\r') {
      if (pos + 1 < end && buf[pos + 1] == '\n') ++pos;  // the pair reads as its "\n"
      out[produced++] = buf[pos++];
      continue;
    }
    const void* cr = std::memchr(buf + pos, '\r', end - pos);
    std::size_t run = (cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - buf) : end) - pos;
    if (run > n - produced) run = n - produced;
    std::memcpy(out + produced, buf + pos, run);
    produced += run;
    pos += run;
  }
  return {io_code::ok, produced};
}

io_result crlf_writer::write(const char* buf, std::size_t n) {
  // Takes at most `piece` bytes per call; the caller comes back for the rest.
  constexpr std::size_t piece = 16 * 1024;
  char wide[2 * piece];
  std::size_t take = n < piece ? n : piece, len = 0;
  for (std::size_t i = 0; i < take; ++i) {
    if (buf[i] == '\n') wide[len++] = '\r';
    wide[len++] = buf[i];
  }
  io_result put = write_fully(*raw, wide, len);
  if (put.code == io_code::failed) return put;
  return io_ok(take);
}
