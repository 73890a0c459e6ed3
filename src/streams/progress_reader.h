// A stage of the backup's stream that counts the bytes that pass, for
// whoever shows the progress (the display, run/progress.h).
#pragma once

#include <cstdint>

#include "streams/stream.h"

// Told of the bytes read, as they are read.
struct read_observer {
  virtual ~read_observer() = default;
  virtual void bytes_read(std::uint64_t n) = 0;
};

struct progress_reader : sequential_file {
  sequential_file* raw = nullptr;
  read_observer* observer = nullptr;
  io_result read(char* buf, std::size_t n) override {
    io_result got = raw->read(buf, n);
    if (got.code == io_code::ok && got.bytes != 0) observer->bytes_read(got.bytes);
    return got;
  }
};
