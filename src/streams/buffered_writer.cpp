/*
 * Gathers small writes in a caller-supplied buffer and passes it on when full, either straight to
 * the file or to a write-behind that returns another buffer to fill. Call init_buffered_writer
 * first and close_writer last, since leftover bytes go out in its flush. The first failure's cause
 * is kept.
 */
#include "streams/buffered_writer.h"

#include <utility>

#include "streams/write_behind.h"

void init_buffered_writer(buffered_writer& w, writable_file& file, char* storage, std::size_t capacity) {
  w = buffered_writer{};
  w.file = &file;
  w.buf = storage;
  w.capacity = capacity;
}

namespace {

void fail(buffered_writer& w, io_result& put) {
  w.error = true;
  w.cause = std::move(put.error);
}

}  // namespace

bool flush(buffered_writer& w) {
  std::size_t n = w.used;
  w.used = 0;  // after a failure the bytes are dropped, so the buffer never overflows
  if (w.error) return false;
  if (w.behind != nullptr) {
    if (n == 0) return true;
    io_result failed;
    char* next = hand_off(*w.behind, w.buf, n, failed);
    if (next == nullptr) {
      fail(w, failed);
      return false;
    }
    // Filling goes on in the returned buffer, so a span taken from room() before a flush must be
    // fetched again.
    w.buf = next;
    return true;
  }
  io_result put = write_fully(*w.file, w.buf, n);
  if (put.code == io_code::failed) {
    w.error = true;
    w.cause = std::move(put.error);
  }
  return !w.error;
}

bool write_bytes_slow(buffered_writer& w, const char* data, std::size_t n) {
  for (;;) {
    if (w.capacity == 0) {
      // A writer without a buffer hands everything on as it comes.
      if (w.error) return false;
      io_result put = write_fully(*w.file, data, n);
      if (put.code == io_code::failed) {
        w.error = true;
        w.cause = put.error;
      }
      return !w.error;
    }
    // With capacity 8, 6 used and n = 5, 2 bytes fill the buffer, the flush empties it, and the
    // next round stores the other 3.
    std::size_t take = w.capacity - w.used < n ? w.capacity - w.used : n;
    std::memcpy(w.buf + w.used, data, take);
    w.used += take;
    data += take;
    n -= take;
    if (n == 0) return !w.error;
    if (!flush(w)) return false;
  }
}

bool settle_writer(buffered_writer& w) {
  if (w.behind == nullptr || w.error) return !w.error;
  io_result failed;
  if (!settle(*w.behind, failed)) fail(w, failed);
  return !w.error;
}

bool close_writer(buffered_writer& w) {
  bool flushed = flush(w) && settle_writer(w);
  if (w.behind != nullptr) stop_write_behind(*w.behind);
  io_result closed = w.file->close();
  // The close runs even after a failed flush, but must not replace that earlier cause.
  if (closed.code == io_code::failed && !w.error) {
    w.error = true;
    w.cause = std::move(closed.error);
  }
  return flushed && closed.code != io_code::failed;
}
