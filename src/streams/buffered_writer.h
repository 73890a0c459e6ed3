// Buffered output with a sticky error state: once a write has failed nothing
// more reaches the file, so it keeps exactly the bytes written before.
// Only full buffers are written until the final flush, so with a storage
// aligned to pages every write starts at an aligned file offset from an
// aligned address, which the kernel copies fastest.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "streams/stream.h"

struct write_behind;

struct buffered_writer {
  writable_file* file = nullptr;
  char* buf = nullptr;  // capacity bytes, not owned
  std::size_t capacity = 0;
  std::size_t used = 0;
  bool error = false;
  fault cause;  // of the failure that set `error`
  write_behind* behind = nullptr;  // where full buffers are written on a thread of their own
};

void init_buffered_writer(buffered_writer& w, writable_file& file, char* storage, std::size_t capacity);

// Hands the buffered bytes to the file, retrying short and interrupted writes.
bool flush(buffered_writer& w);

bool write_bytes_slow(buffered_writer& w, const char* data, std::size_t n);

// False once the writer is in error, whether this write or an earlier one failed.
inline bool write_bytes(buffered_writer& w, const char* data, std::size_t n) {
  if (n <= w.capacity - w.used) {
    std::memcpy(w.buf + w.used, data, n);
    w.used += n;
    return !w.error;
  }
  return write_bytes_slow(w, data, n);
}

inline bool write_text(buffered_writer& w, std::string_view s) { return write_bytes(w, s.data(), s.size()); }

// The free part of the buffer, for a caller that formats in place; it then
// tells how much of it it used.
inline std::span<char> room(buffered_writer& w) { return {w.buf + w.used, w.capacity - w.used}; }
inline void commit(buffered_writer& w, std::size_t n) { w.used += n; }

// Where buffers are written behind: waits until every byte handed on is in
// the file, so that `error` says what is so; false if the writer is in error.
bool settle_writer(buffered_writer& w);

// Flushes and closes the file; false if either failed or the writer was
// already in error, that is, unless every byte is known to be in the file.
// A failure of the close itself sets `error` and `cause` as a write's does.
bool close_writer(buffered_writer& w);
