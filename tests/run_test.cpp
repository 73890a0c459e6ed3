// The whole tool in one process, on the memory environment: command lines,
// refusals, verdicts and new files, where each message and reason goes, the
// JSON of --check whatever fails, and failures that only faults on cue can
// show. The binary itself is started only where nothing else can show it
// (sqlmend_binary_test.cpp, standard_streams_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "codecs/codec_error.h"
#include "codecs/thread_budget.h"
#include "compressed_frames.h"
#include "expected_output.h"
#include "memory_env.h"
#include "streams/os.h"

namespace {

using namespace expected;

const std::string try_help = "; try 'sqlmend --help'\n";

std::string words(int e) { return describe_error(e); }

TEST(Run, CommandLines) {
  const std::string help_start = "Usage: sqlmend [OPTION]... BACKUP NEW\n";
  struct command_case {
    std::vector<std::string> args;
    int status;
    std::string out;  // help_start: the help, whose first line is this
    std::string err;
  };
  const std::vector<command_case> cases = {
      {{"--help"}, 0, help_start, ""},
      {{"-h"}, 0, help_start, ""},
      {{"backup.sql", "-h", "new.sql"}, 0, help_start, ""},
      {{"-qh"}, 0, help_start, ""},
      {{"--version"}, 0, "sqlmend " SQLMEND_VERSION "\n", ""},
      {{"-V"}, 0, "sqlmend " SQLMEND_VERSION "\n", ""},
      {{}, 1, usage, "sqlmend: no BACKUP and NEW given" + try_help},
      {{"backup.sql"}, 1, usage, "sqlmend: no NEW given after BACKUP 'backup.sql'" + try_help},
      {{"-q", "backup.sql"}, 1, usage, "sqlmend: no NEW given after BACKUP 'backup.sql'" + try_help},
      {{"backup.sql", "new.sql", "extra.sql"},
       1,
       usage,
       "sqlmend: 3 names given; only BACKUP and NEW are taken" + try_help},
      {{"--bogus", "backup.sql", "new.sql"}, 1, usage, "sqlmend: unknown option '--bogus'" + try_help},
      {{"backup.sql", "new.sql", "-x"}, 1, usage, "sqlmend: unknown option '-x'" + try_help},
      {{"-qx", "backup.sql", "new.sql"}, 1, usage, "sqlmend: unknown option '-x'" + try_help},
      {{"--json", "backup.sql", "new.sql"}, 1, usage, "sqlmend: --json goes with --check" + try_help},
      {{"--", "-h", "new.sql"},
       1,
       "can't open file for read\n",
       "sqlmend: -h: " + words(ENOENT) + "\n"},  // a name there, with its reason
  };
  for (const command_case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    memory_env e;
    e.file("backup.sql").bytes = M;
    memory_tool_run r = run_in_memory(e, c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.out == help_start) {
      EXPECT_TRUE(r.out.starts_with(help_start)) << r.out;
      for (const char* part : {"--quiet", "--progress", "--no-progress", "--version", "Exit status", "man sqlmend"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(e.files.size(), 1u) << "no file touched";
    EXPECT_EQ(e.file("backup.sql").bytes, M);
  }
}

// The usage line stays out of standard output that a "-" shows to be data.
TEST(Run, TheUsageLineStaysOutOfData) {
  struct usage_case {
    std::vector<std::string> args;
    bool output_is_data;  // where the usage line goes: standard error, else standard output
  };
  for (const usage_case& c : std::vector<usage_case>{{{"-x", "plain.sql", "-"}, true},
                                                     {{"-T", "2", "-x", "plain.sql", "-"}, true},
                                                     {{"--threads", "2", "-x", "plain.sql", "-"}, true},
                                                     {{"-x", "--form", "gzip", "plain.sql", "-"}, true},
                                                     {{"-x", "--threads", "-", "plain.sql", "n.sql"}, false},
                                                     {{"-x", "plain.sql", "out.sql"}, true},
                                                     {{"-x", "-", "new.sql"}, false},
                                                     {{"--check", "-x", "-"}, false},
                                                     {{"-T", "-", "-x", "plain.sql", "new.sql"}, false}}) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    memory_env e;
    e.file("plain.sql").bytes = "no trigger line here\n";
    e.files["out.sql"] = e.out;  // standard output is the file out.sql
    memory_tool_run r = run_in_memory(e, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.output_is_data ? "" : usage);
    EXPECT_EQ(r.err.starts_with(usage), c.output_is_data) << r.err;
  }
}

// What is refused before anything is written: the message, the reason, and
// the files as they were.
TEST(Run, Refusals) {
  const std::string backup = old_mchar + old_mvarchar + R;
  struct refusal_case {
    const char* name;
    std::vector<std::string> args;
    void (*prepare)(memory_env&);
    std::string out, err;
  };
  const std::vector<refusal_case> cases = {
      {"a missing backup", {"missing.sql", "new.sql"}, [](memory_env&) {}, "can't open file for read\n",
       "sqlmend: missing.sql: " + words(ENOENT) + "\n"},
      {"a directory", {"folder", "new.sql"}, [](memory_env& e) { e.file("folder").directory = true; },
       "can't open file for read\n", "sqlmend: folder: " + words(EISDIR) + "\n"},
      {"no permission to read", {"backup.sql", "new.sql"},
       [](memory_env& e) { e.file("backup.sql").open_fails = errno_fault(EACCES); }, "can't open file for read\n",
       "sqlmend: backup.sql: " + words(EACCES) + "\n"},
      {"an empty name", {"", "new.sql"}, [](memory_env&) {}, "can't open file for read\n",
       "sqlmend: '': " + words(ENOENT) + "\n"},
      {"standard input on a terminal", {"-", "new.sql"}, [](memory_env& e) { e.in->kind = file_kind::terminal; },
       "can't open file for read\n",
       "sqlmend: standard input: a terminal; the backup comes from a file or a pipe\n"},
      {"standard output is the backup", {"backup.sql", "new.sql"},
       [](memory_env& e) {
         e.out = e.files["backup.sql"];
       },
       "", "sqlmend: backup.sql: standard output is this backup; nothing is written into it\n"},
      {"standard error is the backup", {"backup.sql", "new.sql"},
       [](memory_env& e) { e.err = e.files["backup.sql"]; },
       "sqlmend: backup.sql: standard error is this backup; nothing is written into it\n", ""},
      {"the same name", {"backup.sql", "backup.sql"}, [](memory_env&) {},
       opened_read + "can't write new file over backup file\n",
       "sqlmend: backup.sql: is the backup backup.sql (the same name)\n"},
      {"another name of the same file", {"backup.sql", "link.sql"},
       [](memory_env& e) { e.files["link.sql"] = e.files["backup.sql"]; },
       opened_read + "can't write new file over backup file\n",
       "sqlmend: link.sql: is the backup backup.sql (the same file under another name)\n"},
      {"a new file in a missing folder", {"backup.sql", "no/new.sql"},
       [](memory_env& e) { e.file("no/new.sql").open_fails = errno_fault(ENOENT); },
       opened_read + "can't open file for Write\n", "sqlmend: no/new.sql: " + words(ENOENT) + "\n"},
      {"compressed onto a terminal", {"--format=gzip", "backup.sql", "-"},
       [](memory_env& e) { e.out->kind = file_kind::terminal; }, opened_read + "can't open file for Write\n",
       "sqlmend: standard output: a terminal; compressed data is not written to one (name a file, or pipe it "
       "on)\n"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env e;
    e.file("backup.sql").bytes = backup;
    c.prepare(e);
    const std::string out_before = e.out->bytes;
    memory_tool_run r = run_in_memory(e, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(e.file("backup.sql").bytes, e.out == e.files["backup.sql"] ? out_before : backup)
        << "the backup is as it was";
    EXPECT_FALSE(e.exists("new.sql") && !e.file("new.sql").bytes.empty());
  }
}

TEST(Run, VerdictsAndNewFiles) {
  const std::string F = texts.functions, MT = texts.mchar_type, VT = texts.mvarchar_type, OC = texts.opclasses;
  const std::string wanted =
      "a patch needs two of the lines 'CREATE TYPE mchar (', 'CREATE TYPE mvarchar (' and 'REVOKE ALL ON "
      "SCHEMA public FROM PUBLIC;', each alone on its line; run 'sqlmend --check backup.sql' to see why\n";
  const std::string none_found = "sqlmend: backup.sql: no trigger line found; " + wanted;
  const std::string one_found = "sqlmend: backup.sql: only one trigger line found; " + wanted;
  struct verdict_case {
    const char* name;
    std::string backup;
    int status;
    std::string out, new_file, err;
  };
  const std::string crlf_types = "CREATE TYPE mchar (\r\n);\r\nCREATE TYPE mvarchar (\r\n);\r\n";
  const std::string ctrl_z = std::string("a\x1a\n") + old_mchar + "\x1a\n" + old_mvarchar + std::string("\x1a\0tail", 6);
  const std::vector<verdict_case> cases = {
      {"empty backup", "", 1, opened_both + "Can't find 2 cut\n", "", none_found},
      {"no trigger line", "SELECT 1;\n", 1, opened_both + "Can't find 2 cut\n", "SELECT 1;\n", none_found},
      {"only the mchar statement", "a\n" + old_mchar + "b\n", 1, opened_both + progress(1) + "Can't find 1 cut\n",
       "a\n" + F + MT + "b\n", one_found},
      {"both types, no REVOKE", old_mchar + old_mvarchar, 0, opened_both + progress(1) + progress(2) + success(9),
       F + MT + VT, ""},
      {"all three", old_mchar + old_mvarchar + "x\n" + R + "y\n", 0,
       opened_both + progress(1) + progress(2) + progress(3) + success(12), F + MT + VT + "x\n" + OC + R + "y\n",
       ""},
      {"unfinished statement", "a\n" + old_mvarchar + M + "    INPUT = mchar_in\n", 1,
       opened_both + progress(1) + progress(2) + "Can't find finish 2 cut\n", "a\n" + VT + F + MT,
       "sqlmend: backup.sql: the backup ends inside a replaced statement: no line ');' closes it\n"},
      {"Windows line ends", crlf_types, 1, opened_both + "Can't find 2 cut\n", crlf_types, none_found},
      {"0x1A and zero bytes are data", ctrl_z, 0, opened_both + progress(1) + progress(2) + success(11),
       std::string("a\x1a\n") + F + MT + "\x1a\n" + VT + std::string("\x1a\0tail", 6), ""},
      {"a patched backup", "a\nCREATE FUNCTION mchartypmod_in(cstring[])\n" + old_mchar, 1,
       opened_both + "backup file is already patched\n", "a\n",
       "sqlmend: backup.sql: line 2 is 'CREATE FUNCTION mchartypmod_in(cstring[])', which only a patch writes: "
       "the backup is already patched, and patching it again would create that twice\n"},
  };
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env e;
    e.file("backup.sql").bytes = c.backup;
    memory_tool_run r = run_in_memory(e, {"backup.sql", "new.sql"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(e.file("new.sql").bytes, c.new_file);
    EXPECT_TRUE(e.file("new.sql").closed);
    EXPECT_EQ(e.file("backup.sql").bytes, c.backup);
  }
}

// Where the messages and reasons go: wherever standard output carries the
// new file, to standard error, byte for byte; where standard error is the
// new file, nothing goes there.
TEST(Run, MessagesAndReasonsStayOutOfTheData) {
  const patched_backup p = with_rows(300);
  struct stream_case {
    const char* name;
    std::vector<std::string> args;
    void (*prepare)(memory_env&);
    std::string new_name;  // where the new file is, by name; "": standard output
    std::string out, err;
  };
  const std::vector<stream_case> cases = {
      {"NEW is -", {"backup.sql", "-"}, [](memory_env& e) { e.out->kind = file_kind::pipe; }, "", "", p.out},
      {"NEW is standard output's file", {"backup.sql", "out.sql"}, [](memory_env& e) { e.files["out.sql"] = e.out; },
       "", "", p.out},
      {"standard error is NEW", {"backup.sql", "new.sql"},
       [](memory_env& e) { e.files["new.sql"] = e.err; }, "new.sql", p.out, ""},
      {"standard output is the null device", {"backup.sql", "new.sql"},
       [](memory_env& e) { e.out->kind = file_kind::null_device; }, "new.sql", "", ""},
      {"silent", {"-qq", "backup.sql", "new.sql"}, [](memory_env&) {}, "new.sql", "", ""},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env e;
    e.file("backup.sql").bytes = p.backup;
    c.prepare(e);
    memory_tool_run r = run_in_memory(e, c.args);
    EXPECT_EQ(r.status, 0);
    const std::string& data = c.new_name.empty() ? e.out->bytes : e.file(c.new_name).bytes;
    EXPECT_TRUE(data == p.new_file) << "the new file holds only data";
    if (!c.new_name.empty() && e.files[c.new_name] != e.out) {
      EXPECT_TRUE(r.out == c.out);
    }
    if (e.files.count(c.new_name) == 0 || e.files[c.new_name] != e.err) {
      EXPECT_TRUE(r.err == c.err);
    }
  }
}

// --check --json prints one JSON object whatever fails, with the reason in
// it; on standard error too, where that can take it.
TEST(Run, CheckJsonIsOneObjectWhateverFails) {
  struct json_case {
    const char* name;
    void (*prepare)(memory_env&);
    std::string reason;  // in the object, and on standard error unless `err_is_backup`
    bool err_is_backup = false;
  };
  const std::vector<json_case> cases = {
      {"a missing backup", [](memory_env& e) { e.files.erase("backup.sql"); }, words(ENOENT)},
      {"a directory", [](memory_env& e) { e.file("backup.sql").directory = true; }, words(EISDIR)},
      {"a truncated gzip backup",
       [](memory_env& e) { e.file("backup.sql").bytes = frame(compression::gzip, R + R).substr(0, 20); },
       "truncated gzip data"},
      {"a read that fails", [](memory_env& e) { e.file("backup.sql").fail_read_at = 3; }, words(EIO)},
      {"standard error is the backup", [](memory_env& e) { e.err = e.files["backup.sql"]; },
       "standard error is this backup; nothing is written into it", true},
  };
  for (const json_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env e;
    e.file("backup.sql").bytes = R + R;
    c.prepare(e);
    memory_tool_run r = run_in_memory(e, {"--check", "--json", "backup.sql"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("{\"backup\": \"backup.sql\"") && r.out.ends_with("}\n") &&
                r.out.find('\n') == r.out.size() - 1)
        << r.out;
    EXPECT_NE(r.out.find("\"reason\": \"" + c.reason), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"check_exit_status\": 1"), std::string::npos);
    if (!c.err_is_backup) {
      EXPECT_EQ(r.err, "sqlmend: backup.sql: " + c.reason + "\n");
    }
  }
}

// The report of --check, on memory: the same pass as a patch, into nowhere.
TEST(Run, CheckReportsWhatAPatchWouldDo) {
  memory_env e;
  e.file("backup.sql").bytes = old_mchar + old_mvarchar + R;
  memory_tool_run r = run_in_memory(e, {"--check", "backup.sql"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "line 1, byte 0: trigger line 'CREATE TYPE mchar (': the statement is replaced, up to its ');' on "
            "line 4\nline 5, byte 69: trigger line 'CREATE TYPE mvarchar (': the statement is replaced, up to its "
            "');' on line 8\nline 9, byte 144: trigger line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;': the operator "
            "classes go before it\na patch would end with: All success (exit status 0)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e.files.size(), 1u) << "no file written";
}

// A current pg_dump's type statements are trigger lines where asked, and
// the lexer places them as it places the old forms: one inside a string is
// named, and --check returns 1. Not asked, they are near misses that say
// what patches them.
TEST(Run, CheckPlacesACurrentDumpsLines) {
  const std::string backup =
      "SET standard_conforming_strings = on;\nCREATE TYPE public.mchar (\n  x\n);\n"
      "INSERT INTO t VALUES ('a\nCREATE TYPE public.mvarchar (\n');\nCREATE TYPE public.mvarchar (\n y\n);\n"
      "--\n-- PostgreSQL database dump complete\n--\n";
  const std::string hint = "; sqlmend --schema-qualified patches a backup as a current pg_dump writes it\n";
  struct place_case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  for (const place_case& c : std::vector<place_case>{
           {{"--check", "--schema-qualified", "backup.sql"},
            1,
            "line 2, byte 38: trigger line 'CREATE TYPE mchar (' as a current pg_dump writes it, 'CREATE TYPE "
            "public.mchar (': the statement is replaced, up to its ');' on line 4\n"
            "line 6, byte 97: trigger line 'CREATE TYPE mvarchar (' as a current pg_dump writes it, 'CREATE TYPE "
            "public.mvarchar (' inside a string constant that begins on line 5: a patch would change it and drop "
            "the lines up to its ');' on line 10\n"
            "line 11, byte 167: the end of a database's dump ('-- PostgreSQL database dump complete'): the "
            "operator classes go before it\n"
            "a patch would end with: All success (exit status 0)\n"
            "but a patch would change strings, bodies or comments (1 trigger line inside them): --check returns "
            "1\n"},
           {{"--check", "backup.sql"},
            1,
            "line 2, byte 38: no trigger line, though like 'CREATE TYPE mchar (': 'CREATE TYPE public.mchar (' has "
            "a schema-qualified name (pg_dump writes these since its 2018 security releases)" +
                hint +
                "line 8, byte 131: no trigger line, though like 'CREATE TYPE mvarchar (': 'CREATE TYPE "
                "public.mvarchar (' has a schema-qualified name (pg_dump writes these since its 2018 security "
                "releases)" +
                hint + "a patch would end with: Can't find 2 cut (exit status 1)\n"},
       }) {
    SCOPED_TRACE(c.args[1]);
    memory_env e;
    e.file("backup.sql").bytes = backup;
    memory_tool_run r = run_in_memory(e, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Asked for silence, --check prints nothing and answers with its status;
// the reason of a backup it cannot read still goes to standard error, and
// asked for JSON it prints its object.
TEST(Run, QuietCheckAnswersWithItsStatus) {
  struct quiet_case {
    const char* name;
    std::vector<std::string> args;
    std::string backup;  // "": none
    int status;
    bool prints_object;
    std::string err;
  };
  const std::string types = old_mchar + old_mvarchar;
  for (const quiet_case& c : std::vector<quiet_case>{
           {"a backup a patch takes", {"--check", "-qq", "backup.sql"}, types + R, 0, false, ""},
           {"a backup whose new file would lack the classes", {"--check", "--silent", "backup.sql"}, types, 1, false,
            ""},
           {"no trigger line", {"-q", "--check", "-q", "backup.sql"}, "x\n", 1, false, ""},
           {"no backup", {"--check", "-qq", "backup.sql"}, "", 1, false,
            "sqlmend: backup.sql: " + words(ENOENT) + "\n"},
           {"JSON asked for", {"--check", "-qq", "--json", "backup.sql"}, types + R, 0, true, ""},
       }) {
    SCOPED_TRACE(c.name);
    memory_env e;
    if (!c.backup.empty()) e.file("backup.sql").bytes = c.backup;
    memory_tool_run r = run_in_memory(e, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.starts_with("{"), c.prints_object) << r.out;
    if (!c.prints_object) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
}

// Threads that cannot start: the reading ahead goes on without its own,
// bzip2's decoding without its workers, asked for by the run's starter;
// the compression of the new file says why it cannot.
TEST(Run, ThreadsThatCannotStart) {
  const patched_backup p = with_rows(30000);  // several bzip2 blocks of 100 kB
  static int asked;
  memory_env e;
  e.starter = [](std::function<void()>) -> std::thread {
    ++asked;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  struct read_case {
    std::string name;
    compression format;
    int decoder_asks;  // besides the stages that every compressed backup's run asks for
  };
  int stages_ask = -1;
  for (const read_case& c : std::vector<read_case>{
           {"backup.sql.gz", compression::gzip, 0},
           // Its first worker, where there are cores for more than one thread.
           {"backup.sql.bz2", compression::bzip2, decoding_threads() > 1 ? 1 : 0},
       }) {
    SCOPED_TRACE(c.name);
    asked = 0;
    e.file(c.name).bytes = frame(c.format, p.backup);
    memory_tool_run read = run_in_memory(e, {"-q", c.name, "new.sql"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(e.file("new.sql").bytes == p.new_file);
    if (stages_ask < 0) stages_ask = asked - c.decoder_asks;
    EXPECT_EQ(asked - c.decoder_asks, stages_ask);
  }

  e.file("backup.sql").bytes = p.backup;
  memory_tool_run written = run_in_memory(e, {"-q", "backup.sql", "new.sql.zst"});
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.out, opened_read + "can't open file for Write\n");
  EXPECT_EQ(written.err, "sqlmend: new.sql.zst: can't start a thread: " + words(EAGAIN) + "\n");
}

// A file that takes no bytes, however often it is asked: a failure, named.
TEST(Run, AFileThatTakesNoBytes) {
  memory_env e;
  e.file("backup.sql").bytes = old_mchar + old_mvarchar + R;
  e.file("new.sql").max_write = 0;
  memory_tool_run r = run_in_memory(e, {"-q", "backup.sql", "new.sql"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sqlmend: new.sql: the file took no bytes\n");
}

// The words of faults that no file of these tests can bring about: a
// library that cannot start, liblzma misused or given options it does not
// take, a compression that fails, no memory for a format.
TEST(Run, TheWordsOfFaultsNoRunHereMeets) {
  struct words_case {
    fault f;
    std::string said;
  };
  for (const words_case& c : std::vector<words_case>{
           {codec_error(compression::gzip, codec_failure::cannot_start, -6, "incompatible version"),
            "the gzip library cannot start: incompatible version"},
           {codec_error(compression::bzip2, codec_failure::cannot_start, -9, "config error"),
            "the bzip2 library cannot start: config error"},
           {codec_error(compression::xz, codec_failure::corrupt, 8), "corrupt xz data: options this liblzma does not take"},
           {codec_error(compression::xz, codec_failure::corrupt, 11), "corrupt xz data: liblzma was misused"},
           {codec_error(compression::zstd, codec_failure::compression, 0, "its words"),
            "zstd compression failed: No error detected"},
           {codec_error(compression::lz4, codec_failure::compression, 1), "lz4 compression failed: ERROR_GENERIC"},
           {codec_error(compression::xz, codec_failure::no_memory), "out of memory for the xz format"},
       }) {
    EXPECT_EQ(failure_text(c.f), c.said);
  }
}

}  // namespace
