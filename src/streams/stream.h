// The two narrow interfaces everything else reads and writes through, so the
// core runs the same on real files, on memory, and on files that fail on cue.
// Stages of a stream (progress counting, line ends, decompression) are these
// same interfaces over another one.
#pragma once

#include <cstddef>
#include <utility>

#include "streams/fault.h"

enum class io_code {
  ok,           // `bytes` moved; for a read, 0 bytes means end of input
  interrupted,  // nothing moved, try again (EINTR)
  failed,       // the stream is broken; do not try again
};

struct io_result {
  io_code code;
  std::size_t bytes;
  fault error = {};  // with io_code::failed: why
};

inline io_result io_ok(std::size_t bytes) { return {io_code::ok, bytes, {}}; }
inline io_result io_failed(fault error) { return {io_code::failed, 0, std::move(error)}; }
// A failure the system reported with `code`.
inline io_result io_failed_system(int code) { return io_failed(system_fault(code)); }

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
    if (put.bytes == 0) return io_failed(system_fault(0, "the file took no bytes"));
    data += put.bytes;
    n -= put.bytes;
  }
  return io_ok(0);
}
