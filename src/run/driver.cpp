#include "run/driver.h"

#include <string>

#include "check/report_json.h"
#include "check/report_text.h"
#include "codecs/codec_error.h"
#include "run/command_line.h"
#include "run/standard_streams.h"
#include "run/verdict.h"
#include "streams/fd_file.h"
#include "streams/os.h"

namespace {

#ifdef _WIN32
constexpr bool slash_help = true;
#else
constexpr bool slash_help = false;
#endif

// Where the backup's decoder cannot be set up: a read that failed.
pass_result without_backup() {
  pass_result r;
  r.outcome = pass_outcome::stream_error;
  r.cause = failure_cause::read;
  r.error = codec_error(compression::plain, codec_failure::no_memory);
  return r;
}

// The files of a run, closed by the run: the new file before the verdict,
// with its result examined, the backup at the end, as it is only read.
struct run_files {
  fd_file backup, new_file;
  output_stack new_stages;
  ~run_files() { backup.close(); }
};

// Why the backup cannot be read, where it cannot: the reason, and whether
// the message "can't open file for read" goes before it.
struct backup_refusal {
  bool refused = false;
  bool with_message = true;
  std::string reason;
};

backup_refusal open_backup(standard_streams& s, const options& o, fd_file& backup) {
  fault opened;
  if (is_standard_stream(o.backup)) {
    if (is_terminal(s.in)) return {true, true, "a terminal; the backup comes from a file or a pipe"};
    opened = open_standard_input_copy(backup);
  } else {
    opened = open_for_read(backup, o.backup);
  }
  if (opened) return {true, true, failure_text(opened)};
  // Writing into the backup would change it, and reading on would read
  // what was written: refused before anything is written.
  bool out_is_backup = holds_data(s.out) && same_file(s.out, backup);
  bool err_is_backup = holds_data(s.err) && same_file(s.err, backup);
  if (err_is_backup) s.err_usable = false;
  if (out_is_backup) s.con.discard = true;
  if (out_is_backup || err_is_backup)
    return {true, false,
            std::string(out_is_backup ? "standard output" : "standard error") +
                " is this backup; nothing is written into it"};
  allow_stopping_reads(backup);
  return {};
}

void start_display(progress_display& progress, standard_streams& s, const options& o, const fd_file& backup) {
  start_progress(progress, show_progress(s, o) ? &s.err : nullptr, is_terminal(s.err) ? &s.err : nullptr,
                 file_size(backup));
}

// Opens the new file and the stages over it; nullptr, with the message and
// the reason, where it cannot be written.
writable_file* open_new_file(standard_streams& s, const options& o, run_files& files,
                             const std::string& names) {
  const std::string new_name = shown_name(o.new_file, "standard output");
  // Opening the new file empties it; over the backup that would lose it.
  if (!is_standard_stream(o.new_file) && names_same_file(files.backup, o.new_file)) {
    print_message(s.con, message::over_backup);
    print_reason(s, new_name, "is the backup " + names + " (the same file under another name)");
    return nullptr;
  }
  fault opened = is_standard_stream(o.new_file) ? open_standard_output_copy(files.new_file)
                                                : open_for_write(files.new_file, o.new_file, files.backup);
  writable_file* top = nullptr;
  if (!opened && o.format != compression::plain && is_terminal(files.new_file)) {
    print_message(s.con, message::cannot_write);
    print_reason(s, new_name,
                 "a terminal; compressed data is not written to one (name a file, or pipe it on)");
    return nullptr;
  }
  if (!opened)
    top = build_new_file_stack(files.new_stages, files.new_file, o.format.value_or(compression::plain),
                               o.level, o.threads, opened);
  if (opened) {
    print_message(s.con, message::cannot_write);
    print_reason(s, new_name, failure_text(opened));
    return nullptr;
  }
  return top;
}

// A patch, or --check, from the opening of the backup to the reason.
int run_backup(standard_streams& s, const options& o) {
  const bool check = o.what == command::check;
  const std::string backup_name = shown_name(o.backup, "standard input");
  run_files files;
  if (backup_refusal no = open_backup(s, o, files.backup); no.refused) {
    if (check && o.json && !s.con.discard) {
      // Still one JSON object, with the reason in it.
      check_report empty;
      verdict v{1, message::cannot_read, 0};
      print(s.con, check_report_json(empty, {v.status, verdict_line(v), no.reason}, o.backup));
      // Where standard error cannot take the reason, the object holds it alone.
      if (s.err_usable) print_reason(s, backup_name, no.reason);
      return 1;
    }
    if (no.with_message) print_message(s.con, message::cannot_read);
    print_reason(s, backup_name, no.reason);
    return 1;
  }
  writable_file* new_file = nullptr;
  if (!check) {
    if (!o.silent) print_message(s.con, message::read_opened);
    new_file = open_new_file(s, o, files, backup_name);
    if (new_file == nullptr) return 1;
    if (!o.silent) {
      print_message(s.con, message::write_opened);
      print_message(s.con, message::pass_started);
    }
  }
  run_storage storage;
  progress_display progress;
  start_display(progress, s, o, files.backup);
  // Where the messages reach the display's terminal, each clears its line first.
  progress_clearing_file clearing;
  struct restore_console {
    buffered_writer& out;
    writable_file* file;
    ~restore_console() { out.file = file; }
  } restore{s.con.out, s.con.out.file};
  if (progress.err != nullptr && s.con.interactive && !s.con.discard &&
      (s.messages_on_err || same_terminal(s.out, s.err))) {
    clearing.to = s.con.out.file;
    clearing.display = &progress;
    s.con.out.file = &clearing;
  }
  run_plan plan;
  plan.new_file = new_file;
  plan.con = &s.con;
  plan.settings.trace = !o.quiet;
  plan.progress = &progress;
  plan.backup_file = &files.backup;
  plan.silent = o.silent && !check;
  std::unique_ptr<preflight> pre;
  if (check) {
    pre = std::make_unique<preflight>();
    plan.check = pre.get();
  }
  pass_result r = run_over(storage, files.backup, plan);
  verdict v = judge(r);
  if (check) {
    std::string reason = v.status != 0 ? reason_for(r, o.backup).text : "";
    const patch_verdict said{v.status, verdict_line(v), reason};
    print(s.con, o.json ? check_report_json(pre->report, said, o.backup) : check_report_text(pre->report, said));
    flush(s.con.out);
    finish_progress(progress, verdict_line(v));
    if (r.cause == failure_cause::read && (s.err_usable || !o.json)) print_reason(s, backup_name, reason);
    return check_status(pre->report, said);
  }
  flush(s.con.out);
  finish_progress(progress, verdict_line(v));
  if (v.status != 0) {
    const std::string new_name = shown_name(o.new_file, "standard output");
    failure_reason why = reason_for(r, o.backup);
    if (!why.then.empty()) why.text.append("; then ").append(new_name).append(": ").append(why.then);
    print_reason(s, why.about == reason_about::backup ? backup_name : new_name, why.text);
  }
  return v.status;
}

// Once the pass is done with the backup, the reading ahead ends: at once,
// though the backup is a pipe whose writer holds it open after the verdict
// is known.
void stop_reading(run_storage& storage, const run_plan& plan) {
  if (plan.backup_file != nullptr) stop_reads(*plan.backup_file);
  stop_backup_stack(storage.backup_stages);
}

// A command line that asks for nothing the tool does: the usage line, and
// what was wrong.
int usage_failure(standard_streams& s, const fault& problem) {
  print_message(s.con, message::usage);
  print_reason(s, "", failure_text(problem) + "; try 'sqlmend --help'");
  return 1;
}

}  // namespace

pass_result run_over(run_storage& storage, sequential_file& backup, const run_plan& plan) {
  nowhere_file nowhere;
  buffered_writer output;
  // --check copies into no file, without a buffer.
  if (plan.new_file != nullptr)
    init_buffered_writer(output, *plan.new_file, storage.output.get(), storage.output_capacity);
  else
    init_buffered_writer(output, nowhere, storage.output.get(), 0);
  progress_display no_display;
  sequential_file* top = build_backup_stack(
      storage.backup_stages, backup, plan.progress != nullptr ? *plan.progress : no_display,
      plan.check != nullptr ? &plan.check->lexer : nullptr);
  if (top == nullptr) {
    pass_result r = without_backup();
    if (plan.new_file != nullptr) {
      close_writer(output);
      print_verdict(*plan.con, r);
    }
    return r;
  }
  chunk_reader input;
  init_chunk_reader(input, *top, storage.input.get(), storage.input_capacity, output);
  pass_result r;
  nowhere_file silent_file;
  console silent;
  init_buffered_writer(silent.out, silent_file, nullptr, 0);
  silent.discard = true;
  if (plan.new_file != nullptr) {
    r = run_patching_pass(input, output, plan.silent ? silent : *plan.con, plan.settings);
    const bool had_failed = output.error;
    if (!close_writer(output)) {
      if (r.outcome == pass_outcome::finished) {
        r.outcome = pass_outcome::stream_error;
        r.cause = failure_cause::close;
        r.error = output.cause;
      } else if (r.cause == failure_cause::read && !had_failed) {
        // The backup failed first, and that is the verdict; the new file's
        // failure is said with it.
        r.then_cause = failure_cause::close;
        r.then = output.cause;
      }
    }
    stop_reading(storage, plan);
    if (!plan.silent || judge(r).status != 0) print_verdict(*plan.con, r);
  } else {
    // The pass runs as in a patch, printing nothing; the report hears of it.
    pass_settings settings = plan.settings;
    settings.trace = false;
    settings.observer = &plan.check->report;
    r = run_patching_pass(input, output, silent, settings);
    stop_reading(storage, plan);
    if (backup_unchecked(storage.backup_stages))
      plan.check->report.unverified_format = format_name(storage.backup_stages.format);
  }
  return r;
}

int run_tool(int argc, char** argv) {
  prepare_process();
  standard_streams s;
  open_standard_streams(s);
  options o = parse_command_line(argc, argv, slash_help);
  int status = 0;
  switch (o.what) {
    case command::help:
      print_text(s, help_text());
      return 0;
    case command::version:
      print_text(s, version_text());
      return 0;
    case command::usage_error:
      direct_messages(s, o, names_standard_output(s, argc, argv));
      status = usage_failure(s, o.problem);
      break;
    case command::check:
    case command::patch:
      direct_messages(
          s, o,
          o.new_file != nullptr && (is_standard_stream(o.new_file) || names_same_file(s.out, o.new_file)));
      status = run_backup(s, o);
      break;
  }
  flush(s.con.out);
  return status;
}
