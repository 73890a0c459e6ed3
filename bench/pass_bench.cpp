// Throughput of the pass over an in-memory backup: bytes and chunks per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backup_generator.h"
#include "patching_pass.h"

namespace {

// Hands out a string in reads of the given size, as a file would.
struct string_file : sequential_file {
  const std::string* data;
  std::size_t pos = 0;
  io_result read(char* buf, std::size_t n) override {
    n = std::min(n, data->size() - pos);
    std::memcpy(buf, data->data() + pos, n);
    pos += n;
    return {io_code::ok, n};
  }
};

// Takes every byte and keeps none, like /dev/null.
struct discard_file : writable_file {
  io_result write(const char*, std::size_t n) override { return {io_code::ok, n}; }
};

const std::string& backup() {
  static const std::string b = [] {
    std::string s;
    generate_backup(64 << 20, 1, [&](std::string_view piece) { s += piece; });
    return s;
  }();
  return b;
}

// Arguments: the input buffer size, and whether standard output is the null
// device (no trace lines made) or not.
void BM_Pass(benchmark::State& state) {
  const std::size_t input_capacity = static_cast<std::size_t>(state.range(0));
  const bool discard = state.range(1) != 0;
  std::vector<char> in_storage(chunk_reader_storage(input_capacity)), out_storage(64 << 10),
      con_storage(64 << 10);
  std::int64_t chunks = 0;
  for (auto _ : state) {
    string_file in;
    in.data = &backup();
    discard_file out_file, con_file;
    chunk_reader reader;
    init_chunk_reader(reader, in, in_storage.data(), input_capacity);
    buffered_writer out;
    init_buffered_writer(out, out_file, out_storage.data(), out_storage.size());
    console con;
    init_buffered_writer(con.out, con_file, con_storage.data(), con_storage.size());
    con.discard = discard;
    pass_result r = run_patching_pass(reader, out, con);
    flush(con.out);
    benchmark::DoNotOptimize(r);
    chunks += r.pass_count;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(backup().size()));
  state.counters["chunks"] = benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pass)
    ->ArgsProduct({{64 << 10, 256 << 10, 1 << 20}, {0, 1}})
    ->ArgNames({"input_buffer", "null_output"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
