// Throughput of the pass over an in-memory backup: bytes and chunks per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backup_generator.h"
#include "pass_harness.h"

namespace {

const std::string& backup() {
  static const std::string b = [] {
    std::string s;
    generate_backup(64 << 20, 1, [&](std::string_view piece) { s += piece; });
    return s;
  }();
  return b;
}

// Arguments: the input buffer size, and whether standard output is the null
// device (no trace lines made) or not. Output buffers as in a real run; the
// files take every byte and keep none, like /dev/null.
void BM_Pass(benchmark::State& state) {
  pass_options o;
  o.input = static_cast<std::size_t>(state.range(0));
  o.output = 256 << 10;
  o.console = 64 << 10;
  o.discard = state.range(1) != 0;
  std::int64_t chunks = 0;
  for (auto _ : state) {
    memory_input in(backup(), memory_input::borrow{});
    memory_output out;
    out.keep = false;
    pass_setup s(in, out, o);
    s.con_file.keep = false;
    pass_result r = run_patching_pass(s.reader, s.writer, s.con);
    flush(s.con.out);
    benchmark::DoNotOptimize(r);
    chunks += r.pass_count;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(backup().size()));
  state.SetLabel(scan_form);
  state.counters["chunks"] = benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pass)
    ->ArgsProduct({{64 << 10, 256 << 10, 1 << 20}, {0, 1}})
    ->ArgNames({"input_buffer", "null_output"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
