// The two narrow interfaces everything else reads and writes through, so the
// core runs the same on real files, on memory, and on files that fail on cue.
// Stages of a stream (progress counting, line ends, decompression) are these
// same interfaces over another one.
#pragma once

#include <cstddef>

enum class io_code {
  ok,           // `bytes` moved; for a read, 0 bytes means end of input
  interrupted,  // nothing moved, try again (EINTR)
  failed,       // the stream is broken; do not try again
};

// Why an operation failed, as the system said it (see os.h): errno on POSIX;
// on Windows the system's error code, or -errno where the C runtime gave
// none. 0 where no system error stands behind a failure.
using os_error = int;

struct io_result {
  io_code code;
  std::size_t bytes;
  os_error error = 0;  // with io_code::failed
};

inline io_result io_ok(std::size_t bytes) { return {io_code::ok, bytes, 0}; }
inline io_result io_failed(os_error error) { return {io_code::failed, 0, error}; }

struct sequential_file {
  virtual ~sequential_file() = default;
  // Reads at most n bytes; fewer is not the end of input, 0 is.
  virtual io_result read(char* buf, std::size_t n) = 0;
};

struct writable_file {
  virtual ~writable_file() = default;
  // Writes at most n bytes; a short count is no failure, the caller retries.
  virtual io_result write(const char* buf, std::size_t n) = 0;
  // Ends the writing. Fails when the file system reports that what was
  // written may not all be there (NFS and quotas report write errors here),
  // or when a stage cannot put out what it still holds.
  virtual io_result close() = 0;
};

// Writes all n bytes, retrying short and interrupted writes; the failure,
// once the file fails.
inline io_result write_fully(writable_file& f, const char* data, std::size_t n) {
  while (n > 0) {
    io_result put = f.write(data, n);
    if (put.code == io_code::interrupted) continue;
    if (put.code == io_code::failed) return put;
    if (put.bytes == 0) return io_failed(0);
    data += put.bytes;
    n -= put.bytes;
  }
  return io_ok(0);
}
