// The standard streams of a run, and which of them may carry what. No
// message, reason or display ever lands in the new file or the backup: where
// standard output carries the new file's data, the messages go to standard
// error; where standard error is the new file or the backup, nothing goes
// there. Every write to either goes through the console.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "run/command_line.h"
#include "run/stream_stack.h"
#include "streams/console.h"
#include "streams/env.h"

// Takes what is written and keeps nothing: where messages may not go.
struct nowhere_file : writable_file {
  io_result write(const char*, std::size_t n) override { return io_ok(n); }
  io_result close() override { return io_ok(0); }
};

struct standard_streams {
  env* system = nullptr;
  env_file* in = nullptr;
  env_file* out = nullptr;
  env_file* err = nullptr;
  output_stack out_stack, err_stack;
  writable_file* out_text = nullptr;  // standard output and error as text (line ends)
  writable_file* err_text = nullptr;
  nowhere_file nowhere;
  console con;  // where the messages go, and the reasons
  std::unique_ptr<char[]> console_storage;
  bool err_usable = true;        // false: standard error is the new file or the backup
  bool messages_on_err = false;  // standard output carries the new file
};

// The environment's standard streams, the messages on standard output.
void open_standard_streams(standard_streams& s, env& system);

// Where the messages go, decided before the first of them, from the names
// on the command line and what the streams are.
void direct_messages(standard_streams& s, const options& o);

// Standard error can take nothing (it is the backup): the console stops
// writing there.
void close_error_stream(standard_streams& s);

// Whether the progress display is shown, on standard error.
bool show_progress(standard_streams& s, const options& o);

// "sqlmend: NAME: REASON" after the message before it: on standard error,
// or, where that is data, after the messages on standard output.
void print_reason(standard_streams& s, std::string_view name, std::string_view reason);

// The help or the version, on standard output.
void print_text(standard_streams& s, std::string_view text);

// How a name is shown in a reason: "-" as the stream it stands for.
std::string shown_name(const char* name, const char* standard);
