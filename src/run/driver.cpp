#include "run/driver.h"

#include <string>
#include <thread>

#include "check/report_json.h"
#include "check/report_text.h"
#include "codecs/codec_error.h"
#include "check/preflight.h"
#include "run/command_line.h"
#include "run/fail_safe.h"
#include "run/progress.h"
#include "run/refusal.h"
#include "run/standard_streams.h"
#include "run/verdict.h"
#include "streams/write_behind.h"

namespace {

#ifdef _WIN32
constexpr bool slash_help = true;
#else
constexpr bool slash_help = false;
#endif

// Where the backup's decoder cannot be set up: a read that failed.
pass_result without_backup(fault why) {
  pass_result r;
  r.outcome = pass_outcome::stream_error;
  r.cause = failure_cause::read;
  r.error = std::move(why);
  return r;
}

// What a run works on and with, from the command line to the exit status.
struct run_context {
  standard_streams& s;
  const options& o;
  std::string backup_name;  // as a reason names it
  std::unique_ptr<env_file> backup, new_file;
  output_stack new_stages;
  progress_display progress;

  run_context(standard_streams& streams, const options& opts)
      : s(streams), o(opts), backup_name(shown_name(opts.backup, "standard input")) {}
  // The backup is only read: closed at the end, its result not examined.
  ~run_context() {
    if (backup != nullptr) backup->close();
  }
  env& system() { return *s.system; }
  file_facts facts(const env_file& f) { return s.system->facts(f); }
};

// What differs between a patch and --check, each in one place.
struct run_kind {
  virtual ~run_kind() = default;
  // The backup cannot be read: what is said; the exit status.
  virtual int refused(const fault& why, bool with_message) = 0;
  // The backup is open: the new file and its stages, or nullptr, said, where
  // it cannot be had.
  virtual writable_file* open_new_file() = 0;
  // What the pass prints to, and who listens.
  virtual void listen(run_plan& plan) = 0;
  // What is said at the end; the exit status.
  virtual int ended(const run_outcome& out) = 0;
};

// Why the backup cannot be read, where it cannot: the fault, whether the
// message "can't open file for read" goes before it, and which standard
// stream is the backup, where one is: nothing may be written into that.
struct backup_refusal {
  fault why;
  bool with_message = true;
  bool out_is_backup = false, err_is_backup = false;
};

backup_refusal open_backup(run_context& c) {
  standard_streams& s = c.s;
  fault opened;
  if (is_standard_stream(c.o.backup)) {
    if (c.facts(*s.in).kind == file_kind::terminal) return {refused(refusal::terminal_input)};
    opened = c.system().open_copy(standard_stream::input, c.backup);
  } else {
    opened = c.system().open_for_read(c.o.backup, c.backup);
  }
  if (opened) return {opened};
  // Writing into the backup would change it, and reading on would read
  // what was written: refused before anything is written.
  bool out_is_backup = holds_data(c.facts(*s.out)) && c.system().same_file(*s.out, *c.backup);
  bool err_is_backup = holds_data(c.facts(*s.err)) && c.system().same_file(*s.err, *c.backup);
  if (out_is_backup || err_is_backup)
    return {refused(out_is_backup ? refusal::output_is_backup : refusal::error_is_backup), false, out_is_backup,
            err_is_backup};
  c.backup->allow_stopping_reads();
  return {};
}

void start_display(run_context& c) {
  standard_streams& s = c.s;
  const bool on_terminal = c.facts(*s.err).kind == file_kind::terminal;
  start_progress(c.progress, show_progress(s, c.o) ? s.con.err : nullptr, &c.system(),
                 on_terminal ? s.err : nullptr, c.facts(*c.backup).size);
}

// A console that prints nothing: the pass's, where nothing of it is to be seen.
struct silent_console {
  nowhere_file file;
  console con;
  silent_console() {
    init_buffered_writer(con.out, file, nullptr, 0);
    con.discard = true;
  }
};

struct patch_kind final : run_kind {
  run_context& c;
  silent_console silent;
  explicit patch_kind(run_context& context) : c(context) {}

  int refused(const fault& why, bool with_message) override {
    standard_streams& s = c.s;
    if (with_message) print_message(s.con, run_message::cannot_read);
    print_reason(s, c.backup_name, failure_text(why));
    // Nothing of the backup came through, but a restore that reads standard
    // output would still end as if it had all come.
    if (is_standard_stream(c.o.new_file) && c.facts(*s.out).kind == file_kind::pipe &&
        c.o.format == compression::plain) {
      const std::string statement =
          failing_statement(first_line(text_of(run_message::cannot_read).head), failure_text(why));
      write_fully(*s.out_text, statement.data(), statement.size());
    }
    return 1;
  }

  // Says why the new file cannot be had; nullptr.
  writable_file* cannot_write(run_message said, const fault& why) {
    print_message(c.s.con, said);
    print_reason(c.s, shown_name(c.o.new_file, "standard output"), failure_text(why));
    return nullptr;
  }

  writable_file* open_new_file() override {
    standard_streams& s = c.s;
    const options& o = c.o;
    if (!o.silent) print_message(s.con, run_message::read_opened);
    // Opening the new file empties it; over the backup that would lose it.
    if (!is_standard_stream(o.new_file) && c.system().names_same_file(*c.backup, o.new_file)) {
      const bool same_name = !is_standard_stream(o.backup) && std::string_view(o.backup) == o.new_file;
      return cannot_write(run_message::over_backup,
                          ::refused(same_name ? refusal::same_name : refusal::same_file, c.backup_name));
    }
    fault opened = is_standard_stream(o.new_file) ? c.system().open_copy(standard_stream::output, c.new_file)
                                                  : c.system().open_for_write(o.new_file, *c.backup, c.new_file);
    if (opened) return cannot_write(run_message::cannot_write, opened);
    if (o.format != compression::plain && c.facts(*c.new_file).kind == file_kind::terminal)
      return cannot_write(run_message::cannot_write, ::refused(refusal::compressed_to_terminal));
    writable_file* top = build_new_file_stack(c.new_stages, *c.new_file, o.format.value_or(compression::plain),
                                              o.level, o.threads, opened, c.system().threads());
    if (top == nullptr) return cannot_write(run_message::cannot_write, opened);
    if (!o.silent) {
      print_message(s.con, run_message::write_opened);
      print_message(s.con, run_message::pass_started);
    }
    return top;
  }

  void listen(run_plan& plan) override {
    if (c.o.silent) plan.con = &silent.con;
    // A compressed new file is written on the compressor's threads already.
    plan.write_behind = c.o.format == compression::plain;
    plan.fail_safe = c.facts(*c.new_file).kind == file_kind::pipe;
  }

  int ended(const run_outcome& out) override {
    standard_streams& s = c.s;
    const pass_result& r = out.pass;
    const verdict v = judge(r);
    // Silent, a patch says only why it failed.
    if (!c.o.silent || v.status != 0) print_verdict(s.con, r);
    flush(s.con.out);
    finish_progress(c.progress, verdict_line(v));
    if (v.status != 0) {
      const std::string new_name = shown_name(c.o.new_file, "standard output");
      failure_reason why = reason_for(r, c.o.backup);
      print_reason(s, why.about == reason_about::backup ? c.backup_name : new_name, reason_words(why, new_name));
    }
    return v.status;
  }
};

struct check_kind final : run_kind {
  run_context& c;
  silent_console silent;
  nowhere_file nowhere;
  std::unique_ptr<preflight> pre = std::make_unique<preflight>();
  explicit check_kind(run_context& context) : c(context) { pre->lexer.lexer.qualified = c.o.qualified; }

  int refused(const fault& why, bool with_message) override {
    standard_streams& s = c.s;
    const std::string reason = failure_text(why);
    if (c.o.json && !s.con.discard) {
      // Still one JSON object, with the reason in it; where standard error
      // cannot take the reason, the object holds it alone.
      check_report empty;
      const verdict v{1, run_message::cannot_read, 0};
      print(s.con, check_report_json(empty, {v.status, verdict_line(v), reason}, c.o.backup));
      if (s.err_usable) print_reason(s, c.backup_name, reason);
      return 1;
    }
    if (with_message && !quiet()) print_message(s.con, run_message::cannot_read);
    print_reason(s, c.backup_name, reason);
    return 1;
  }

  // Asked for silence, --check answers with its status alone; asked for
  // JSON, it prints its object still.
  bool quiet() const { return c.o.silent && !c.o.json; }

  // --check writes no file: its copies go nowhere, as they come.
  writable_file* open_new_file() override { return &nowhere; }

  void listen(run_plan& plan) override {
    plan.buffered = false;
    plan.con = &silent.con;
    plan.settings.trace = false;
    plan.settings.observer = &pre->report;
    plan.lexer = &pre->lexer;
  }

  int ended(const run_outcome& out) override {
    standard_streams& s = c.s;
    const pass_result& r = out.pass;
    const verdict v = judge(r);
    check_report& report = pre->report;
    if (out.unverified != compression::plain) report.unverified_format = format_name(out.unverified);
    const std::string reason = v.status != 0 ? reason_words(reason_for(r, c.o.backup), "") : "";
    const patch_verdict said{v.status, verdict_line(v), reason};
    if (!quiet())
      print(s.con, c.o.json ? check_report_json(report, said, c.o.backup) : check_report_text(report, said));
    flush(s.con.out);
    finish_progress(c.progress, verdict_line(v));
    // A read that failed is the backup's to say; where standard error cannot
    // take it, the JSON object holds it alone.
    if (r.cause == failure_cause::read && (s.err_usable || !c.o.json)) print_reason(s, c.backup_name, reason);
    return check_status(report, said);
  }
};

// From the opening of the backup to the reason: the same steps for a patch
// and for --check.
int run_backup(run_context& c, run_kind& kind) {
  standard_streams& s = c.s;
  if (backup_refusal no = open_backup(c); no.why) {
    if (no.err_is_backup) close_error_stream(s);
    if (no.out_is_backup) s.con.discard = true;
    return kind.refused(no.why, no.with_message);
  }
  writable_file* new_file = kind.open_new_file();
  if (new_file == nullptr) return 1;
  run_storage storage;
  start_display(c);
  // Where the messages reach the display's terminal, each clears its line first.
  progress_clearing_file clearing;
  struct restore_console {
    buffered_writer& out;
    writable_file* file;
    ~restore_console() { out.file = file; }
  } restore{s.con.out, s.con.out.file};
  if (c.progress.err != nullptr && s.con.interactive && !s.con.discard &&
      (s.messages_on_err || c.system().same_file(*s.out, *s.err))) {
    clearing.to = s.con.out.file;
    clearing.display = &c.progress;
    s.con.out.file = &clearing;
  }
  run_plan plan;
  plan.new_file = new_file;
  plan.con = &s.con;
  plan.settings.trace = !c.o.quiet;
  plan.settings.qualified = c.o.qualified;
  plan.progress = &c.progress;
  plan.backup_file = c.backup.get();
  plan.backup_name = c.o.backup;
  plan.threads = c.system().threads();
  plan.cores = std::thread::hardware_concurrency();
  kind.listen(plan);
  return kind.ended(run_over(storage, *c.backup, plan));
}

// Once the pass is done with the backup, the reading ahead ends: at once,
// though the backup is a pipe whose writer holds it open after the verdict
// is known.
void stop_reading(run_storage& storage, const run_plan& plan) {
  if (plan.backup_file != nullptr) plan.backup_file->stop_reads();
  stop_backup_stack(storage.backup_stages);
}

// Where the new file streams into a pipe, a failed pass ends it with a
// statement the server rejects; not where the new file itself failed.
void end_failed_stream(buffered_writer& output, const pass_result& r, const run_plan& plan) {
  if (!plan.fail_safe || output.error) return;
  verdict v = judge(r);
  if (v.status == 0) return;
  write_text(output, failing_statement(verdict_line(v), reason_words(reason_for(r, plan.backup_name), "")));
}

// Closes the new file; its failure is the result's where nothing failed
// before, and is said beside a failed read of the backup.
void close_new_file(buffered_writer& output, pass_result& r, bool had_failed) {
  if (close_writer(output)) return;
  if (r.outcome == pass_outcome::finished) {
    r.outcome = pass_outcome::stream_error;
    r.cause = failure_cause::close;
    r.error = output.cause;
  } else if (r.cause == failure_cause::read && !had_failed) {
    r.then_cause = failure_cause::close;
    r.then = output.cause;
  }
}

struct no_observer : read_observer {
  void bytes_read(std::uint64_t) override {}
};

// A patch or --check, from where the messages go to the exit status.
template <class kind_type>
int run_as(standard_streams& s, const options& o) {
  direct_messages(s, o);
  run_context c(s, o);
  kind_type kind(c);
  return run_backup(c, kind);
}

// A command line that asks for nothing the tool does: the usage line, and
// what was wrong.
int usage_failure(standard_streams& s, const fault& problem) {
  print_message(s.con, run_message::usage);
  print_reason(s, "", failure_text(problem) + "; try 'sqlmend --help'");
  return 1;
}

}  // namespace

run_outcome run_over(run_storage& storage, sequential_file& backup, const run_plan& plan) {
  write_behind behind;
  buffered_writer output;
  init_buffered_writer(output, *plan.new_file, storage.output.get(), plan.buffered ? storage.output_capacity : 0);
  no_observer unobserved;
  run_outcome out;
  fault no_decoder;
  sequential_file* top =
      build_backup_stack(storage.backup_stages, backup, plan.progress != nullptr ? *plan.progress : unobserved,
                         plan.lexer, no_decoder, plan.threads);
  // The writes go behind the pass where a core is free for them: beside the
  // pass, and beside the decoding of a compressed backup. Without the thread
  // the pass writes itself, as it always could.
  const unsigned busy = storage.backup_stages.format == compression::plain ? 1 : 2;
  if (plan.buffered && plan.write_behind && plan.cores > busy &&
      start_write_behind(behind, *plan.new_file, storage.output_capacity, plan.threads))
    output.behind = &behind;
  if (top == nullptr) {
    out.pass = without_backup(std::move(no_decoder));
    end_failed_stream(output, out.pass, plan);
    close_new_file(output, out.pass, true);
    return out;
  }
  chunk_reader input;
  init_chunk_reader(input, *top, storage.input.get(), storage.input_capacity, output);
  out.pass = run_patching_pass(input, output, *plan.con, plan.settings);
  const bool had_failed = output.error;
  end_failed_stream(output, out.pass, plan);
  close_new_file(output, out.pass, had_failed);
  stop_reading(storage, plan);
  if (backup_unchecked(storage.backup_stages)) out.unverified = storage.backup_stages.format;
  return out;
}

int run_tool(env& system, int argc, char** argv) {
  standard_streams s;
  open_standard_streams(s, system);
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
      direct_messages(s, o);
      status = usage_failure(s, o.problem);
      break;
    case command::check:
      status = run_as<check_kind>(s, o);
      break;
    case command::patch:
      status = run_as<patch_kind>(s, o);
      break;
  }
  flush(s.con.out);
  return status;
}
