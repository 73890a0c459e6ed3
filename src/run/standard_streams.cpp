#include "run/standard_streams.h"

#include <cstring>

#include "streams/os.h"

namespace {

constexpr std::size_t console_capacity = 64 * 1024;

void set_console(standard_streams& s, writable_file* to, bool interactive, bool discard) {
  init_buffered_writer(s.con.out, to != nullptr ? *to : s.nowhere, s.console_storage.get(), console_capacity);
  s.con.interactive = interactive;
  s.con.discard = discard || to == nullptr;
}

}  // namespace

void open_standard_streams(standard_streams& s) {
  open_standard_input(s.in);
  open_standard_output(s.out);
  open_standard_error(s.err);
  s.out_text = &build_output_stack(s.out_stack, s.out);
  s.err_text = &build_output_stack(s.err_stack, s.err);
  s.console_storage = std::make_unique_for_overwrite<char[]>(console_capacity);
  set_console(s, s.out_text, is_terminal(s.out), is_null_device(s.out));
}

bool names_standard_output(const standard_streams& s, int argc, char** argv) {
  // The arguments told apart as the command line tells them, so that a "-"
  // that stands for standard input (the first name, or --check's) counts
  // for nothing.
  bool options_end = false, check = false, dash_after_first = false, same = false;
  int names = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_end && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) options_end = true;
      if (std::strcmp(arg, "--check") == 0) check = true;
      // -T with its number in the next argument.
      if (arg[1] != '-' && arg[std::strlen(arg) - 1] == 'T') ++i;
      continue;
    }
    if (is_standard_stream(arg))
      dash_after_first = dash_after_first || names > 0;
    else
      same = same || names_same_file(s.out, arg);
    ++names;
  }
  return same || (dash_after_first && !check);
}

void direct_messages(standard_streams& s, const options& o, bool output_named) {
  bool output_is_data = output_named && holds_data(s.out);
  // Standard error on the new file (2> NEW, 2>> NEW).
  if (o.new_file != nullptr && !is_standard_stream(o.new_file) && holds_data(s.err) &&
      names_same_file(s.err, o.new_file))
    s.err_usable = false;
  // Silent, a patch says only why it failed, and says it where reasons go.
  bool silent = o.silent && o.what == command::patch;
  // Standard error on that same file would mix them again.
  if (output_is_data) s.err_usable = s.err_usable && !(holds_data(s.err) && same_file(s.err, s.out));
  if (output_is_data || silent) {
    s.messages_on_err = true;
    set_console(s, s.err_usable ? s.err_text : nullptr, is_terminal(s.err), is_null_device(s.err));
  } else {
    set_console(s, s.out_text, is_terminal(s.out), is_null_device(s.out));
  }
}

bool show_progress(const standard_streams& s, const options& o) {
  if (!s.err_usable || o.progress == progress_choice::off) return false;
  if (o.progress == progress_choice::on) return true;
  // For a person at a terminal who does not see the messages there.
  return is_terminal(s.err) && !s.messages_on_err && !same_terminal(s.out, s.err);
}

void print_reason(standard_streams& s, std::string_view name, std::string_view reason) {
  flush(s.con.out);
  std::string line = "sqlmend: ";
  if (!name.empty()) line.append(name).append(": ");
  line.append(reason).append("\n");
  if (s.err_usable) {
    line = text_for_terminal(s.err, line);
    write_fully(*s.err_text, line.data(), line.size());
  } else if (!s.messages_on_err) {
    // Standard error is data; the reason follows the message it explains.
    print(s.con, line);
    flush(s.con.out);
  }
}

void print_text(standard_streams& s, std::string_view text) {
  write_fully(*s.out_text, text.data(), text.size());
}

std::string shown_name(const char* name, const char* standard) {
  if (name[0] == '\0') return "''";  // an empty name, said as one
  return is_standard_stream(name) ? standard : name;
}
