// The built binary end to end: arguments, files, verdicts and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "binary_runner.h"
#include "expected_output.h"
#include "reference_pass.h"

namespace {

using namespace expected;

std::vector<std::string> listing(const scratch_dir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The system's reason for a failure: exact where the binary's system is this
// one; under wine, the system's own words in one line.
void expect_reason(const std::string& err, const std::string& name, const std::string& posix_reason) {
  const std::string head = "sqlmend: " + name + ": ";
  if (!testing_windows_binary()) {
    EXPECT_EQ(err, head + posix_reason + "\n");
    return;
  }
  EXPECT_TRUE(err.starts_with(head) && err.size() > head.size() + 2 && err.ends_with("\r\n") &&
              err.find('\n') == err.size() - 1)
      << err;
}

TEST(SqlmendBinary, CommandLines) {
  const std::string help_start = "Usage: sqlmend [OPTION]... BACKUP NEW\n";
  const std::string try_help = "; try 'sqlmend --help'\n";
  struct command_case {
    std::vector<std::string> args;
    int status;
    std::string out;  // help_start: the help, whose first line is this
    std::string err;
  };
  // The table of command lines runs in one process (run_test.cpp); here
  // what the platform decides: the help as started, "/?" as Windows takes it,
  // and a name's reason in the system's words.
  const bool windows = testing_windows_binary();
  const std::vector<command_case> cases = {
      {{"--help"}, 0, help_start, ""},
      {{"--version"}, 0, "sqlmend " SQLMEND_VERSION "\n", ""},
      {{"/?"},
       windows ? 0 : 1,
       windows ? help_start : usage,
       windows ? "" : "sqlmend: no NEW given after BACKUP '/?'" + try_help},
      {{"backup.sql"}, 1, usage, "sqlmend: no NEW given after BACKUP 'backup.sql'" + try_help},
      {{"--", "-h", "new.sql"}, 1, "can't open file for read\n", "-h"},  // a name there, with its reason
  };
  for (const command_case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    scratch_dir dir;
    write_file(dir / "backup.sql", M);
    binary_result r = run_sqlmend(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.out == help_start) {
      EXPECT_TRUE(r.out.starts_with(platform_lines(help_start))) << r.out;
      for (const char* part :
           {"--quiet", "--progress", "--no-progress", "--version", "Exit status", "man sqlmend"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    } else {
      EXPECT_EQ(r.out, platform_lines(c.out));
    }
    if (c.err == "-h")
      expect_reason(r.err, "-h", "No such file or directory");
    else
      EXPECT_EQ(r.err, platform_lines(c.err));
    EXPECT_EQ(listing(dir), std::vector<std::string>{"backup.sql"}) << "no file touched";
  }
}

TEST(SqlmendBinary, BackupThatCannotBeReadLeavesTheNewPathAlone) {
  scratch_dir dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "new.sql", "keep me\n");
  for (auto [backup, reason] :
       {std::pair{"missing.sql", "No such file or directory"}, std::pair{"folder", "Is a directory"}}) {
    SCOPED_TRACE(backup);
    binary_result r = run_sqlmend(dir, {backup, "new.sql"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, platform_lines("can't open file for read\n"));
    expect_reason(r.err, backup, reason);
    EXPECT_EQ(read_file(dir / "new.sql"), "keep me\n");
  }
}

TEST(SqlmendBinary, NewFileInAMissingDirectory) {
  scratch_dir dir;
  write_file(dir / "backup.sql", old_mchar);
  binary_result r = run_sqlmend(dir, {"backup.sql", "no/such/dir/new.sql"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, platform_lines(opened_read + "can't open file for Write\n"));
  expect_reason(r.err, "no/such/dir/new.sql", "No such file or directory");
}

TEST(SqlmendBinary, OpensBackupsOver4GiB) {
  // A sparse file: opened and examined, never read, as the new file cannot be
  // made. A 32-bit size in stat would make it fail to open.
  scratch_dir dir;
  write_file(dir / "backup.sql", "");
  std::filesystem::resize_file(dir / "backup.sql", (std::uintmax_t{1} << 32) + 5);
  binary_result r = run_sqlmend(dir, {"backup.sql", "no/such/dir/new.sql"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, platform_lines(opened_read + "can't open file for Write\n"));
}

TEST(SqlmendBinary, RefusesToWriteOverTheBackup) {
  const std::string backup = old_mchar + old_mvarchar + R;
  struct same_case {
    const char* name;
    std::string new_path;
    void (*prepare)(const scratch_dir&);
  };
  const std::vector<same_case> cases = {
      {"same path", "backup.sql", [](const scratch_dir&) {}},
      {"another spelling", "./sub/../backup.sql",
       [](const scratch_dir& d) { std::filesystem::create_directory(d / "sub"); }},
      {"hard link", "hard.sql",
       [](const scratch_dir& d) { std::filesystem::create_hard_link(d / "backup.sql", d / "hard.sql"); }},
      {"symbolic link", "soft.sql",
       [](const scratch_dir& d) { std::filesystem::create_symlink("backup.sql", d / "soft.sql"); }},
  };
  for (const same_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir / "backup.sql", backup);
    c.prepare(dir);
    binary_result r = run_sqlmend(dir, {"backup.sql", c.new_path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, platform_lines(opened_read + "can't write new file over backup file\n"));
    EXPECT_EQ(read_file(dir / "backup.sql"), backup);
  }
}

TEST(SqlmendBinary, VerdictsAndNewFiles) {
  const std::string F = texts.functions, MT = texts.mchar_type, VT = texts.mvarchar_type,
                    OC = texts.opclasses;
  struct expectation {
    int status;
    std::string out;
    std::string new_file;  // on Windows written with "\r\n" for each "\n"
    std::string err = "";
  };
  const std::string wanted =
      "a patch needs two of the lines 'CREATE TYPE mchar (', 'CREATE TYPE mvarchar (' and 'REVOKE ALL ON "
      "SCHEMA public FROM PUBLIC;', each alone on its line; run 'sqlmend --check backup.sql' to see why\n";
  const std::string none_found = "sqlmend: backup.sql: no trigger line found; " + wanted;
  const std::string unclosed =
      "sqlmend: backup.sql: the backup ends inside a replaced statement: no line ');' closes it\n";
  struct verdict_case {
    const char* name;
    std::string backup;
    expectation linux;
    std::optional<expectation> windows;  // where it differs beyond line ends
  };
  const std::string crlf_types = "CREATE TYPE mchar (\r\n);\r\nCREATE TYPE mvarchar (\r\n);\r\n";
  const std::string ctrl_z =
      std::string("a\x1a\n") + old_mchar + "\x1a\n" + old_mvarchar + std::string("\x1a\0tail", 6);
  // The table of verdicts runs in one process (run_test.cpp); here the
  // backups whose new file the platform's files shape, and one of each kind.
  const std::vector<verdict_case> cases = {
      {"no trigger line",
       "SELECT 1;\n",
       {1, opened_both + "Can't find 2 cut\n", "SELECT 1;\n", none_found},
       {}},
      {"all three",
       old_mchar + old_mvarchar + "x\n" + R + "y\n",
       {0, opened_both + progress(1) + progress(2) + progress(3) + success(12),
        F + MT + VT + "x\n" + OC + R + "y\n"},
       {}},
      {"unfinished statement",
       "a\n" + old_mvarchar + M + "    INPUT = mchar_in\n",
       {1, opened_both + progress(1) + progress(2) + "Can't find finish 2 cut\n", "a\n" + VT + F + MT,
        unclosed},
       {}},
      {"Windows line ends",
       crlf_types,
       {1, opened_both + "Can't find 2 cut\n", crlf_types, none_found},
       expectation{0, opened_both + progress(1) + progress(2) + success(5), F + MT + VT}},
      {"0x1A and zero bytes are data",
       ctrl_z,
       {0, opened_both + progress(1) + progress(2) + success(11),
        std::string("a\x1a\n") + F + MT + "\x1a\n" + VT + std::string("\x1a\0tail", 6)},
       {}},
  };
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(c.name);
    const expectation& want = testing_windows_binary() && c.windows ? *c.windows : c.linux;
    scratch_dir dir;
    write_file(dir / "backup.sql", c.backup);
    binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"});
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.out, platform_lines(want.out));
    EXPECT_EQ(r.err, platform_lines(want.err));
    EXPECT_EQ(read_file(dir / "new.sql"), platform_lines(want.new_file));
    EXPECT_EQ(read_file(dir / "backup.sql"), c.backup);
  }
}

TEST(SqlmendBinary, WildcardArguments) {
  // The Windows start-up expands patterns; elsewhere the shell does, and the
  // tool takes a pattern as a name.
  scratch_dir dir;
  write_file(dir / "a.sql", old_mchar);
  write_file(dir / "b.sql", old_mvarchar);
  binary_result several = run_sqlmend(dir, {"*.sql", "new.out"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.out, platform_lines(testing_windows_binary() ? usage : "can't open file for read\n"));
  binary_result none = run_sqlmend(dir, {"zz*.sql", "new.out"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, platform_lines("can't open file for read\n"));
}

TEST(SqlmendBinary, NamesInAnyScript) {
  // On Windows the names pass through the wide interfaces, whatever the code
  // page; everywhere they are bytes, as the user typed them.
  const std::string backup = old_mchar + old_mvarchar + R;
  const std::string patched = texts.functions + texts.mchar_type + texts.mvarchar_type + texts.opclasses + R;
  const std::string done = opened_both + progress(1) + progress(2) + progress(3) +
                           success(static_cast<int>(reference_pass(backup).pass_count));
  struct name_case {
    const char* name;
    std::string backup_name;
    std::vector<std::string> args;
    std::string out;  // on every platform but where `windows_out` is given
    std::string windows_out;
  };
  const std::vector<name_case> cases = {
      {"Cyrillic", "бэкап.sql", {"бэкап.sql", "новый.sql"}, done, ""},
      {"Chinese", "备份.sql", {"备份.sql", "新文件.sql"}, done, ""},
      {"blanks", "my backup.sql", {"my backup.sql", "new file.sql"}, done, ""},
      {"a pattern that matches one name",
       "бэкап.sql",
       {"бэк*.sql", "новый.sql"},
       "can't open file for read\n",
       done},
      {"the backup under another spelling",
       "бэкап.sql",
       {"бэкап.sql", "./папка/../бэкап.sql"},
       opened_read + "can't write new file over backup file\n",
       ""},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::filesystem::create_directory(dir / "папка");
    write_file(dir / c.backup_name, backup);
    binary_result r = run_sqlmend(dir, c.args);
    const std::string& want = testing_windows_binary() && !c.windows_out.empty() ? c.windows_out : c.out;
    EXPECT_EQ(r.out, platform_lines(want));
    EXPECT_EQ(r.status, want == done ? 0 : 1);
    if (want == done) {
      EXPECT_EQ(read_file(dir / c.args[1]), platform_lines(patched));
    }
    EXPECT_EQ(read_file(dir / c.backup_name), backup);
  }
}

TEST(SqlmendBinary, FullDeviceIsNeverASuccess) {
  if (testing_windows_binary()) GTEST_SKIP() << "no full device on Windows";
  // A small backup fits in the output buffer, so only the final flush fails;
  // a large one fails while it is copied.
  std::string large = old_mchar + old_mvarchar + R;
  while (large.size() < 4 * 1024 * 1024) large += "1\tsome row of data\t\\N\n";
  for (const std::string& backup : {old_mchar + old_mvarchar + R, large}) {
    scratch_dir dir;
    write_file(dir / "backup.sql", backup);
    binary_result r = run_sqlmend(dir, {"backup.sql", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("All success"), std::string::npos);
    EXPECT_TRUE(r.out.starts_with(opened_both + progress(1) + progress(2) + progress(3)));
    EXPECT_TRUE(r.out.ends_with("\ncan't open file for Write\n"));
  }
}

TEST(SqlmendBinary, StandardOutputToTheNullDevice) {
  // Nothing printed can be seen there; the verdict is in the status and the
  // new file is the same. Large enough for the trace and several buffers.
  std::string backup = old_mchar, want;
  for (int i = 0; i < 20000; ++i) backup += "row " + std::to_string(i) + std::string(i % 97, 'x') + "\n";
  backup += old_mvarchar + R;
  for (const char* sink : {"/dev/null", static_cast<const char*>(nullptr)}) {
    scratch_dir dir;
    write_file(dir / "backup.sql", backup);
    binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"}, {.output_path = sink});
    EXPECT_EQ(r.status, 0);
    if (want.empty())
      want = read_file(dir / "new.sql");
    else
      EXPECT_EQ(read_file(dir / "new.sql"), want);
  }
}

TEST(SqlmendBinary, ClosedStandardStreamsAreNeverTakenForTheFiles) {
  // Started with standard input or output closed, the backup or the new file
  // would get its number: the messages would land in the new file, and the
  // names of the standard streams would name the tool's own files.
  if (testing_windows_binary()) GTEST_SKIP() << "POSIX descriptors";
  // Enough reads for trace lines to fill the console buffer during the pass.
  std::string rows;
  for (int i = 0; i < 20000; ++i) rows += "row " + std::to_string(i) + "\n";
  const std::string backup = old_mchar + old_mvarchar + rows + R;
  const std::string patched =
      texts.functions + texts.mchar_type + texts.mvarchar_type + rows + texts.opclasses + R;
  struct closed_case {
    const char* name;
    child_streams streams;
    std::vector<std::string> args;
    int status;
    std::string out;       // when standard output is open
    std::string new_file;  // what new.sql holds after the run
  };
  const std::vector<closed_case> cases = {
      {"input and output closed",
       {.close_input = true, .close_output = true},
       {"backup.sql", "new.sql"},
       0,
       "",
       patched},
      {"standard input as the backup, closed",
       {.close_input = true},
       {"/dev/stdin", "new.sql"},
       1,
       "can't open file for read\n",
       "keep me\n"},
      {"standard output as the new file, closed",
       {.close_output = true},
       {"backup.sql", "/dev/stdout"},
       1,
       "",
       "keep me\n"},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir / "backup.sql", backup);
    write_file(dir / "new.sql", "keep me\n");
    binary_result r = run_sqlmend(dir, c.args, c.streams);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(read_file(dir / "new.sql") == c.new_file);
    EXPECT_TRUE(read_file(dir / "backup.sql") == backup);
  }
}

TEST(SqlmendBinary, SampleBackup) {
  scratch_dir dir;
  const std::string sample = read_file(SQLMEND_SOURCE_DIR "/examples/backup.sql");
  ASSERT_FALSE(sample.empty());
  write_file(dir / "backup.sql", sample);
  binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(platform_lines(opened_both + progress(1) + progress(2) + progress(3))));
  EXPECT_TRUE(r.out.ends_with(platform_lines("\nAll success\n")));
  EXPECT_EQ(read_file(dir / "new.sql"),
            platform_lines(read_file(SQLMEND_SOURCE_DIR "/examples/backup.patched.sql")));
}

}  // namespace
