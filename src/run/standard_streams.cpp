#include "run/standard_streams.h"

namespace {

constexpr std::size_t console_capacity = 64 * 1024;

void set_console(standard_streams& s, writable_file* to, bool interactive, bool discard) {
  init_buffered_writer(s.con.out, to != nullptr ? *to : s.nowhere, s.console_storage.get(), console_capacity);
  s.con.interactive = interactive;
  s.con.discard = discard || to == nullptr;
}

bool is_terminal(standard_streams& s, const env_file& f) { return s.system->facts(f).kind == file_kind::terminal; }

bool holds_data(standard_streams& s, const env_file& f) { return holds_data(s.system->facts(f)); }

// Whether the command line names standard output as a file to write: NEW
// as "-" or as a name of the file standard output is. A command line that
// is no patch nor --check is told by its names: a "-" after the first (but
// not with --check, whose one name is read), or a name of that file.
bool names_standard_output(standard_streams& s, const options& o) {
  if (o.what != command::usage_error)
    return o.new_file != nullptr &&
           (is_standard_stream(o.new_file) || s.system->names_same_file(*s.out, o.new_file));
  for (std::size_t i = 0; i < o.names.size(); ++i) {
    if (is_standard_stream(o.names[i])) {
      if (i > 0 && !o.check_asked) return true;
    } else if (s.system->names_same_file(*s.out, o.names[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

void open_standard_streams(standard_streams& s, env& system) {
  s.system = &system;
  s.in = &system.standard(standard_stream::input);
  s.out = &system.standard(standard_stream::output);
  s.err = &system.standard(standard_stream::error);
  s.out_text = &build_output_stack(s.out_stack, *s.out);
  s.err_text = &build_output_stack(s.err_stack, *s.err);
  s.console_storage = std::make_unique_for_overwrite<char[]>(console_capacity);
  const file_facts out = system.facts(*s.out);
  set_console(s, s.out_text, out.kind == file_kind::terminal, out.kind == file_kind::null_device);
  s.con.err = s.err_text;
}

void direct_messages(standard_streams& s, const options& o) {
  bool output_is_data = names_standard_output(s, o) && holds_data(s, *s.out);
  // Standard error on the new file (2> NEW, 2>> NEW).
  if (o.new_file != nullptr && !is_standard_stream(o.new_file) && holds_data(s, *s.err) &&
      s.system->names_same_file(*s.err, o.new_file))
    s.err_usable = false;
  // Silent, a patch says only why it failed, and says it where reasons go.
  bool silent = o.silent && o.what == command::patch;
  // Standard error on that same file would mix them again.
  if (output_is_data) s.err_usable = s.err_usable && !(holds_data(s, *s.err) && s.system->same_file(*s.err, *s.out));
  const file_facts err = s.system->facts(*s.err), out = s.system->facts(*s.out);
  if (output_is_data || silent) {
    s.messages_on_err = true;
    set_console(s, s.err_usable ? s.err_text : nullptr, err.kind == file_kind::terminal,
                err.kind == file_kind::null_device);
  } else {
    set_console(s, s.out_text, out.kind == file_kind::terminal, out.kind == file_kind::null_device);
  }
  s.con.err = s.err_usable ? s.err_text : nullptr;
}

void close_error_stream(standard_streams& s) {
  s.err_usable = false;
  s.con.err = nullptr;
}

bool show_progress(standard_streams& s, const options& o) {
  if (!s.err_usable || o.progress == progress_choice::off) return false;
  if (o.progress == progress_choice::on) return true;
  if (o.silent) return false;
  // For a person at a terminal who does not see the messages there.
  return is_terminal(s, *s.err) && !s.messages_on_err &&
         !(is_terminal(s, *s.out) && s.system->same_file(*s.out, *s.err));
}

void print_reason(standard_streams& s, std::string_view name, std::string_view reason) {
  flush(s.con.out);
  std::string line = "sqlmend: ";
  if (!name.empty()) line.append(name).append(": ");
  line.append(reason).append("\n");
  if (s.err_usable) {
    print_error(s.con, s.system->text_for_terminal(*s.err, line));
  } else if (!s.messages_on_err) {
    // Standard error is data; the reason follows the message it explains.
    print(s.con, line);
    flush(s.con.out);
  }
}

void print_text(standard_streams& s, std::string_view text) {
  print(s.con, text);
  flush(s.con.out);
}

std::string shown_name(const char* name, const char* standard) {
  if (name[0] == '\0') return "''";  // an empty name, said as one
  return is_standard_stream(name) ? standard : name;
}
