// The two narrow interfaces everything else reads and writes through, so the
// core runs the same on real files, on memory, and on files that fail on cue.
#pragma once

#include <cstddef>

enum class io_code {
  ok,           // `bytes` moved; for a read, 0 bytes means end of input
  interrupted,  // nothing moved, try again (EINTR)
  failed,       // the stream is broken; do not try again
};

struct io_result {
  io_code code;
  std::size_t bytes;
};

struct sequential_file {
  virtual ~sequential_file() = default;
  // Reads at most n bytes; fewer is not the end of input, 0 is.
  virtual io_result read(char* buf, std::size_t n) = 0;
};

struct writable_file {
  virtual ~writable_file() = default;
  // Writes at most n bytes; a short count is no failure, the caller retries.
  virtual io_result write(const char* buf, std::size_t n) = 0;
  // Ends the writing. False when the file system reports that what was
  // written may not all be there (NFS and quotas report write errors here).
  virtual bool close() = 0;
};

// Writes all n bytes, retrying short and interrupted writes; false once the
// file fails.
inline bool write_fully(writable_file& f, const char* data, std::size_t n) {
  while (n > 0) {
    io_result put = f.write(data, n);
    if (put.code == io_code::interrupted) continue;
    if (put.code == io_code::failed || put.bytes == 0) return false;
    data += put.bytes;
    n -= put.bytes;
  }
  return true;
}
