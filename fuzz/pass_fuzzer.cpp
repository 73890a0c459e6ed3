// Runs the real pass on the fuzzer's bytes beside the plain model of it, with
// buffer and read sizes taken from the first bytes so that chunk and buffer
// boundaries meet in every way, and stops on any difference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/pass_harness.h"
#include "../tests/reference_pass.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "difference: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  pass_options sizes;
  sizes.input = 1 + data[0] % 128;
  sizes.output = 1 + data[1] % 200;
  std::size_t max_read = data[2] % 64 == 0 ? ~std::size_t{0} : data[2] % 64;
  // Some inputs start past the trace threshold, so trace lines are compared too.
  std::string backup = (data[3] & 1) ? std::string(4930, '\n') : std::string();
  sizes.discard = (data[3] & 8) != 0;
  std::size_t interrupt_every = (data[3] >> 1) % 4;  // 0: never, else every 2nd to 4th call
  if (interrupt_every != 0) ++interrupt_every;
  backup.append(reinterpret_cast<const char*>(data + 4), size - 4);

  reference_result want = reference_pass(backup);
  memory_input in(backup);
  in.max_read = max_read;
  in.interrupt_every = interrupt_every;
  memory_output out;
  out.max_write = 1 + data[2] % 7;
  out.interrupt_every = interrupt_every;
  pass_run got = run_pass(in, out, sizes);

  check(got.result.outcome == pass_outcome::finished, "outcome");
  check(got.result.found_count == want.found_count, "found_count");
  check(got.result.skipping == want.skipping, "skipping");
  check(got.result.pass_count == want.pass_count, "pass_count");
  check(got.new_file == want.new_file, "new file");
  check(got.console == (sizes.discard ? std::string() : want.console), "standard output");
  return 0;
}
