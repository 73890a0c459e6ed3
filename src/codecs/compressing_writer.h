// A stage of the new file's stream that compresses what it is given in the
// format asked for, in blocks on every core (block_compressor.h).
#pragma once

#include <cstddef>
#include <memory>

#include "codecs/format.h"
#include "stream.h"

struct compressing_writer : writable_file {
  std::unique_ptr<writable_file> stage;

  // False where memory or threads cannot be had.
  bool start(compression c, int level, unsigned threads, writable_file& below);

  io_result write(const char* buf, std::size_t n) override { return stage->write(buf, n); }
  io_result close() override { return stage->close(); }
};
