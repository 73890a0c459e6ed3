// Runs the patching pass on memory streams.
#pragma once

#include <string>
#include <vector>

#include "fake_files.h"
#include "patching_pass.h"

struct pass_run {
  pass_result result;
  std::string new_file;  // bytes that reached the output file
  std::string console;   // standard output
};

struct pass_options {
  std::size_t input = 4096;   // input buffer capacity
  std::size_t output = 4096;  // output buffer capacity
  bool discard = false;       // standard output is the null device
};

inline pass_run run_pass(memory_input& in, memory_output& out, pass_options sizes = {}) {
  std::vector<char> in_storage(chunk_reader_storage(sizes.input));
  std::vector<char> out_storage(sizes.output);
  std::vector<char> con_storage(4096);
  memory_output con_file;
  chunk_reader reader;
  init_chunk_reader(reader, in, in_storage.data(), sizes.input);
  buffered_writer writer;
  init_buffered_writer(writer, out, out_storage.data(), sizes.output);
  console con;
  init_buffered_writer(con.out, con_file, con_storage.data(), con_storage.size());
  con.discard = sizes.discard;
  pass_run r;
  r.result = run_patching_pass(reader, writer, con);
  flush(writer);  // as the run does on its way out, whatever the outcome
  flush(con.out);
  r.new_file = out.data;
  r.console = con_file.data;
  return r;
}

inline pass_run run_pass(const std::string& input, pass_options sizes = {}) {
  memory_input in(input);
  memory_output out;
  return run_pass(in, out, sizes);
}
