#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments stay alive after the call: the names point into them.
options parse(std::vector<std::string> args, bool slash_help = false) {
  static std::vector<std::string> kept;
  kept = std::move(args);
  kept.insert(kept.begin(), "sqlmend");
  static std::vector<char*> argv;
  argv.clear();
  for (std::string& a : kept) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(kept.size()), argv.data(), slash_help);
}

TEST(CommandLine, OptionsAnywhereBeforeTheEndOfOptions) {
  struct case_ {
    std::vector<std::string> args;
    command what;
    bool quiet;
    progress_choice progress;
    std::string backup, new_file, problem;
  };
  const auto automatic = progress_choice::automatic;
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
       "unknown option '--quiet=yes'"},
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
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    options o = parse(c.args);
    EXPECT_EQ(o.what, c.what);
    EXPECT_EQ(o.problem, c.problem);
    if (o.what != command::patch && o.what != command::check) continue;
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.progress, c.progress);
    EXPECT_EQ(o.backup, c.backup);
    EXPECT_EQ(o.new_file ? std::string(o.new_file) : "", c.new_file);
  }
  EXPECT_EQ(parse({"/?"}, true).what, command::help);
  EXPECT_EQ(parse({"--", "/?", "n"}, true).what, command::patch);
}

}  // namespace
