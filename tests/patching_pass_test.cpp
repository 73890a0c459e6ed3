/*
 * Feeds SQL text through the patching pass in memory and compares the output file, the console
 * text and the counters with expected values. Expected output is put together from the trigger
 * lines and the model's replacement texts. These are namespace-scope constants initialized from
 * top to bottom, so each must stay below the ones it uses. One table of cases runs over several
 * buffer sizes; separate tests cover near misses, the number of reads and the trace, which starts
 * at read 4941 and is reached by putting 4940 numbered lines in front.
 */
#include "pass/patching_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pass_harness.h"
#include "reference_pass.h"

namespace {

const std::string M = "CREATE TYPE mchar (\n";
const std::string V = "CREATE TYPE mvarchar (\n";
const std::string R = "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n";
// Ends the skipping of a replaced statement, and only as a chunk of exactly these bytes; outside
// skipping it is copied like other text.
const std::string E = ");\n";
const reference_texts texts = build_reference_texts();
// Expected directly before the mchar text each time that type is replaced; a replaced mvarchar
// statement gets its own text alone.
const std::string F = texts.functions;
const std::string MT = texts.mchar_type;
const std::string VT = texts.mvarchar_type;
const std::string OC = texts.opclasses;

// The number runs over all trigger lines together while the totals are fixed text, so a third
// catch prints "catch 3 of 2". The hex escape ends at the u only because u is no hex digit; a
// letter from a to f there would be taken into it.
std::string progress(int n) {
  return "catch " + std::to_string(n) + " of 2 \xD3ut\npast " + std::to_string(n) + " of 3 \xD3ut\n";
}

struct pass_case {
  const char* name;
  std::string input;
  std::string new_file;
  // Trigger lines caught, counting repeats of a type and those met while a statement is being
  // skipped.
  int found;
  // True when the input ends before the block end of the last replaced statement; the outcome is
  // still expected to be finished.
  bool skipping;
};

const std::string old_mchar = M + "    INTERNALLENGTH = -1,\n    INPUT = mchar_in,\n" + E;
const std::string old_mvarchar = V + "    INTERNALLENGTH = -1,\n    OUTPUT = mvarchar_out\n" + E;

// A trigger met while skipping still writes its text, but the REVOKE line itself is dropped there,
// so M + R + E gives F + MT + OC. A read stops after 44 bytes: 44 x's leave the block end as a
// chunk of its own, whereas 43 would pull its parenthesis into the first chunk and skipping would
// go on. Strings holding zero bytes state their length, because construction from a bare literal
// stops at the first zero.
const std::vector<pass_case> rule_cases = {
    {"no trigger line", "SET a = 1;\n" + E + "SELECT 1;", "SET a = 1;\n" + E + "SELECT 1;", 0, false},
    {"mchar statement replaced", "a\n" + old_mchar + "b\n", "a\n" + F + MT + "b\n", 1, false},
    {"mvarchar statement replaced", "a\n" + old_mvarchar + "b\n", "a\n" + VT + "b\n", 1, false},
    {"operator classes before REVOKE", "a\n" + R + "b\n", "a\n" + OC + R + "b\n", 1, false},
    {"all three", old_mchar + old_mvarchar + "x\n" + R, F + MT + VT + "x\n" + OC + R, 3, false},
    {"same type twice", old_mchar + old_mchar, F + MT + F + MT, 2, false},
    {"block end as the tail of a long line", M + std::string(44, 'x') + E + "after\n", F + MT + "after\n", 1,
     false},
    {"block end with a blank goes on to the next block end", M + "a\n); \nb\n" + E + "c\n", F + MT + "c\n", 1,
     false},
    {"block end with a comment goes on to the next block end", M + "a\n); -- done\n" + R + "b\n" + E + "c\n",
     F + MT + OC + "c\n", 2, false},
    {"no block end after the trigger", "a\n" + M + "b\n", "a\n" + F + MT, 1, true},
    {"block end without line feed at the end", M + "b\n);", F + MT, 1, true},
    {"trigger line met while skipping", M + "a\n" + old_mvarchar + "c\n", F + MT + VT + "c\n", 2, false},
    {"REVOKE met while skipping is dropped", M + R + E + "d\n", F + MT + OC + "d\n", 2, false},
    {"zero bytes are copied", std::string("a\0b\n\0\n", 6) + old_mchar + std::string("\0\n", 2),
     std::string("a\0b\n\0\n", 6) + F + MT + std::string("\0\n", 2), 1, false},
    {"a trigger line with a zero byte in it is no trigger", std::string("CREATE TYPE mchar (\0\n", 21) + E,
     std::string("CREATE TYPE mchar (\0\n", 21) + E, 0, false},
};

TEST(PatchingPass, AppliesEachRuleOnAnyBufferSizes) {
  // One-byte buffers put a refill between any two bytes, and the 300-byte output buffer is smaller
  // than the operator class text of 1475 bytes.
  for (pass_options sizes : {pass_options{}, pass_options{1, 1}, pass_options{5, 7}, pass_options{44, 300},
                             pass_options{4096, 4096, true}, pass_options{3, 5, true}}) {
    for (const pass_case& c : rule_cases) {
      SCOPED_TRACE(std::string(c.name) + " buffers " + std::to_string(sizes.input) + "/" +
                   std::to_string(sizes.output) + (sizes.discard ? " console discarded" : ""));
      pass_run r = run_pass(c.input, sizes);
      EXPECT_EQ(r.result.outcome, pass_outcome::finished);
      EXPECT_EQ(r.new_file, c.new_file);
      EXPECT_EQ(r.result.found_count, c.found);
      EXPECT_EQ(r.result.skipping, c.skipping);
      std::string console;
      // With the console discarded the expected text stays empty, while the count of catches must
      // not change.
      for (int i = 1; i <= c.found && !sizes.discard; ++i) console += progress(i);
      EXPECT_EQ(r.console, console);
    }
  }
}

TEST(PatchingPass, NearMissesOfTriggerLinesAreCopied) {
  // The last entry has no line feed, so the "a" appended below joins it and the line read is
  // "CREATE TYPE mchar (a".
  for (const std::string line : {"CREATE TYPE mchar(\n", "CREATE TYPE mchar ( \n", "create type mchar (\n",
                                 "CREATE TYPE public.mchar (\n", "CREATE TYPE mchar (\r\n",
                                 "CREATE TYPE mvarchar (\r\n", "REVOKE ALL ON SCHEMA public FROM PUBLIC;\r\n",
                                 " REVOKE ALL ON SCHEMA public FROM PUBLIC;\n", "CREATE TYPE mchar ("}) {
    SCOPED_TRACE(line);
    pass_run r = run_pass(line + "a\n" + E);
    EXPECT_EQ(r.new_file, line + "a\n" + E);
    EXPECT_EQ(r.result.found_count, 0);
    EXPECT_EQ(r.console, "");
  }
}

TEST(PatchingPass, CountsReadAttempts) {
  struct count_case {
    std::string input;
    std::int64_t attempts;
  };
  const std::string x100(100, 'x');
  // The read that meets the end of the input counts too. 100 x's and a line feed take chunks of
  // 44, 44 and 13 bytes plus an empty read, 4 in all; without the line feed the third chunk, 12
  // bytes, meets the end itself, giving 3.
  for (const count_case& c : std::vector<count_case>{{"", 1},
                                                     {"a\nb\nc\n", 4},
                                                     {"a\nb\nc", 3},
                                                     {x100 + "\n", 4},
                                                     {x100, 3},
                                                     {std::string(44, 'x'), 2},
                                                     {M + E, 3}}) {
    SCOPED_TRACE(c.input);
    pass_run r = run_pass(c.input);
    EXPECT_EQ(r.result.pass_count, c.attempts);
  }
}

// Lines numbered from 1, each "<n>\n".
std::string numbered_lines(int count) {
  // Line n is read by attempt n, as each line fits in one chunk, so the traced numbers can be
  // checked against the text.
  std::string s;
  for (int i = 1; i <= count; ++i) s += std::to_string(i) + "\n";
  return s;
}

TEST(PatchingPass, TracesEveryAttemptAfter4940AndRepeatsTheLastChunkOnAnEmptyRead) {
  // 4941 lines: attempt 4941 reads the last line, attempt 4942 meets the end.
  for (std::size_t input_buffer : {std::size_t{7}, std::size_t{4096}}) {
    pass_run r = run_pass(numbered_lines(4941), {input_buffer, 4096});
    EXPECT_EQ(r.result.pass_count, 4942);
    // The chunk is shown with its own line feed and the trace adds another, hence the blank line
    // after each.
    EXPECT_EQ(r.console, "i = 4941\nbuffer 4941\n\ni = 4942\nbuffer 4941\n\n");
  }
  // Ending in a 44-byte chunk without a line feed: the empty read shows it again.
  const std::string tail(44, 'T');
  pass_run r = run_pass(numbered_lines(4940) + tail);
  EXPECT_EQ(r.console, "i = 4941\nbuffer " + tail + "\ni = 4942\nbuffer " + tail + "\n");
  // A last chunk shorter than 44 bytes without a line feed ends the pass itself.
  r = run_pass(numbered_lines(4940) + "end");
  EXPECT_EQ(r.result.pass_count, 4941);
  EXPECT_EQ(r.console, "i = 4941\nbuffer end\n");
}

TEST(PatchingPass, TraceShowsAChunkUpToItsFirstZeroByteButCopiesAllOfIt) {
  const std::string last("ab\0cd\n", 6);
  pass_run r = run_pass(numbered_lines(4940) + last);
  EXPECT_EQ(r.new_file, numbered_lines(4940) + last);
  // The line feed after the zero byte is cut off as well, so no blank line follows here.
  EXPECT_EQ(r.console, "i = 4941\nbuffer ab\ni = 4942\nbuffer ab\n");
}

TEST(PatchingPass, ProgressAndTraceLinesInterleaveInOrder) {
  pass_run r = run_pass(numbered_lines(4940) + old_mchar);
  // The catch is reported before the trace of the same read. Skipped lines are traced too, and the
  // empty read 4945 shows the block end again.
  EXPECT_EQ(r.console, progress(1) + "i = 4941\nbuffer " + M + "\n" +
                           "i = 4942\nbuffer     INTERNALLENGTH = -1,\n\n"
                           "i = 4943\nbuffer     INPUT = mchar_in,\n\n"
                           "i = 4944\nbuffer );\n\n"
                           "i = 4945\nbuffer );\n\n");
}

}  // namespace
