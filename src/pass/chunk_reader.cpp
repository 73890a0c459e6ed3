#include "pass/chunk_reader.h"

#include <cstring>

void init_chunk_reader(chunk_reader& r, sequential_file& file, char* storage, std::size_t capacity,
                       buffered_writer& copy_to) {
  r = chunk_reader{};
  r.file = &file;
  r.buf = storage;
  r.capacity = capacity;
  r.last = {r.last_copy, 0, 0};
  r.copy_to = &copy_to;
}

// What remains buffered when the input stops, by its end or by a failure, is
// the last chunk.
static chunk take_rest(chunk_reader& r) {
  chunk c = chunk_at(r.buf + r.pos, r.end - r.pos, true);
  if (c.size != 0) advance(r, c.size, c);
  return c;
}

chunk refill_and_read_chunk(chunk_reader& r) {
  write_copies(r);
  // Fewer than chunk_limit bytes are buffered and none is a line feed. Move
  // them in front of the read offset; the last chunk moves aside first so
  // that a read that delivers nothing can still show it.
  std::memmove(r.last_copy, r.last.data, r.last.size);
  r.last.data = r.last_copy;
  std::size_t carried = r.end - r.pos;
  std::memmove(r.buf + read_offset - carried, r.buf + r.pos, carried);
  r.pos = read_offset - carried;
  r.end = read_offset;

  for (;;) {
    io_result got = r.file->read(r.buf + r.end, r.capacity);
    if (got.code == io_code::interrupted) continue;
    if (got.code == io_code::failed) {
      r.error = true;
      r.cause = std::move(got.error);
      return take_rest(r);
    }
    if (got.bytes == 0) {
      r.eof = true;
      return take_rest(r);
    }
    r.end += got.bytes;
    r.read_total += got.bytes;
    chunk c = next_buffered_chunk(r);
    if (c.size != 0) return c;
    // A short read that still holds no whole chunk: keep reading.
  }
}
