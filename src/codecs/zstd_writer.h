// A stage of the new file's stream that compresses to zstd through the
// library's own worker threads, one frame with its checksum, as `zstd -T`
// writes it.
#pragma once

#include <cstddef>
#include <memory>

#include "stream.h"

struct zstd_writer : writable_file {
  writable_file* raw = nullptr;
  struct context;
  std::unique_ptr<context> c;
  io_result failure{io_code::ok, 0, 0};

  zstd_writer();
  ~zstd_writer() override;

  bool start(writable_file& below, int level, unsigned threads);
  io_result write(const char* buf, std::size_t n) override;
  io_result close() override;
};
