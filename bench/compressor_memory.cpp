// compressor_memory FORMAT LEVEL CORES SIZE: compresses a generated backup of
// about SIZE bytes into nothing on as many threads as a machine of CORES cores
// starts by default, whatever this machine has, and prints what the blocks in
// flight take by the compressor's count. Run under /usr/bin/time -v for the
// peak resident memory (bench/compressor_memory.sh).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "backup_generator.h"
#include "codecs/block_compressor.h"

namespace {

struct null_file : writable_file {
  io_result write(const char*, std::size_t n) override { return io_ok(n); }
  io_result close() override { return io_ok(0); }
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<compression> format = argc == 5 ? format_named(argv[1]) : std::nullopt;
  if (!format || *format == compression::plain) {
    std::fprintf(stderr, "usage: compressor_memory gzip|zstd|lz4 LEVEL CORES SIZE\n");
    return 2;
  }
  int level = std::atoi(argv[2]);
  unsigned threads = compression_threads(0, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  std::uint64_t size = std::strtoull(argv[4], nullptr, 10);
  null_file nothing;
  block_compressor compressor;
  if (compressor.start(nothing, *format, level, threads)) return 1;
  bool ok = true;
  generate_backup(size, 1, [&](std::string_view s) {
    if (ok) ok = write_fully(compressor, s.data(), s.size()).code == io_code::ok;
  });
  ok = compressor.close().code == io_code::ok && ok;
  std::printf("%s -%d, %u threads asked, %zu started, %zu jobs: %.1f MiB in flight\n", argv[1], level,
              threads, compressor.workers.size(), compressor.jobs.size(),
              static_cast<double>(compressor.memory()) / (1 << 20));
  return ok ? 0 : 1;
}
