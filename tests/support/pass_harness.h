// Runs the patching pass on memory streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_files.h"
#include "pass/patching_pass.h"

struct pass_run {
  pass_result result;
  std::string new_file;  // bytes that reached the output file
  std::string console;   // standard output
};

struct pass_options {
  std::size_t input = 4096;    // input buffer capacity
  std::size_t output = 4096;   // output buffer capacity
  bool discard = false;        // standard output is the null device
  std::size_t console = 4096;  // standard output buffer capacity
  std::int64_t trace_after = trace_threshold;
  bool fast_ways = true;
  bool trace = true;
  bool qualified = false;  // a current pg_dump's backup is patched too
};

inline pass_settings settings_of(const pass_options& o) {
  pass_settings s;
  s.trace_after = o.trace_after;
  s.fast_ways = o.fast_ways;
  s.trace = o.trace;
  s.qualified = o.qualified;
  return s;
}

// The buffers and streams of a pass over `in` and `out`, set up as a run sets
// them up.
struct pass_setup {
  std::vector<char> in_storage, out_storage, con_storage;
  memory_output con_file;
  chunk_reader reader;
  buffered_writer writer;
  console con;

  pass_setup(memory_input& in, memory_output& out, const pass_options& o)
      : in_storage(chunk_reader_storage(o.input)), out_storage(o.output), con_storage(o.console) {
    init_buffered_writer(writer, out, out_storage.data(), o.output);
    init_chunk_reader(reader, in, in_storage.data(), o.input, writer);
    init_buffered_writer(con.out, con_file, con_storage.data(), o.console);
    con.discard = o.discard;
  }
};

inline pass_run run_pass(memory_input& in, memory_output& out, pass_options o = {}) {
  pass_setup s(in, out, o);
  pass_run r;
  r.result = run_patching_pass(s.reader, s.writer, s.con, settings_of(o));
  flush(s.writer);  // as the run does on its way out, whatever the outcome
  flush(s.con.out);
  r.new_file = out.data;
  r.console = s.con_file.data;
  return r;
}

inline pass_run run_pass(const std::string& input, pass_options o = {}) {
  memory_input in(input);
  memory_output out;
  return run_pass(in, out, o);
}
