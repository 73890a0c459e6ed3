// The built binary and its standard streams: "-" for the backup and the new
// file, messages kept out of the data, the reason for each failure, the
// new file's permissions, and what a closed or non-blocking pipe does, or
// one whose writer holds it open after the verdict is known.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binary_runner.h"
#include "codecs/decoding_reader.h"
#include "compressed_frames.h"
#include "expected_output.h"
#include "fake_files.h"

namespace {

using namespace expected;

// Trace lines and a console buffer's worth of messages, so that standard
// output is written several times during the pass.
const patched_backup large = with_rows(20000);
const patched_backup small = with_rows(3);

bool windows() { return testing_windows_binary(); }

// Wherever the new file is standard output's data, the messages go to
// standard error, byte for byte as they would have gone to standard output.
TEST(SqlmendBinaryStreams, NewFileOnStandardOutputSendsTheMessagesToStandardError) {
  struct case_ {
    const char* name;
    std::string new_arg;
    bool posix_only;
  };
  for (const case_& c :
       {case_{"-", "-", false}, case_{"/dev/stdout", "/dev/stdout", true},
        case_{"/dev/fd/1", "/dev/fd/1", true}, case_{"the same file by name", "out.sql", false}}) {
    if (c.posix_only && windows()) continue;
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir / "backup.sql", large.backup);
    const std::string out = dir / "out.sql";
    binary_result r = run_sqlmend(dir, {"backup.sql", c.new_arg}, {.output_path = out.c_str()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(out) == platform_lines(large.new_file)) << "the new file holds only data";
    EXPECT_TRUE(r.err == platform_lines(large.out)) << "the messages, on standard error";
  }
}

TEST(SqlmendBinaryStreams, StandardStreamsThatAreNoDataChangeNothing) {
  // The null device as standard output and new file: the messages go there
  // too, as before; nothing on standard error.
  scratch_dir dir;
  write_file(dir / "backup.sql", small.backup);
  binary_result r =
      run_sqlmend(dir, {"backup.sql", windows() ? "NUL" : "/dev/null"}, {.output_path = "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A terminal as both: the new file and the messages share it, as before.
  if (windows()) return;
  terminal t;
  r = run_sqlmend(dir, {"backup.sql", t.slave_path},
                  {.output_path = t.slave_path.c_str(), .error_path = t.slave_path.c_str()});
  std::string screen = t.drain();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(screen.find(small.new_file), std::string::npos);
  EXPECT_TRUE(screen.ends_with("All success\n")) << screen;
}

TEST(SqlmendBinaryStreams, PipesInAndOut) {
  // pg_dump db | sqlmend - - | psql db2: both standard streams are data, and
  // the messages go to standard error. Standard input here is a file or a pipe.
  for (bool through_pipe : {false, true}) {
    SCOPED_TRACE(through_pipe ? "standard input a pipe" : "standard input a file");
    scratch_dir dir;
    write_file(dir / "backup.sql", large.backup);
    int in_pipe[2] = {-1, -1};
    std::thread feeder;
    child_streams streams;
    const std::string in_path = dir / "backup.sql";
    streams.input_path = in_path.c_str();
    if (through_pipe) {
      ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
      streams.input_fd = in_pipe[0];
      feeder = std::thread([&] {
        const std::string& b = large.backup;
        for (std::size_t at = 0; at < b.size();) {
          ssize_t n = write(in_pipe[1], b.data() + at, std::min<std::size_t>(b.size() - at, 4096));
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        close(in_pipe[1]);
      });
    }
    const std::string out = dir / "out.sql";
    streams.output_path = out.c_str();
    binary_result r = run_sqlmend(dir, {"-", "-"}, streams);
    if (through_pipe) {
      feeder.join();
      close(in_pipe[0]);
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(out) == platform_lines(large.new_file));
    EXPECT_TRUE(r.err == platform_lines(large.out));
  }
}

// (gzip -c patched.sql; sleep 600) | sqlmend - new.sql: the verdict is
// known after a few lines, and the run ends then, in every format and with
// --check too, though the pipe's writer still holds it. So it does where
// the verdict is known from the first bytes (a pg_dump archive shorter than
// a tar header), or from the bytes after the last xz stream, fewer than an
// xz header. The writer here lets go only once the run has ended, or after
// half a minute, so that a run that waits for it cannot hang the test.
TEST(SqlmendBinaryStreams, AVerdictKnownEarlyDoesNotWaitForThePipesWriter) {
  const std::string patched = read_file(SQLMEND_SOURCE_DIR "/examples/backup.patched.sql");
  const std::string sample = read_file(SQLMEND_SOURCE_DIR "/examples/backup.sql");
  struct case_ {
    std::string name;
    compression format;  // what the stream is read as
    std::string stream;
    std::string out_ends, reason;  // how a patch ends
  };
  std::vector<case_> cases;
  std::vector<compression> formats = read_formats();
  formats.insert(formats.begin(), compression::plain);
  for (compression c : formats)
    cases.push_back({std::string(format_name(c)), c, c == compression::plain ? patched : frame(c, patched),
                     "backup file is already patched\n", "already patched"});
  cases.push_back({"xz, then three bytes", compression::xz, frame(compression::xz, sample) + "abc",
                   "can't open file for Write\n", "corrupt xz data: no xz stream header"});
  cases.push_back({"a short pg_dump archive", compression::plain, std::string("PGDMP\x01\x0e\x00", 8) + "x",
                   "can't open file for Write\n", "a pg_dump custom-format archive"});
  for (const case_& c : cases) {
    // wine 8 does not end a read of a pipe that CancelIoEx cancels: there a
    // compressed backup, read ahead in a thread, waits for the writer.
    if (windows() && c.format != compression::plain) continue;
    for (bool check : {false, true}) {
      SCOPED_TRACE(c.name + (check ? ", --check" : ", a patch"));
      scratch_dir dir;
      int p[2];
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
      // All of it at once: it fits in the pipe.
      ASSERT_EQ(write(p[1], c.stream.data(), c.stream.size()), static_cast<ssize_t>(c.stream.size()));
      std::mutex lock;
      std::condition_variable changed;
      bool run_ended = false, let_go_first = false;
      std::thread writer([&] {
        std::unique_lock<std::mutex> held(lock);
        let_go_first = !changed.wait_for(held, std::chrono::seconds(30), [&] { return run_ended; });
        close(p[1]);
      });
      const std::vector<std::string> args =
          check ? std::vector<std::string>{"--check", "-"} : std::vector<std::string>{"-", "new.sql"};
      binary_result r = run_sqlmend(dir, args, {.input_fd = p[0]});
      {
        std::lock_guard<std::mutex> held(lock);
        run_ended = true;
      }
      changed.notify_all();
      writer.join();
      close(p[0]);
      EXPECT_FALSE(let_go_first) << "the run waited until the writer closed the pipe";
      EXPECT_EQ(r.status, 1);
      if (!check) {
        EXPECT_TRUE(r.out.ends_with(platform_lines(c.out_ends))) << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      }
    }
  }
}

TEST(SqlmendBinaryStreams, StandardInputOnATerminalIsNoBackup) {
  if (windows()) GTEST_SKIP() << "a pseudo-terminal is no Windows console";
  terminal t;
  scratch_dir dir;
  binary_result r = run_sqlmend(dir, {"-", "new.sql"}, {.input_path = t.slave_path.c_str()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "can't open file for read\n");
  EXPECT_EQ(r.err, "sqlmend: standard input: a terminal; the backup comes from a file or a pipe\n");
  EXPECT_FALSE(file_exists(dir / "new.sql"));
}

// `sqlmend b.sql n.sql >> b.sql` would append the messages to the backup
// and read them back: refused before anything is written.
TEST(SqlmendBinaryStreams, AStandardStreamThatIsTheBackupIsRefused) {
  for (bool through_error : {false, true}) {
    SCOPED_TRACE(through_error ? "standard error" : "standard output");
    scratch_dir dir;
    write_file(dir / "backup.sql", large.backup);
    const std::string backup = dir / "backup.sql";
    child_streams streams;
    if (through_error)
      streams.error_path = backup.c_str(), streams.append_error = true;
    else
      streams.output_path = backup.c_str(), streams.append_output = true;
    binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"}, streams);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(backup) == large.backup) << "the backup is as it was";
    EXPECT_FALSE(file_exists(dir / "new.sql"));
    if (through_error) {
      EXPECT_EQ(r.out, platform_lines("sqlmend: backup.sql: standard error is this backup; nothing is "
                                      "written into it\n"));
    } else {
      EXPECT_EQ(r.err, platform_lines("sqlmend: backup.sql: standard output is this backup; nothing is "
                                      "written into it\n"));
    }
  }
}

// Standard error on the new file (2> NEW, 2>> NEW): the display and the
// reasons stay out of it; the messages and a reason go to standard output.
TEST(SqlmendBinaryStreams, StandardErrorThatIsTheNewFileGetsNothing) {
  for (bool append : {false, true}) {
    for (bool display : {false, true}) {
      SCOPED_TRACE(std::string(append ? "2>>" : "2>") + (display ? " with --progress" : ""));
      scratch_dir dir;
      write_file(dir / "backup.sql", large.backup);
      write_file(dir / "patched.sql", large.new_file);
      const std::string new_file = dir / "new.sql";
      std::vector<std::string> args = {"backup.sql", "new.sql"};
      if (display) args.insert(args.begin(), "--progress");
      binary_result r = run_sqlmend(dir, args, {.error_path = new_file.c_str(), .append_error = append});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(read_file(new_file) == platform_lines(large.new_file)) << "the new file holds only data";
      EXPECT_TRUE(r.out == platform_lines(large.out));

      // A failure: what was copied stays, and the reason follows the message.
      args.back() = "again.sql";
      args[args.size() - 2] = "patched.sql";
      const std::string again = dir / "again.sql";
      r = run_sqlmend(dir, args, {.error_path = again.c_str(), .append_error = append});
      EXPECT_EQ(r.status, 1);
      std::string kept = read_file(again);
      EXPECT_TRUE(large.new_file.starts_with(kept)) << kept.substr(0, 200);
      EXPECT_NE(r.out.find(platform_lines("backup file is already patched\n")), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("sqlmend: patched.sql: "), std::string::npos) << r.out;
    }
  }
}

// Where a failure is said: a hint names no "-" that is used up; an empty
// name is named; compressed data is not written to a terminal. (Where the
// usage line goes is told in one process, run_test.cpp.)
TEST(SqlmendBinaryStreams, FailuresSayWhatAndWhereTheyCan) {
  scratch_dir dir;
  write_file(dir / "plain.sql", "no trigger line here\n");
  const std::string backup = dir / "plain.sql";
  binary_result r = run_sqlmend(dir, {"-", "new.sql"}, {.input_path = backup.c_str()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with(platform_lines("; run 'sqlmend --check' on the same backup to see why\n")))
      << r.err;

  r = run_sqlmend(dir, {"", "new.sql"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("sqlmend: '': ")) << r.err;

  if (windows()) return;
  terminal t;
  write_file(dir / "backup.sql", small.backup);
  r = run_sqlmend(dir, {"--format=gzip", "backup.sql", "-"}, {.output_path = t.slave_path.c_str()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sqlmend: standard output: a terminal; compressed data is not written to one"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(t.drain().find('\x1f'), std::string::npos) << "no gzip data on the terminal";
}

// Runs the binary as an unprivileged user where the tests run as root, for
// whom permissions deny nothing.
std::vector<std::string> unprivileged() {
  if (geteuid() != 0) return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

TEST(SqlmendBinaryStreams, EveryFailureSaysWhy) {
  if (windows()) GTEST_SKIP() << "POSIX devices and permissions";
  struct reason_case {
    const char* name;
    std::vector<std::string> args;
    std::string out_tail;  // how standard output ends
    std::string err;
    bool as_nobody = false;
  };
  const std::string cannot_write = "can't open file for Write\n";
  const std::vector<reason_case> cases = {
      {"permission to read",
       {"secret.sql", "new.sql"},
       "can't open file for read\n",
       "sqlmend: secret.sql: Permission denied\n",
       true},
      {"permission to write",
       {"backup.sql", "locked/new.sql"},
       cannot_write,
       "sqlmend: locked/new.sql: Permission denied\n",
       true},
      {"a full device",
       {"backup.sql", "/dev/full"},
       cannot_write,
       "sqlmend: /dev/full: No space left on device\n"},
      // Reading a process's memory at offset 0 fails with EIO.
      {"an I/O error",
       {"/proc/self/mem", "new.sql"},
       cannot_write,
       "sqlmend: /proc/self/mem: Input/output error\n"},
  };
  for (const reason_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    chmod(dir.path.c_str(), 0777);
    write_file(dir / "backup.sql", large.backup);
    chmod((dir / "backup.sql").c_str(), 0644);
    write_file(dir / "secret.sql", large.backup);
    chmod((dir / "secret.sql").c_str(), 0);
    std::filesystem::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0555);
    binary_result r =
        run_sqlmend(dir, c.args, {.prefix = c.as_nobody ? unprivileged() : std::vector<std::string>{}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(SqlmendBinaryStreams, TheNewFileIsNoMoreReadableThanTheBackup) {
  if (windows()) GTEST_SKIP() << "POSIX permission bits";
  struct mode_case {
    mode_t backup, umask, existing_new, want;  // existing_new 0: no new file before
  };
  for (mode_case c : {mode_case{0600, 022, 0, 0600}, mode_case{0640, 022, 0, 0640},
                      mode_case{0644, 077, 0, 0600}, mode_case{0600, 022, 0644, 0644}}) {
    SCOPED_TRACE(std::to_string(c.backup) + " " + std::to_string(c.umask) + " " +
                 std::to_string(c.existing_new));
    scratch_dir dir;
    write_file(dir / "backup.sql", small.backup);
    chmod((dir / "backup.sql").c_str(), c.backup);
    if (c.existing_new != 0) {
      write_file(dir / "new.sql", "old\n");
      chmod((dir / "new.sql").c_str(), c.existing_new);
    }
    mode_t was = umask(c.umask);
    binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"});
    umask(was);
    EXPECT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "new.sql").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.want);
  }
}

// `sqlmend b.sql n.sql | head -3`: a reader of the messages that goes away
// changes nothing for the new file; a new file that is such a pipe fails.
TEST(SqlmendBinaryStreams, AClosedPipe) {
  if (windows()) GTEST_SKIP() << "POSIX signals";
  for (bool new_on_pipe : {false, true}) {
    SCOPED_TRACE(new_on_pipe ? "the new file" : "the messages");
    scratch_dir dir;
    write_file(dir / "backup.sql", large.backup);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    binary_result r = run_sqlmend(dir, {"backup.sql", new_on_pipe ? "-" : "new.sql"}, {.output_fd = p[1]});
    close(p[1]);
    if (new_on_pipe) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.ends_with("can't open file for Write\nsqlmend: standard output: Broken pipe\n"))
          << r.err;
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(read_file(dir / "new.sql") == large.new_file);
      EXPECT_EQ(r.err, "");
    }
  }
}

// What a run writes into a pipe as standard output, and its result.
std::pair<std::string, binary_result> run_into_pipe(const scratch_dir& dir, const std::vector<std::string>& args) {
  int p[2];
  EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  binary_result r = run_sqlmend(dir, args, {.output_fd = p[1]});
  close(p[1]);
  reader.join();
  close(p[0]);
  return {got, r};
}

// pg_dump | sqlmend - - | psql -1: where the run fails, the stream it
// wrote into the pipe ends with one statement that the server rejects, so
// that psql does not restore it as if it were whole. A new file that is a
// file keeps what was written and nothing more; a run that succeeds adds
// nothing anywhere.
TEST(SqlmendBinaryStreams, AFailedRunIntoAPipeEndsWithAStatementTheServerRejects) {
  const std::string no_triggers = "SET x = 1;\nCOPY t (a) FROM stdin;\nrow\n";
  const std::string tail = "'::integer" + std::string(1600, '\t') + ";\n";
  struct case_ {
    const char* what;
    std::string backup;              // "": none
    std::string written, statement;  // what the pipe carries: the new file (or a start of it), then the statement
  };
  for (const case_& c : {
           case_{"no trigger line", no_triggers, no_triggers,
                 "\nSELECT 'sqlmend failed (Can''t find 2 cut): no trigger line found; a patch needs two of the "
                 "lines ''CREATE TYPE mchar ('', ''CREATE TYPE mvarchar ('' and ''REVOKE ALL ON SCHEMA public FROM "
                 "PUBLIC;'', each alone on its line; run ''sqlmend --check backup.sql'' to see why; this restore "
                 "is incomplete"},
           case_{"a truncated gzip backup", frame(compression::gzip, large.backup).substr(0, 4000), large.new_file,
                 "\nSELECT 'sqlmend failed (can''t open file for Write): truncated gzip data; this restore is "
                 "incomplete"},
           case_{"no backup", "", "",
                 "\nSELECT 'sqlmend failed (can''t open file for read): No such file or directory; this restore "
                 "is incomplete"},
           case_{"a patch that succeeds", large.backup, large.new_file, ""},
       }) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    if (!c.backup.empty()) write_file(dir / "backup.sql", c.backup);
    auto [piped, r] = run_into_pipe(dir, {"backup.sql", "-"});
    EXPECT_EQ(r.status, c.statement.empty() ? 0 : 1);
    if (c.statement.empty()) {
      EXPECT_TRUE(piped == platform_lines(c.written)) << "nothing added";
      continue;
    }
    std::string statement = platform_lines(c.statement + tail);
    if (c.backup.empty() && testing_windows_binary()) {
      // The system's own words for a missing file differ on Windows.
      const std::string head = platform_lines("\nSELECT 'sqlmend failed (can''t open file for read): ");
      const std::size_t at = piped.rfind(head);
      ASSERT_NE(at, std::string::npos) << piped;
      statement = piped.substr(at);
      EXPECT_TRUE(statement.ends_with(platform_lines("; this restore is incomplete" + tail))) << statement;
    }
    ASSERT_TRUE(piped.ends_with(statement)) << piped.substr(piped.size() - std::min<std::size_t>(piped.size(), 2000));
    EXPECT_TRUE(platform_lines(c.written).starts_with(piped.substr(0, piped.size() - statement.size())));
    if (c.backup.empty()) continue;
    // Into a file: what was written, nothing added.
    binary_result into_file = run_sqlmend(dir, {"backup.sql", "new.sql"});
    EXPECT_EQ(into_file.status, 1);
    EXPECT_TRUE(read_file(dir / "new.sql") == piped.substr(0, piped.size() - statement.size()));
  }
  // Compressed into the pipe, the statement is inside the compressed stream.
  scratch_dir dir;
  write_file(dir / "backup.sql", no_triggers);
  auto [piped, r] = run_into_pipe(dir, {"--format=gzip", "backup.sql", "-"});
  EXPECT_EQ(r.status, 1);
  memory_input in(piped);
  decoding_reader gunzip;
  ASSERT_TRUE(start_decoding(gunzip, compression::gzip, in));
  std::string plain(1 << 16, '\0');
  io_result got = gunzip.read(plain.data(), plain.size());
  ASSERT_EQ(got.code, io_code::ok);
  plain.resize(got.bytes);
  EXPECT_TRUE(plain.starts_with(platform_lines(no_triggers + "\nSELECT 'sqlmend failed (Can''t find 2 cut)")));
  EXPECT_TRUE(plain.ends_with(platform_lines(tail)));
}

// A pipe in non-blocking mode (set by the program at its other end) says
// "try again" when full: the tool waits, and nothing is lost.
TEST(SqlmendBinaryStreams, ANonBlockingPipeLosesNothing) {
  if (windows()) GTEST_SKIP() << "POSIX non-blocking descriptors";
  for (bool new_on_pipe : {false, true}) {
    SCOPED_TRACE(new_on_pipe ? "the new file" : "the messages");
    scratch_dir dir;
    write_file(dir / "backup.sql", large.backup);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    std::string got;
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      // Slowly, so that the pipe fills up.
      while ((n = read(p[0], buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    binary_result r = run_sqlmend(dir, {"backup.sql", new_on_pipe ? "-" : "new.sql"}, {.output_fd = p[1]});
    close(p[1]);
    reader.join();
    close(p[0]);
    EXPECT_EQ(r.status, 0);
    if (new_on_pipe) {
      EXPECT_TRUE(got == large.new_file);
      EXPECT_TRUE(r.err == large.out);
    } else {
      EXPECT_TRUE(got == large.out);
      EXPECT_TRUE(read_file(dir / "new.sql") == large.new_file);
    }
  }
}

TEST(SqlmendBinaryStreams, QuietLeavesOutTheTraceLinesOnly) {
  scratch_dir dir;
  write_file(dir / "backup.sql", large.backup);
  for (const char* quiet : {"-q", "--quiet"}) {
    binary_result r = run_sqlmend(dir, {quiet, "backup.sql", "new.sql"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir / "new.sql") == platform_lines(large.new_file));
    reference_result untraced = reference_pass(large.backup, INT64_MAX);
    EXPECT_TRUE(r.out == platform_lines(opened_both + untraced.console + success(untraced.pass_count)))
        << r.out;
  }
}

// Silent, a patch prints nothing on success; on failure the failure's
// message and the reason, both on standard error, and nothing on standard
// output.
TEST(SqlmendBinaryStreams, SilentSaysOnlyWhyItFailed) {
  scratch_dir dir;
  write_file(dir / "backup.sql", large.backup);
  for (std::vector<std::string> silent :
       {std::vector<std::string>{"-qq"}, {"-q", "-q"}, {"--quiet", "--quiet"}, {"--silent"}}) {
    SCOPED_TRACE(silent[0]);
    std::vector<std::string> args = silent;
    args.insert(args.end(), {"backup.sql", "new.sql"});
    binary_result r = run_sqlmend(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir / "new.sql") == platform_lines(large.new_file));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // The new file on standard output: only its data there.
  binary_result piped = run_sqlmend(dir, {"-qq", "backup.sql", "-"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out == platform_lines(large.new_file));
  EXPECT_EQ(piped.err, "");

  write_file(dir / "rows.sql", "row 1\nrow 2\n");
  struct case_ {
    std::vector<std::string> args;
    std::string message, reason_head;
  };
  const std::vector<case_> failures = {
      {{"-qq", "rows.sql", "new.sql"}, "Can't find 2 cut\n", "sqlmend: rows.sql: no trigger line found; "},
      {{"--silent", "missing.sql", "new.sql"}, "can't open file for read\n", "sqlmend: missing.sql: "},
      {{"-qq", "backup.sql", "no/such/dir/new.sql"}, "can't open file for Write\n",
       "sqlmend: no/such/dir/new.sql: "},
      {{"-qq", "backup.sql", "backup.sql"}, "can't write new file over backup file\n", "sqlmend: backup.sql: "},
  };
  for (const case_& c : failures) {
    SCOPED_TRACE(c.message);
    binary_result r = run_sqlmend(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(platform_lines(c.message + c.reason_head))) << r.err;
    std::string reason = r.err.substr(platform_lines(c.message).size());
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "the reason is one line: " << r.err;
  }
}

}  // namespace
