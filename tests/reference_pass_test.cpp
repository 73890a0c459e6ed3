// The pass against a plain model of it, on generated backups.
#include "reference_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_generator.h"
#include "pass_harness.h"

namespace {

void expect_same_as_reference(const std::string& backup, pass_options sizes, std::size_t max_read) {
  reference_result want = reference_pass(backup);
  memory_input in(backup);
  in.max_read = max_read;
  memory_output out;
  pass_run got = run_pass(in, out, sizes);
  EXPECT_EQ(got.result.outcome, pass_outcome::finished);
  EXPECT_EQ(got.result.found_count, want.found_count);
  EXPECT_EQ(got.result.skipping, want.skipping);
  EXPECT_EQ(got.result.pass_count, want.pass_count);
  EXPECT_TRUE(got.new_file == want.new_file) << "new file differs";
  if (sizes.discard)
    EXPECT_EQ(got.console, "");
  else
    EXPECT_TRUE(got.console == want.console) << "standard output differs";
}

TEST(ReferencePass, GeneratedBackupsMatchThePlainModel) {
  for (std::uint64_t seed : {1, 2, 3}) {
    std::string backup;
    generate_backup(1 << 20, seed, [&](std::string_view s) { backup += s; });
    // Mix in what the generator never writes: zero bytes, Windows line ends,
    // trigger lines at odd places.
    if (seed == 2) {
      backup.insert(backup.size() / 3, std::string("\0zero\0\r\n", 8));
      backup.insert(backup.size() / 2, "CREATE TYPE mchar (\r\nCREATE TYPE mvarchar (\n  x\n); \n");
    }
    if (seed == 3) backup.resize(backup.size() - 5);  // cut inside the trailer
    for (auto [sizes, max_read] :
         {std::pair{pass_options{}, ~std::size_t{0}}, std::pair{pass_options{64, 64}, std::size_t{13}},
          std::pair{pass_options{1 << 16, 1 << 16}, ~std::size_t{0}},
          std::pair{pass_options{4096, 4096, true}, ~std::size_t{0}},
          std::pair{pass_options{50, 64, true}, std::size_t{7}}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " input buffer " + std::to_string(sizes.input) +
                   (sizes.discard ? " console discarded" : ""));
      expect_same_as_reference(backup, sizes, max_read);
    }
  }
}

// The fast ways against the general loop alone, on the same bytes and
// buffer sizes: the same new file, standard output and counts, with and
// without trace lines.
TEST(ReferencePass, TheFastWaysDoWhatTheGeneralLoopDoes) {
  std::string backup;
  generate_backup(1 << 20, 4, [&](std::string_view s) { backup += s; });
  backup.insert(backup.size() / 2, std::string(3 * 44, 'x') + "\n" + std::string(44, 'y') + ");\n\0\n");
  for (pass_options o : {pass_options{}, pass_options{64, 64}, pass_options{50, 64, true}}) {
    for (bool trace : {true, false}) {
      SCOPED_TRACE("input buffer " + std::to_string(o.input) + (o.discard ? " console discarded" : "") +
                   (trace ? "" : " no trace lines"));
      o.trace = trace;
      o.trace_after = 100;
      o.fast_ways = false;
      pass_run general = run_pass(backup, o);
      o.fast_ways = true;
      pass_run fast = run_pass(backup, o);
      EXPECT_EQ(fast.result.pass_count, general.result.pass_count);
      EXPECT_EQ(fast.result.found_count, general.result.found_count);
      EXPECT_TRUE(fast.new_file == general.new_file);
      EXPECT_TRUE(fast.console == general.console);
      EXPECT_TRUE(general.console ==
                  (o.discard ? "" : reference_pass(backup, trace ? 100 : INT64_MAX).console));
    }
  }
}

// A backup patched before and dumped again by pg_dump writes the patch's
// objects in forms of its own (schema-qualified, a function's header with
// what it returns): the pass stops at exactly those, each to the end of
// its line, as at the marks, wherever reads and chunks end, the fast ways
// and the general loop alike; other lines like them are no stop (--check
// tells of them).
TEST(ReferencePass, MarksAsPgDumpWritesThemStopThePassAsTheModelDoes) {
  struct case_ {
    std::string line;
    bool stops;
  };
  const std::vector<case_> cases = {
      {"CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS integer\n", true},
      {"CREATE FUNCTION mchartypmod_in(cstring[]) RETURNS integer\n", true},
      {"CREATE FUNCTION public.mchartypmod_in(cstring[])\n", false},  // neither form
      {"CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS int4\n", false},
      {"CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS integer AS\n", false},
      {"CREATE OPERATOR CLASS mchar_case_ops FOR TYPE mchar USING btree AS\n", false},
      {"CREATE OPERATOR CLASS public.mvarchar_case_ops FOR TYPE public.mvarchar USING btree AS\n", false},
      {"CREATE OPERATOR CLASS public.mchar_case_ops\n", true},  // one whole chunk
      {"CREATE OPERATOR CLASS s1.mvarchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS \"My \"\"Schema\"\"\".mvarchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS " + std::string(150, 's') + ".mchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS " + std::string(170, 's') + ".mchar_case_ops\n",
       false},  // past what is looked at
      {"CREATE FUNCTION public.mchartypmod_in(cstring[]) \n", false},
      {"CREATE FUNCTION public.mchartypmod_in(cstring[])x\n", false},
      {"CREATE FUNCTION public.mchartypmod_out(integer) RETURNS cstring\n", false},
      {"CREATE OPERATOR CLASS public.mchar_case_ops2\n", false},
      {"CREATE OPERATOR CLASS \"public.mchar_case_ops\n", false},
      {"create function public.mchartypmod_in(cstring[])\n", false},
      {"-- CREATE OPERATOR CLASS public.mchar_case_ops\n", false},
      {"CREATE FUNCTION public.mchartypmod_in(cstring[])", false},  // the last line, no line feed
  };
  std::string body;
  generate_backup(1 << 16, 5, [&](std::string_view s) { body += s; });
  body.erase(body.find("CREATE TYPE mchar ("));  // only what comes before the first trigger
  for (const case_& c : cases) {
    // Where it stands: after ordinary lines, after a long line's whole
    // chunks, and inside a replaced statement, where it is dropped.
    for (const std::string& before :
         {body, body + std::string(3 * 44, 'x') + "\n", body + "CREATE TYPE mchar (\n"}) {
      const bool inside = before.ends_with("(\n");
      const std::string backup = before + c.line + (c.line.ends_with('\n') ? ");\nafter\n" : "");
      reference_result want = reference_pass(backup, 100);
      EXPECT_EQ(want.patched_at_line != 0, c.stops && !inside) << c.line;
      for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, ~std::size_t{0}}) {
        for (bool fast : {true, false}) {
          SCOPED_TRACE(c.line + (inside ? " inside a statement" : "") + " read " + std::to_string(max_read) +
                       (fast ? "" : " general loop"));
          pass_options o{64, 64};
          o.trace_after = 100;
          o.fast_ways = fast;
          memory_input in(backup);
          in.max_read = max_read;
          memory_output out;
          pass_run got = run_pass(in, out, o);
          EXPECT_EQ(got.result.outcome,
                    want.patched_at_line != 0 ? pass_outcome::already_patched : pass_outcome::finished);
          EXPECT_EQ(got.result.mark_line, want.patched_at_line);
          EXPECT_EQ(got.result.pass_count, want.pass_count);
          EXPECT_TRUE(got.new_file == want.new_file);
          EXPECT_TRUE(got.console == want.console);
        }
      }
    }
  }
}

TEST(ReferencePass, TheModelAgreesOnTheSampleOfEveryRule) {
  const std::string backup =
      "a\nCREATE TYPE mchar (\n x\n);\nCREATE TYPE mvarchar (\n y\n);\nREVOKE ALL ON SCHEMA public FROM "
      "PUBLIC;\n";
  expect_same_as_reference(backup, {}, ~std::size_t{0});
}

}  // namespace
