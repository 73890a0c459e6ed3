// Runs the real pass on the fuzzer's bytes beside the plain model of it, with
// buffer sizes, read and write sizes and the trace threshold taken from the
// first bytes, so that chunk, buffer and console boundaries meet in every
// way, and stops on any difference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pass_harness.h"
#include "reference_pass.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "difference: %s\n", what);
    std::abort();
  }
}

constexpr std::size_t settings_size = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < settings_size) return 0;
  pass_options o;
  o.input = 1 + data[0] % 128;
  o.output = 1 + data[1] % 200;
  std::size_t max_read = data[2] % 64 == 0 ? ~std::size_t{0} : data[2] % 64;
  o.discard = (data[3] & 8) != 0;
  o.fast_ways = (data[3] & 16) == 0;                 // else every chunk through the general loop
  o.trace = (data[3] & 32) == 0;                     // else no trace lines (--quiet)
  o.qualified = (data[3] & 64) != 0;                 // a current pg_dump's backup is patched too
  std::size_t interrupt_every = (data[3] >> 1) % 4;  // 0: never, else every 2nd to 4th call
  if (interrupt_every != 0) ++interrupt_every;
  // Console buffers below and above the room of one trace line, so that lines
  // are split across its flushes.
  o.console = 1 + data[4] % 200;
  // Trace lines from the first attempts on, so short inputs reach them too.
  o.trace_after = data[5] == 255 ? trace_threshold : data[5] % 64;
  const std::string backup(reinterpret_cast<const char*>(data + settings_size), size - settings_size);

  reference_result want = reference_pass(backup, o.trace ? o.trace_after : INT64_MAX, o.qualified);
  memory_input in(backup);
  in.max_read = max_read;
  in.interrupt_every = interrupt_every;
  memory_output out;
  out.max_write = 1 + data[2] % 7;
  out.interrupt_every = interrupt_every;
  pass_run got = run_pass(in, out, o);

  check(got.result.outcome ==
            (want.patched_at_line != 0 ? pass_outcome::already_patched : pass_outcome::finished),
        "outcome");
  check(got.result.mark_line == want.patched_at_line, "line of a patched mark");
  check(got.result.found_count == want.found_count, "found_count");
  check(got.result.skipping == want.skipping, "skipping");
  check(got.result.pass_count == want.pass_count, "pass_count");
  check(got.new_file == want.new_file, "new file");
  check(got.result.classes_line == want.classes_line, "the line the operator classes went before");
  check(got.console == (o.discard ? std::string() : want.console), "standard output");
  return 0;
}
