// Line-end translation of the Windows console's text mode, done here over
// binary streams: reading turns each "\r\n" into "\n", writing turns each
// "\n" into "\r\n". Every other byte passes unchanged, 0x1A included (text
// mode would end the input there and a truncated copy would pass as whole).
#pragma once

#include <cstddef>

#include "streams/stream.h"

struct crlf_reader : sequential_file {
  sequential_file* raw = nullptr;
  char buf[64 * 1024];  // raw bytes not yet translated are buf[pos, end)
  std::size_t pos = 0, end = 0;
  bool raw_ended = false;
  // A failed raw read that waits until the "\r" held before it is delivered.
  io_result failure{io_code::ok, 0, {}};
  io_result read(char* out, std::size_t n) override;
};

struct crlf_writer : writable_file {
  writable_file* raw = nullptr;
  io_result write(const char* buf, std::size_t n) override;
  io_result close() override { return raw->close(); }
};
