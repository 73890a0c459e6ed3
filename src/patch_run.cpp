#include "patch_run.h"

#include <algorithm>
#include <string>
#include <thread>

#include "backup_check.h"
#include "codecs/codec_error.h"
#include "command_line.h"
#include "fd_file.h"
#include "os.h"
#include "progress.h"
#include "stream_stack.h"
#include "verdict.h"

namespace {

constexpr std::size_t input_capacity = 256 * 1024;
constexpr std::size_t output_capacity = 256 * 1024;
constexpr std::size_t console_capacity = 64 * 1024;

// Fixed storage, whatever the size of the backup.
alignas(4096) char input_storage[chunk_reader_storage(input_capacity)];
alignas(4096) char output_storage[output_capacity];
alignas(4096) char console_storage[console_capacity];

#ifdef _WIN32
constexpr bool slash_help = true;
#else
constexpr bool slash_help = false;
#endif

// Takes what is written and keeps nothing: where messages may not go.
struct nowhere_file : writable_file {
  io_result write(const char*, std::size_t n) override { return io_ok(n); }
  io_result close() override { return io_ok(0); }
};

// The standard streams, and which of them may carry what. No message,
// reason or display ever lands in the new file or the backup: when standard
// output carries the new file's data, the messages go to standard error.
struct standard_streams {
  fd_file in, out, err;
  output_stack out_stack, err_stack;
  writable_file* out_text = nullptr;  // standard output and error as text (line ends)
  writable_file* err_text = nullptr;
  nowhere_file nowhere;
  console con;
  bool err_usable = true;        // false: standard error is the new file or the backup
  bool messages_on_err = false;  // standard output carries the new file
};

void set_console(standard_streams& s, writable_file* to, bool interactive, bool discard) {
  init_buffered_writer(s.con.out, to != nullptr ? *to : s.nowhere, console_storage, console_capacity);
  s.con.interactive = interactive;
  s.con.discard = discard || to == nullptr;
}

std::string shown_name(const char* name, const char* standard) {
  return is_standard_stream(name) ? standard : name;
}

// "sqlmend: NAME: REASON" on standard error, after the message before it.
void print_reason(standard_streams& s, const std::string& name, const std::string& text) {
  flush(s.con.out);
  if (!s.err_usable) return;
  std::string line = "sqlmend: " + (name.empty() ? "" : name + ": ") + text + "\n";
  line = text_for_terminal(s.err, line);
  write_fully(*s.err_text, line.data(), line.size());
}

void print_text(standard_streams& s, std::string_view text) {
  write_fully(*s.out_text, text.data(), text.size());
}

// Where the messages go, decided before the first of them: standard output,
// unless it carries the new file's data (a regular file or a pipe; the null
// device or a terminal as both is no conflict).
void direct_messages(standard_streams& s, const options& o) {
  bool new_is_output =
      o.new_file != nullptr && (is_standard_stream(o.new_file) || names_same_file(s.out, o.new_file));
  if (new_is_output && holds_data(s.out)) {
    // Standard error on that same file would mix them again.
    s.err_usable = !(holds_data(s.err) && same_file(s.err, s.out));
    s.messages_on_err = true;
    writable_file* to = s.err_usable ? s.err_text : nullptr;
    set_console(s, to, is_terminal(s.err), is_null_device(s.err));
  } else {
    set_console(s, s.out_text, is_terminal(s.out), is_null_device(s.out));
  }
}

struct run_files {
  fd_file backup, new_file;
  backup_stack backup_stages;
  output_stack new_stages;
};

bool show_progress(const standard_streams& s, const options& o) {
  if (!s.err_usable || o.progress == progress_choice::off) return false;
  if (o.progress == progress_choice::on) return true;
  // For a person at a terminal who does not see the messages there.
  return is_terminal(s.err) && !s.messages_on_err && !same_terminal(s.out, s.err);
}

// Opens the backup; false, with the message and the reason, where it
// cannot be read or a standard stream is the backup itself.
bool open_backup(standard_streams& s, const options& o, const std::string& backup_name, fd_file& backup) {
  console& con = s.con;
  os_error opened = 0;
  if (is_standard_stream(o.backup)) {
    if (is_terminal(s.in)) {
      print_message(con, message::cannot_read);
      print_reason(s, backup_name, "a terminal; the backup comes from a file or a pipe");
      return false;
    }
    opened = open_standard_input_copy(backup);
  } else {
    opened = open_for_read(backup, o.backup);
  }
  if (opened != 0) {
    print_message(con, message::cannot_read);
    print_reason(s, backup_name, failure_text(opened));
    return false;
  }
  // Writing into the backup would change it, and reading on would read
  // what was written: refused before anything is written.
  bool out_is_backup = holds_data(s.out) && same_file(s.out, backup);
  bool err_is_backup = holds_data(s.err) && same_file(s.err, backup);
  if (out_is_backup || err_is_backup) {
    std::string why = std::string(out_is_backup ? "standard output" : "standard error") +
                      " is this backup; nothing is written into it";
    if (!err_is_backup) {
      print_reason(s, backup_name, why);
    } else if (!out_is_backup) {
      // The one place left to say it.
      s.err_usable = false;
      print(con, "sqlmend: " + backup_name + ": " + why + "\n");
    }
    return false;
  }
  return true;
}

// Where the backup's decoder cannot be set up: a read that failed.
pass_result without_backup() {
  pass_result r;
  r.outcome = pass_outcome::stream_error;
  r.cause = failure_cause::read;
  r.error = codec_error(codec_failure::no_memory);
  return r;
}

// How the new file is written: its format, told by --format or its name, and
// the level (checked against the format's range by the command line) and
// threads for compression.
struct output_choice {
  compression format;
  int level;
  unsigned threads;
};

output_choice choose_output(const options& o) {
  output_choice c{};
  c.format = o.format                         ? *o.format
             : is_standard_stream(o.new_file) ? compression::plain
                                              : format_of_name(o.new_file);
  level_range levels = levels_of(c.format);
  c.level = o.level != 0 ? o.level : levels.standard;
  if (c.format != compression::plain)
    c.threads = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  return c;
}

void start_display(progress_display& progress, standard_streams& s, const options& o, const fd_file& backup) {
  bool shown = show_progress(s, o);
  start_progress(progress, shown ? &s.err : nullptr, is_terminal(s.err) ? &s.err : nullptr,
                 file_size(backup));
}

int patch(standard_streams& s, const options& o, const output_choice& out) {
  static run_files files;
  const std::string backup_name = shown_name(o.backup, "standard input");
  const std::string new_name = shown_name(o.new_file, "standard output");
  direct_messages(s, o);
  console& con = s.con;
  if (!open_backup(s, o, backup_name, files.backup)) return 1;
  print_message(con, message::read_opened);

  // Opening the new file empties it; over the backup that would lose it.
  if (!is_standard_stream(o.new_file) && names_same_file(files.backup, o.new_file)) {
    print_message(con, message::over_backup);
    print_reason(s, new_name, "is the backup " + backup_name + " (the same file under another name)");
    return 1;
  }
  os_error opened = is_standard_stream(o.new_file) ? open_standard_output_copy(files.new_file)
                                                   : open_for_write(files.new_file, o.new_file, files.backup);
  writable_file* new_file = nullptr;
  if (opened == 0) {
    new_file = build_new_file_stack(files.new_stages, files.new_file, out.format, out.level, out.threads);
    if (new_file == nullptr) opened = codec_error(codec_failure::no_memory);
  }
  if (opened != 0) {
    print_message(con, message::cannot_write);
    print_reason(s, new_name, failure_text(opened));
    return 1;
  }
  print_message(con, message::write_opened);
  print_message(con, message::pass_started);

  progress_display progress;
  start_display(progress, s, o, files.backup);
  buffered_writer output;
  init_buffered_writer(output, *new_file, output_storage, output_capacity);
  pass_result r = without_backup();
  if (sequential_file* backup = build_backup_stack(files.backup_stages, files.backup, progress)) {
    chunk_reader input;
    init_chunk_reader(input, *backup, input_storage, input_capacity, output);
    pass_settings settings;
    settings.trace = !o.quiet;
    r = patch_and_close(input, output, con, settings);
    stop_backup_stack(files.backup_stages);
  } else {
    close_writer(output);
    print_verdict(con, r);
  }
  verdict v = judge(r);
  flush(con.out);
  finish_progress(progress, verdict_line(v));
  if (v.status != 0) {
    failure_reason why = reason_for(r, o.backup);
    print_reason(s, why.about == reason_about::backup ? backup_name : new_name, why.text);
  }
  return v.status;
}

// Reads the backup once as a patch would, writing nothing, and reports
// what the pass and the near-miss scanner met.
int check(standard_streams& s, const options& o) {
  static run_files files;
  static check_report report;
  const std::string backup_name = shown_name(o.backup, "standard input");
  direct_messages(s, o);
  if (!open_backup(s, o, backup_name, files.backup)) return 1;
  progress_display progress;
  start_display(progress, s, o, files.backup);
  // The pass runs as in a patch, into no file and printing nothing.
  buffered_writer output;
  init_buffered_writer(output, s.nowhere, output_storage, output_capacity);
  pass_result r = without_backup();
  if (sequential_file* backup = build_backup_stack(files.backup_stages, files.backup, progress, &report)) {
    chunk_reader input;
    init_chunk_reader(input, *backup, input_storage, input_capacity, output);
    console silent;
    init_buffered_writer(silent.out, s.nowhere, console_storage, 0);
    silent.discard = true;
    pass_settings settings;
    settings.trace = false;
    settings.observer = &report;
    r = run_patching_pass(input, output, silent, settings);
    stop_backup_stack(files.backup_stages);
  }
  verdict v = judge(r);
  print(s.con, o.json ? check_report_json(report, v, o.backup) : check_report_text(report, v));
  flush(s.con.out);
  finish_progress(progress, verdict_line(v));
  if (r.cause == failure_cause::read) print_reason(s, backup_name, reason_for(r, o.backup).text);
  return v.status;
}

// A command line that asks for nothing the tool does: the usage line, and
// what was wrong.
int usage_failure(standard_streams& s, const std::string& problem) {
  set_console(s, s.out_text, is_terminal(s.out), is_null_device(s.out));
  print_message(s.con, message::usage);
  print_reason(s, "", problem + "; try 'sqlmend --help'");
  return 1;
}

}  // namespace

pass_result patch_and_close(chunk_reader& input, buffered_writer& output, console& con,
                            const pass_settings& settings) {
  pass_result r = run_patching_pass(input, output, con, settings);
  if (!close_writer(output) && r.outcome == pass_outcome::finished) {
    r.outcome = pass_outcome::stream_error;
    r.cause = failure_cause::close;
    r.error = output.cause;
  }
  print_verdict(con, r);
  return r;
}

int run_tool(int argc, char** argv) {
  prepare_process();
  static standard_streams s;
  open_standard_input(s.in);
  open_standard_output(s.out);
  open_standard_error(s.err);
  s.out_text = &build_output_stack(s.out_stack, s.out);
  s.err_text = &build_output_stack(s.err_stack, s.err);
  options o = parse_command_line(argc, argv, slash_help);
  switch (o.what) {
    case command::help:
      print_text(s, help_text());
      return 0;
    case command::version:
      print_text(s, version_text());
      return 0;
    case command::usage_error:
      return usage_failure(s, o.problem);
    case command::check: {
      int status = check(s, o);
      flush(s.con.out);
      return status;
    }
    case command::patch:
      break;
  }
  output_choice out = choose_output(o);
  int status = patch(s, o, out);
  flush(s.con.out);
  return status;  // the files close as they go
}
