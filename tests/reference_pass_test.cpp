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
      // A schema named like the class, or beginning so.
      {"CREATE OPERATOR CLASS mchar_case_ops.mchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS mvarchar_case_ops_old.mvarchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS mchar_case_ops.mchar_case_ops.mchar_case_ops\n", false},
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

// A backup as a current pg_dump writes it, patched when asked: the type
// statements schema-qualified, the operator classes before the end of each
// database's dump where no REVOKE line takes them. The pass does what the
// model does wherever reads, chunks and buffers end, the fast ways and the
// general loop alike; without being asked, as it always did.
TEST(ReferencePass, ACurrentPgDumpsBackupIsPatchedAsTheModelSays) {
  const std::string head = "SELECT pg_catalog.set_config('search_path', '', false);\n";
  const std::string types = "CREATE TYPE public.mchar (\n    INPUT = public.mchar_in\n);\n\n"
                            "CREATE TYPE public.mvarchar (\n    INPUT = public.mvarchar_in\n);\n";
  const std::string table = "--\n-- Name: t; Type: TABLE\n--\n\nCREATE TABLE public.t (a public.mchar(9));\n\n";
  const std::string end = "--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict abc\n";
  const std::string long_schema = "\"" + std::string(60, 's') + "\"";
  struct case_ {
    const char* what;
    std::string backup;
    std::int64_t found;
  };
  const std::vector<case_> cases = {
      {"a database", head + types + table + end, 3},
      {"quoted schemas", head + "CREATE TYPE \"My \"\"S\"\"\".mchar (\n);\nCREATE TYPE " + long_schema +
                             ".mvarchar (\n);\n" + end,
       3},
      {"a quoted schema that holds the other type's name",
       head + "CREATE TYPE \"x.mchar (\".mvarchar (\n);\n" + table + end, 2},
      {"a REVOKE line takes the classes", head + types + "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n" + table + end,
       3},
      {"two databases", head + types + end + "\\connect b\n" + head +
                            "CREATE TYPE other.mvarchar (\n);\n" + table + end,
       5},
      {"an old dump's end", "CREATE TYPE mchar (\n);\nCREATE TYPE mvarchar (\n);\n" + table + end, 2},
      {"lines like them", head + "CREATE TYPE public.mchar ( \nCREATE TYPE public.mchar(\n" +
                              std::string(50, 'x') + "CREATE TYPE public.mchar (\nCREATE TYPE " +
                              std::string(300, 'y') + "\n" + "CREATE TYPE " + std::string(32, 'z') +
                              "CREATE TYPE mchar (\n);\n" + "CREATE TYPE public.mvarchar (\n);\n" +
                              "--\n-- not the end\n--\n" + end,
       3},
      {"a '--' line last", head + types + "--", 2},
      {"a type line last", head + types + "CREATE TYPE public.mchar", 2},
  };
  for (const case_& c : cases) {
    reference_result plain = reference_pass(c.backup, 2);
    reference_result want = reference_pass(c.backup, 2, true);
    EXPECT_EQ(want.found_count, c.found) << c.what;
    for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, ~std::size_t{0}}) {
      for (bool fast : {true, false}) {
        for (bool trace : {true, false}) {
          SCOPED_TRACE(std::string(c.what) + " read " + std::to_string(max_read) + (fast ? "" : " general loop") +
                       (trace ? "" : " no trace"));
          for (bool qualified : {true, false}) {
            const reference_result& model = qualified ? want : plain;
            pass_options o{64, 64};
            o.trace_after = 2;
            o.trace = trace;
            o.fast_ways = fast;
            o.qualified = qualified;
            memory_input in(c.backup);
            in.max_read = max_read;
            memory_output out;
            pass_run got = run_pass(in, out, o);
            EXPECT_EQ(got.result.found_count, model.found_count);
            EXPECT_EQ(got.result.pass_count, model.pass_count);
            EXPECT_EQ(got.result.skipping, model.skipping);
            EXPECT_EQ(got.result.classes_line, model.classes_line);
            EXPECT_TRUE(got.new_file == model.new_file) << got.new_file;
            if (trace) {
              EXPECT_TRUE(got.console == model.console);
            }
          }
        }
      }
    }
  }
  // The model's bytes for one database, said out in full.
  const reference_texts texts = build_reference_texts();
  const std::string set_public = "SET search_path = public, pg_catalog;\n";
  const std::string new_file =
      head + set_public + texts.functions + texts.mchar_type + head + "\n" + set_public + texts.mvarchar_type +
      head + table + set_public + texts.opclasses + head + end;
  EXPECT_TRUE(reference_pass(head + types + table + end, 2, true).new_file == new_file);
}

TEST(ReferencePass, TheModelAgreesOnTheSampleOfEveryRule) {
  const std::string backup =
      "a\nCREATE TYPE mchar (\n x\n);\nCREATE TYPE mvarchar (\n y\n);\nREVOKE ALL ON SCHEMA public FROM "
      "PUBLIC;\n";
  expect_same_as_reference(backup, {}, ~std::size_t{0});
}

}  // namespace
