/*
 * Feeds argument lists to parse_command_line in-process and compares the options it returns with
 * the outcome written beside each list. Both tests walk a table: a row's arguments go through the
 * helper parse, which lays them out as main would receive them, and the result is checked field by
 * field under a trace that names the row. The helper keeps the argument text in static storage
 * that its next call replaces, so a result has to be examined before anything else is parsed. The
 * first table covers commands, names, formats, levels, threads and error texts; the second covers
 * only how repeated quiet options add up.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments stay alive after the call: the names point into them.
options parse(std::vector<std::string> args, bool slash_help = false) {
  // Static, so the strings outlive the return; the next call overwrites them, which leaves the
  // names in an earlier result pointing at text that is gone.
  static std::vector<std::string> kept;
  kept = std::move(args);
  // Stands in for the program name at argv[0]. It has to go in before any pointer is taken:
  // inserting moves the strings, and a short string may hold its characters inside the object
  // itself, so pointers taken earlier would go stale.
  kept.insert(kept.begin(), "sqlmend");
  static std::vector<char*> argv;
  // The vector is static too, so it still holds the pointers of the previous call.
  argv.clear();
  // Iterates by non-const reference: data() then gives a writable char*, and the pointer belongs
  // to the kept string, not to a copy.
  for (std::string& a : kept) argv.push_back(a.data());
  // A real argv ends with a null pointer that argc leaves out. For {"b", "n"} the count passed is
  // 3, while argv holds 4 entries.
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(kept.size()), argv.data(), slash_help);
}

TEST(CommandLine, OptionsAnywhereBeforeTheEndOfOptions) {
  // One row: the arguments without the program name, then what should come back. The command and
  // the problem text are compared for every row, the other columns only where the command is patch
  // or check.
  struct case_ {
    std::vector<std::string> args;
    command what;
    bool quiet;
    progress_choice progress;
    // An empty new_file means that no NEW is expected, and an empty problem that the line is
    // accepted.
    std::string backup, new_file, problem;
    // The initializer lets a row leave the level out. Such a row expects 0 if it is a patch; for
    // other commands the level is not compared.
    int level = 0;  // of a patch: as given, else the format's default; 0 for plain
  };
  const auto automatic = progress_choice::automatic;
  // Several rows are about precedence. Arguments are taken from left to right and the first
  // decisive one wins: "-V" before "--bogus" is a version request, the reverse an error. Levels
  // are judged only after all are read: in "-0 -12 --format=lz4" the 12 replaces the 0, so the 0
  // is not refused, and 12 fits lz4. --format outranks the ending of NEW, so n.bz2 with
  // --format=gzip is accepted at gzip's default of 6.
  const std::vector<case_> cases = {
      {{"b.sql", "n.sql"}, command::patch, false, automatic, "b.sql", "n.sql", ""},
      {{"-q", "b.sql", "n.sql"}, command::patch, true, automatic, "b.sql", "n.sql", ""},
      {{"b.sql", "--quiet", "n.sql"}, command::patch, true, automatic, "b.sql", "n.sql", ""},
      {{"b.sql", "n.sql", "--progress"}, command::patch, false, progress_choice::on, "b.sql", "n.sql", ""},
      {{"--progress", "--no-progress", "b", "n"}, command::patch, false, progress_choice::off, "b", "n", ""},
      {{"-", "-"}, command::patch, false, automatic, "-", "-", ""},
      {{"--", "-q", "--help"}, command::patch, false, automatic, "-q", "--help", ""},
      {{"-q", "--", "-", "-n"}, command::patch, true, automatic, "-", "-n", ""},
      {{"--help"}, command::help, false, automatic, "", "", ""},
      {{"b.sql", "-qh"}, command::help, true, automatic, "", "", ""},
      {{"-V", "--bogus"}, command::version, false, automatic, "", "", ""},
      {{"--bogus", "-V"}, command::usage_error, false, automatic, "", "", "unknown option '--bogus'"},
      {{"-qz", "b", "n"}, command::usage_error, false, automatic, "", "", "unknown option '-z'"},
      {{"--quiet=yes", "b", "n"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "option '--quiet' doesn't allow an argument"},
      // Long options as getopt_long takes them: a value as the next word, and
      // any prefix that names one option alone.
      {{"--threads", "4", "b", "n.gz"}, command::patch, false, automatic, "b", "n.gz", "", 6},
      {{"--format", "gzip", "b", "n"}, command::patch, false, automatic, "b", "n", "", 6},
      {{"--form=zstd", "--thr", "2", "b", "n"}, command::patch, false, automatic, "b", "n", "", 3},
      {{"--he"}, command::help, false, automatic, "", "", ""},
      {{"--pro", "--qu", "b", "n"}, command::patch, true, progress_choice::on, "b", "n", ""},
      {{"--s", "b", "n"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "option '--s' is ambiguous; possibilities: '--schema-qualified' '--silent'"},
      {{"--", "b"}, command::usage_error, false, automatic, "", "", "no NEW given after BACKUP 'b'"},
      {{"b", "n", "--threads"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "option '--threads' requires an argument"},
      {{"--check=yes", "b"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "option '--check' doesn't allow an argument"},
      {{}, command::usage_error, false, automatic, "", "", "no BACKUP and NEW given"},
      {{"b"}, command::usage_error, false, automatic, "", "", "no NEW given after BACKUP 'b'"},
      {{"a", "b", "c", "d"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "4 names given; only BACKUP and NEW are taken"},
      {{"/?"}, command::usage_error, false, automatic, "", "", "no NEW given after BACKUP '/?'"},
      {{"--check", "b"}, command::check, false, automatic, "b", "", ""},
      {{"--json", "-", "--check"}, command::check, false, automatic, "-", "", ""},
      {{"--check", "b", "n"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "--check takes one name, BACKUP"},
      {{"--check"}, command::usage_error, false, automatic, "", "", "--check takes one name, BACKUP"},
      {{"--json", "b", "n"}, command::usage_error, false, automatic, "", "", "--json goes with --check"},
      // Levels, in the range of NEW's format; the last one given counts.
      {{"-19", "b", "n.zst"}, command::patch, false, automatic, "b", "n.zst", "", 19},
      {{"-q1", "b", "N.GZ"}, command::patch, true, automatic, "b", "N.GZ", "", 1},
      {{"-0", "-12", "--format=lz4", "b", "-"}, command::patch, false, automatic, "b", "-", "", 12},
      {{"-0", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "gzip takes the levels -1 to -9, not -0"},
      {{"-10", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "gzip takes the levels -1 to -9, not -10"},
      {{"b", "n.zst", "-20"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "zstd takes the levels -1 to -19, not -20"},
      {{"-13", "b", "n.lz4"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "lz4 takes the levels -1 to -12, not -13"},
      {{"-99999999999", "b", "n.zst"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "zstd takes the levels -1 to -19, not -99999999999"},
      // Leading zeros count for nothing, however many.
      {{"-00009", "b", "n.gz"}, command::patch, false, automatic, "b", "n.gz", "", 9},
      {{"-000009", "b", "n.gz"}, command::patch, false, automatic, "b", "n.gz", "", 9},
      {{"-0000", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "gzip takes the levels -1 to -9, not -0000"},
      // Threads: a number, in range.
      {{"-T", "0004", "b", "n.gz"}, command::patch, false, automatic, "b", "n.gz", "", 6},
      {{"--threads=0000000000012", "b", "n.gz"}, command::patch, false, automatic, "b", "n.gz", "", 6},
      {{"-T", "99999", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "-T takes 0 (one per core) to 9999 threads, not 99999"},
      {{"--threads=10000", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "--threads takes 0 (one per core) to 9999 threads, not 10000"},
      {{"-T4x", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "-T takes a number of threads, not '4x'"},
      {{"-q3", "b", "n.sql"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "-3 sets a level of compression, but NEW is written plain (name it .gz, .zst or .lz4, or give "
       "--format)"},
      {{"-5", "--format=plain", "b", "n.gz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "-5 sets a level of compression, but NEW is written plain (name it .gz, .zst or .lz4, or give "
       "--format)"},
      // Formats that are read but not written.
      {{"b", "n.sql.xz"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "xz is read but not written: NEW is written plain, gzip, zstd or lz4 (told by --format, or by a name "
       "ending .gz, .zst or .lz4)"},
      {{"--format=bzip2", "b", "n"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "bzip2 is read but not written: NEW is written plain, gzip, zstd or lz4 (told by --format, or by a "
       "name "
       "ending .gz, .zst or .lz4)"},
      {{"--format=gzip", "b", "n.bz2"}, command::patch, false, automatic, "b", "n.bz2", "", 6},
      {{"b", "n.sql.zst"}, command::patch, false, automatic, "b", "n.sql.zst", "", 3},
      {{"b", "n.LZ4"}, command::patch, false, automatic, "b", "n.LZ4", "", 1},
      {{"--format=zip", "b", "n"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "unknown format 'zip' (plain, gzip, zstd or lz4)"},
      // --check writes no file: what would shape one is refused, not dropped.
      {{"--check", "-9", "b"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "--check writes no file, so a level of compression means nothing to it"},
      {{"--check", "-T0", "b"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "--check writes no file, so -T/--threads means nothing to it"},
      {{"--check", "--format=gzip", "b"},
       command::usage_error,
       false,
       automatic,
       "",
       "",
       "--check writes no file, so --format means nothing to it"},
  };
  for (const case_& c : cases) {
    // The arguments joined by spaces label any failure with its row; the row without arguments
    // gives an empty label.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // The names in o point into storage that the next pass replaces, so every comparison on them
    // happens within this one.
    options o = parse(c.args);
    EXPECT_EQ(o.what, c.what);
    EXPECT_EQ(o.problem.text, c.problem);
    // For help, version and usage errors the remaining columns are only fillers. The row "b.sql
    // -qh", for instance, lists quiet as true, but that is never compared.
    if (o.what != command::patch && o.what != command::check) continue;
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.progress, c.progress);
    EXPECT_EQ(o.backup, c.backup);
    // Building a std::string from a null pointer is undefined, so a null new_file is turned into
    // "" first. With --check, which takes one name, that matches the empty column.
    EXPECT_EQ(o.new_file ? std::string(o.new_file) : "", c.new_file);
    // A --check line that gives a level is a usage error, so the level is compared for patches
    // alone.
    if (o.what == command::patch) {
      EXPECT_EQ(o.level, c.level);
    }
  }
  // With slash_help on, "/?" asks for help. The table above runs with it off, where the same
  // argument is taken as the name of BACKUP.
  EXPECT_EQ(parse({"/?"}, true).what, command::help);
  // After "--" even "/?" is a name, whatever slash_help says, so two names are counted here and
  // the result is a patch.
  EXPECT_EQ(parse({"--", "/?", "n"}, true).what, command::patch);
}

// Quiet said twice, in any spelling, is silent; said once, it only drops the trace.
TEST(CommandLine, QuietTwiceIsSilent) {
  struct case_ {
    std::vector<std::string> args;
    // The rows expect silent to come with quiet: two mentions set both flags, one sets quiet
    // alone, and no row has silent without quiet.
    bool quiet, silent;
  };
  // The mentions add up wherever they stand: bundled as "-qq", split around a name, or mixed
  // between the short and the long spelling. A single --silent counts as much as two of them, and
  // the last row shows the same counting under --check.
  const std::vector<case_> cases = {
      {{"b", "n"}, false, false},
      {{"-q", "b", "n"}, true, false},
      {{"-qq", "b", "n"}, true, true},
      {{"-q", "b", "-q", "n"}, true, true},
      {{"--quiet", "--quiet", "b", "n"}, true, true},
      {{"-q", "--quiet", "b", "n"}, true, true},
      {{"--silent", "b", "n"}, true, true},
      {{"--check", "-qq", "b"}, true, true},
  };
  for (const case_& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    options o = parse(c.args);
    // Both flags are compared for every row without looking at the command first, so a row added
    // here has to be a line that parses without error.
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.silent, c.silent);
  }
}

}  // namespace
