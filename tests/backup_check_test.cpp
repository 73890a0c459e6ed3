// Knowing a backup before patching it: the near-miss rules, and a table of
// backups run both ways, as a patch and with --check, the whole tool in one
// process on the memory environment.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "binary_runner.h"
#include "expected_output.h"
#include "fake_files.h"
#include "memory_env.h"
#include "check/backup_lexer.h"
#include "check/near_miss.h"

namespace {

using namespace expected;

// Classifies a table of single lines and compares the rule, the whole set of reasons and the mark.
// The table holds both sides of the border: "CREATE TYPE mchar (" is a trigger line itself and
// gives no near miss, while "CREATE TYPE mchar(" gives one for its spacing.
TEST(NearMiss, LinesLikeTriggerLinesSayWhyTheyAreNone) {
  struct case_ {
    std::string line;
    // Passed beside the text, which holds no line feed of its own: false stands for a last line
    // that the file ends without one.
    bool line_feed;
    int rule;  // -1: no near miss
    // Reasons joined with | and compared as a whole, so one too many fails the test like one
    // missing.
    unsigned reasons;
    // Numbers the lines that only a patch writes: 0 for mchartypmod_in, 1 for mchar_case_ops, 2
    // for mvarchar_case_ops. In those rows the rule is 0, which is checked as well.
    int mark = -1;  // like a line only a patch writes
  };
  const std::vector<case_> cases = {
      {"CREATE TYPE public.mchar (", true, 0, schema_qualified},
      {"CREATE TYPE \"public\".\"mvarchar\" (", true, 1, schema_qualified | quoted_name},
      {"CREATE TYPE \"mchar\" (", true, 0, quoted_name},
      {"create type mchar (", true, 0, letter_case},
      {"CREATE TYPE mchar(", true, 0, spacing},
      {"  CREATE  TYPE\tmvarchar (", true, 1, spacing},
      {"CREATE TYPE mchar (\r", true, 0, carriage_return},
      {"REVOKE ALL ON SCHEMA public FROM PUBLIC; ", true, 2, trailing_blank},
      {"revoke all on schema public from public ;\r", true, 2, letter_case | spacing | carriage_return},
      {"CREATE TYPE mchar (", false, 0, no_line_feed},
      // Trigger lines themselves, and lines like none.
      {"CREATE TYPE mchar (", true, -1, 0},
      {"REVOKE ALL ON SCHEMA public FROM PUBLIC;", true, -1, 0},
      {"CREATE TYPE mchar", true, -1, 0},
      {"CREATE TYPE mchar2 (", true, -1, 0},
      {"CREATE TYPE mchar ( -- x", true, -1, 0},
      {"REVOKE ALL ON SCHEMA public FROM postgres;", true, -1, 0},
      {"", true, -1, 0},
      // Lines only a patch writes, edited by hand; as pg_dump writes them the
      // pass itself stops there.
      {" CREATE FUNCTION mchartypmod_in(cstring[])", true, 0, spacing, 0},
      {"CREATE OPERATOR CLASS mchar_case_ops ", true, 0, trailing_blank, 1},
      {"create operator class mvarchar_case_ops", true, 0, letter_case, 2},
      {"CREATE OPERATOR CLASS public.mchar_case_ops", true, -1, 0},
      {"CREATE FUNCTION mchartypmod_in(cstring[]) RETURNS integer", true, -1, 0},
      // Like them, but in neither form: more words, or no RETURNS after a schema.
      {"CREATE OPERATOR CLASS mchar_case_ops FOR TYPE mchar USING btree AS", true, 0, more_words, 1},
      {"CREATE FUNCTION public.mchartypmod_in(cstring[])", true, 0, schema_qualified, 0},
      {"CREATE FUNCTION public.\"mchartypmod_in\"(cstring[])", true, 0, schema_qualified | quoted_name, 0},
      {"CREATE OPERATOR CLASS \"public\".\"mvarchar_case_ops\"", true, 0, schema_qualified | quoted_name, 2},
      // A schema inside the parentheses: the word that differs begins after the (.
      {"CREATE FUNCTION mchartypmod_in(pg_catalog.cstring[])", true, 0, schema_qualified, 0},
      {"create function mchartypmod_in(a.b.cstring[])\r", true, 0, schema_qualified | letter_case | carriage_return, 0},
      {"CREATE FUNCTION mchartypmod_in(x.cstring[]) RETURNS integer", true, 0, schema_qualified | more_words, 0},
      {"CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS int4", true, 0,
       schema_qualified | more_words, 0},
      {"CREATE TYPE mchar ( INTERNALLENGTH = -1 );", true, -1, 0},  // trigger lines stand alone
      {"REVOKE ALL ON TABLE public.t FROM PUBLIC;", true, -1, 0},
      {"REVOKE  ALL ON SCHEMA public FROM PUBLIC;", true, 2, spacing},
      {"CREATE TYPE\tpublic.\"mvarchar\" (", true, 1, spacing | schema_qualified | quoted_name},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<near_miss> m = classify_line(c.line, c.line_feed);
    // An ASSERT, since the fields read below need a value: where one is expected and missing, the
    // test ends here instead of reading an empty optional.
    ASSERT_EQ(m.has_value(), c.rule >= 0);
    if (!m) continue;
    // The quick test before it lets every near miss through.
    const std::string with_feed = c.line + "\n";
    // ~0u asks about all the compared lines at once. The line feed is added even for the row
    // marked as having none, so the quick test gets a whole line each time.
    EXPECT_TRUE(may_be_like(with_feed.data(), with_feed.size(), ~0u));
    EXPECT_EQ(m->rule, static_cast<std::size_t>(c.rule));
    EXPECT_EQ(m->reasons, c.reasons);
    EXPECT_EQ(m->mark, c.mark);
  }
}

// The quick test lets through every line that a near miss is found in:
// each compared line written in many ways at once (case, schemas, quotes,
// blanks, a stray byte, words after it), so that its words fall anywhere
// among the eight-byte words the test reads.
TEST(NearMiss, QuickTestLetsEveryNearMissThrough) {
  // The seed is fixed, so a failing round comes back on the next run of the same build.
  std::mt19937 random(7);
  auto chance = [&](unsigned in) { return random() % in == 0; };
  // Plain, quoted, two-part and blank-holding schemas: their lengths differ, which moves the word
  // after them to other offsets.
  const std::string schemas[] = {"public.", "\"public\".", "a.b.", "\"a b\".", "pg_catalog."};
  std::size_t found = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t compared = random() % resembled_count;
    const resembled_words& r = resembled_lines[compared];
    std::string line(random() % 3, ' ');
    for (std::size_t i = 0; i < r.count; ++i) {
      std::string word(r.words[i].text);
      // Flips the case of about one letter in four: "C" is 0x43, and 0x43 ^ 0x20 is 0x63, "c".
      // Bytes that are no letters are left alone, as the flip would make other signs of them.
      for (char& c : word)
        if (std::isalpha(static_cast<unsigned char>(c)) && chance(4)) c ^= 0x20;
      // The first two words and the signs ( and ; take no schema. With public. the word mchar
      // becomes public.mchar or public."mchar", half the time each.
      if (i >= 2 && word != "(" && word != ";" && chance(3))
        word = schemas[random() % std::size(schemas)] + (chance(2) ? "\"" + word + "\"" : word);
      // Overwrites one byte in place, so the length stays; it may fall in the schema just added.
      // The word must not be empty, as its size is the divisor.
      if (chance(20)) word[random() % word.size()] = "xM.\"_"[random() % 5];
      // About one word in six gets none, one or two tabs in place of its own blanks; with none it
      // runs together with the word before it.
      line += (chance(6) ? std::string(random() % 3, '\t') : std::string(r.words[i].before)) + word;
    }
    if (chance(5)) line += chance(2) ? " RETURNS integer" : " FOR TYPE mchar USING btree AS";
    if (chance(8)) line += ' ';
    if (chance(8)) line += '\r';
    const std::optional<near_miss> m = classify_line(line, true);
    // A line with no near miss tells nothing here: the quick test is free to pass it or not.
    if (!m) continue;
    ++found;
    const std::string with_feed = line + "\n";
    // The mask has the rules first and the marks after them: rule 2 is bit 2, and mark 1 is bit
    // std::size(patch_rules) + 1.
    const std::size_t like = m->mark >= 0 ? std::size(patch_rules) + static_cast<std::size_t>(m->mark) : m->rule;
    // Asks about the found line alone, so that a likeness to another compared line cannot hide a
    // miss.
    ASSERT_TRUE(may_be_like(with_feed.data(), with_feed.size(), 1u << like)) << line;
    // Asks again with the line it was built from added, as the changes may have made it like
    // another one and a wider question must not lose the match.
    ASSERT_TRUE(may_be_like(with_feed.data(), with_feed.size(), 1u << compared | 1u << like)) << line;
  }
  // Guards against a loop that checks nothing: more than a quarter of the 20000 lines must be near
  // misses.
  EXPECT_GT(found, 5000u);
}

// Runs the lexer over `backup` in reads of at most `max_read` bytes and
// checks that it passes every byte unchanged.
std::unique_ptr<backup_lexer> lexed(const std::string& backup, std::size_t max_read) {
  memory_input in(backup);
  in.max_read = max_read;
  auto lexer = std::make_unique<backup_lexer>();
  lexer->raw = &in;
  std::string passed;
  char buf[64];
  // Stops at the first result without bytes, whatever its code; the comparison below shows when
  // that came too early.
  for (io_result got; (got = lexer->read(buf, sizeof buf)).bytes > 0;) passed.append(buf, got.bytes);
  EXPECT_EQ(passed, backup);
  // `in` ends with this function but the lexer does not, so the pointer is cleared before it
  // dangles. A caller may look at the records and must not read again.
  lexer->raw = nullptr;
  return lexer;
}

// Near misses are lines among statements: not the rows of a table, nor
// lines inside a string, a body or a comment.
TEST(BackupLexer, FindsNearMissesAmongStatementsWhereverReadsEnd) {
  const std::string backup = "COPY t FROM stdin;\n" + std::string(200, 'C') + "\n create type mchar (\n\\.\n" +
                             "CREATE TYPE public.mchar (\n" + "1\tcreate type mvarchar (\n  create type mvarchar (\n" +
                             "SELECT 'a\nCREATE TYPE \"mchar\" (\n', $$\ncreate type mchar (\n$$;\n" +
                             "/*\nCREATE TYPE public.mchar (\n*/\n" + "CREATE TYPE mchar (";
  const std::vector<std::string> want = {"5@244 rule 0: CREATE TYPE public.mchar (",
                                         "7@296 rule 1:   create type mvarchar (",
                                         "16@416 rule 0: CREATE TYPE mchar ("};
  // One byte at a time splits every word, 7 splits at shifting places, and 4096 is more than the
  // backup's 435 bytes and so sets no limit.
  for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE(max_read);
    auto l = lexed(backup, max_read);
    const line_records& r = l->records;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < r.near_miss_count; ++i) {
      const scanned_near_miss& m = r.near_misses[i];
      found.push_back(std::to_string(m.line) + "@" + std::to_string(m.offset) + " rule " +
                      std::to_string(m.miss.rule) + ": " + std::string(m.text, m.text_size));
    }
    // Compares the whole list, so a near miss too many, one missing or a change of order fails.
    EXPECT_EQ(found, want);
  }
}

// Where a line of the backup starts: "line N, byte B: ".
std::string at(const std::string& backup, const std::string& line) {
  // Takes the first place where the text occurs, and it must occur, as the count below runs up to
  // that offset. Cases whose text comes twice search from a later position or with rfind instead.
  std::size_t offset = backup.find(line);
  std::size_t number = 1;
  for (std::size_t i = 0; i < offset; ++i) number += backup[i] == '\n';
  return "line " + std::to_string(number) + ", byte " + std::to_string(offset) + ": ";
}

// Builds the line in which --check foretells the patch's end: "Can't find 1 cut" with 1 gives "a
// patch would end with: Can't find 1 cut (exit status 1)". A case may add a sentence with "but"
// after it, which names a further reason for returning 1.
std::string verdict_words(const std::string& v, int status) {
  return "a patch would end with: " + v + " (exit status " + std::to_string(status) + ")\n";
}

// Runs a patch and then --check over each backup in a table, so that what the check foretells is
// held against what the patch does. Where the two statuses differ, the patch succeeds with 0 and
// the check returns 1, because table rows would change, objects would be created twice, or the
// operator classes would be left out or come where their types are not.
TEST(CheckOnMemory, EachBackupBothWays) {
  // The numbers 97 and 165 in the expected texts count lines of this example, so an edit to it
  // moves them.
  const std::string sample = read_file(SQLMEND_SOURCE_DIR "/examples/backup.sql");
  const std::string patched = read_file(SQLMEND_SOURCE_DIR "/examples/backup.patched.sql");
  const std::string functions_line = "CREATE FUNCTION mchartypmod_in(cstring[])\n";
  const std::string class_line = "CREATE OPERATOR CLASS mchar_case_ops\n";
  // Left open at its end: each case adds the number of the closing line and a line feed.
  const std::string closed_by = "the statement is replaced, up to its ');' on line ";
  const std::string no_classes =
      "a patch would add no operator classes: no line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;' outside table "
      "data takes them, so a restore of the new file lacks mchar_case_ops and mvarchar_case_ops";
  struct both_ways {
    const char* name;
    std::string backup;
    int status;
    std::string patch_ends;  // how standard output of a patch ends
    std::string check;       // what --check prints
    int check_status = -1;   // what --check returns, where it differs from a patch
  };
  const std::string unclosed = "a\n" + M + "x\n";
  // The line that only a patch writes is the second, between a trigger line and its close on the
  // third, so the patch drops it with the statement and does not stop.
  const std::string mark_inside = M + functions_line + ");\n" + V + ");\n";
  // The second line stops both runs, so the expected text says nothing of the type statements
  // after it.
  const std::string with_functions = "a\n" + functions_line + old_mchar + old_mvarchar;
  const std::string classes_before = old_mchar + old_mvarchar + texts.opclasses + R;
  const std::string near_misses = "CREATE TYPE public.mchar (\n);\ncreate type mvarchar (\r\n);\n" + R;
  const std::string data_line = old_mchar + "COPY t FROM stdin;\n" + M + "\\.\n";
  // Rows of one-column tables, as pg_dump writes their COPY lines, old and new.
  const std::string rows = old_mchar + old_mvarchar + "COPY t (a) FROM stdin;\n" + R + "\\.\n" +
                           "COPY public.t (a) FROM stdin;\n" + V + "\\.\n" +
                           "COPY \"Weird Name\" FROM stdin;\n" + M + "x\n);\n\\.\n" + R;
  // The patch goes by lines and not by tables, so a row with this text stops it too, and patch and
  // check agree on status 1.
  const std::string mark_row =
      old_mchar + old_mvarchar + "COPY public.t (a) FROM stdin;\n" + functions_line + R;
  const std::string never_ends = old_mchar + old_mvarchar + R + "COPY t (a) FROM stdin;\nrow\n" + R;
  const std::string revoke_first = R + old_mchar + old_mvarchar;
  // An old pg_dumpall writes the REVOKE line in every database: where one
  // has no type statements, the operator classes cannot be created there.
  const std::string types_in_a = "\\connect a\n" + old_mchar + old_mvarchar + R;
  const std::string alone_last = types_in_a + "\\connect postgres\n" + R;
  const std::string alone_first = "\\connect postgres\n" + R + types_in_a;
  // No complaint is due, as both databases have their types. The second mchar statement is
  // searched for from byte 20, since the first starts at byte 11, right after the \connect line.
  const std::string types_in_each = types_in_a + "\\connect b\n" + old_mchar + old_mvarchar + R;
  // An old pg_dump switched users with "\connect - user": the same database.
  const std::string users_switched = old_mchar + old_mvarchar + "\\connect - postgres\n" + R;
  const std::string classes_go =
      "trigger line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;': the operator classes go before it\n";
  const std::string classes_alone =
      "but a patch would write the operator classes into a database where it replaces no type statement (REVOKE "
      "on line ";
  const std::string cannot_create =
      "), and a restore cannot create them there without their types: --check returns 1\n";
  // A statement on one line that begins like an operator class a patch
  // writes: as a row of table data it is nothing; outside, a restore of the
  // new file would create the class twice.
  const std::string class_statement = "CREATE OPERATOR CLASS mchar_case_ops FOR TYPE mchar USING btree AS\n";
  // Inside table data this text is a plain row, so the expected output is the sample's own, with
  // no word about it.
  const std::string class_row = sample + "COPY public.ddl_log (t) FROM stdin;\n" + class_statement + "\\.\n";
  // Outside table data the patch still ends with 0, but the check returns 1 for two reasons: there
  // is no line to put the operator classes before, and a restore would create objects twice.
  const std::string class_outside = old_mchar + old_mvarchar + class_statement;
  std::vector<both_ways> cases = {
      {"the sample", sample, 0, "All success\n",
       at(sample, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "97\n" + at(sample, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "165\n" + at(sample, R) +
           classes_go +
           verdict_words("All success", 0)},
      {"the sample's patched output", patched, 1, "backup file is already patched\n",
       at(patched, functions_line) +
           "already patched: 'CREATE FUNCTION mchartypmod_in(cstring[])' is a line only a patch writes; a "
           "patch stops here\n" +
           verdict_words("backup file is already patched", 1)},
      {"one trigger line", "a\n" + old_mvarchar, 1, "Can't find 1 cut\n",
       "line 2, byte 2: trigger line 'CREATE TYPE mvarchar (': " + closed_by + "5\n" +
           verdict_words("Can't find 1 cut", 1)},
      {"an unclosed statement", unclosed, 1, "Can't find finish 1 cut\n",
       "line 2, byte 2: trigger line 'CREATE TYPE mchar (': the statement never closes: no line ');' "
       "follows, "
       "so a patch drops the rest\n" +
           verdict_words("Can't find finish 1 cut", 1)},
      {"the functions already there", with_functions, 1, "backup file is already patched\n",
       "line 2, byte 2: already patched: 'CREATE FUNCTION mchartypmod_in(cstring[])' is a line only a patch "
       "writes; a patch stops here\n" +
           verdict_words("backup file is already patched", 1)},
      {"the operator classes before REVOKE", classes_before, 1, "backup file is already patched\n",
       at(classes_before, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" +
           at(classes_before, V) + "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "8\n" +
           at(classes_before, class_line) +
           "already patched: 'CREATE OPERATOR CLASS mchar_case_ops' is a line only a patch writes; a patch "
           "stops here\n" +
           verdict_words("backup file is already patched", 1)},
      // Without a REVOKE line a patch succeeds and adds no operator classes.
      {"a patched line inside a replaced statement is dropped", mark_inside, 0, "All success\n",
       "line 1, byte 0: trigger line 'CREATE TYPE mchar (': " + closed_by + "3\n" + at(mark_inside, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "5\n" + verdict_words("All success", 0) +
           "but " + no_classes + ": --check returns 1\n",
       1},
      {"a data line equal to a trigger line", data_line, 1, "Can't find finish 2 cut\n",
       "line 1, byte 0: trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" + "line 6, byte " +
           std::to_string(data_line.find(M, 1)) +
           ": trigger line 'CREATE TYPE mchar (' inside the data of table t (COPY on line 5): a patch would "
           "replace table rows\n" +
           verdict_words("Can't find finish 2 cut", 1) +
           "but a patch would change table data (1 trigger line inside it): --check returns 1\n"},
  };
  // The rest of the table: rows equal to trigger lines, several databases in one dump, operator
  // classes before their types, and lines that only resemble the known ones. In the first case
  // three rows lie in three tables; the second and third are searched for from their COPY line on,
  // as the same lines stand earlier as statements.
  const both_ways more[] = {
      {"trigger lines as rows of tables", rows, 0, "All success\n",
       "line 1, byte 0: trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" + at(rows, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "8\n" + "line 10, byte " +
           std::to_string(rows.find(R)) +
           ": trigger line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;' inside the data of table t (COPY on "
           "line "
           "9): a patch would replace table rows\n" +
           "line 13, byte " + std::to_string(rows.find(V, rows.find("COPY public"))) +
           ": trigger line 'CREATE TYPE mvarchar (' inside the data of table public.t (COPY on line 12): a "
           "patch would replace table rows\n" +
           "line 16, byte " + std::to_string(rows.find(M, rows.find("Weird"))) +
           ": trigger line 'CREATE TYPE mchar (' inside the data of table \"Weird Name\" (COPY on line 15): "
           "a "
           "patch would replace table rows\n" +
           "line 20, byte " + std::to_string(rows.rfind(R)) +
           ": trigger line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;': the operator classes go before it\n" +
           verdict_words("All success", 0) +
           "but a patch would change table data (3 trigger lines inside it): --check returns 1\n",
       1},
      {"a line only a patch writes as a row", mark_row, 1, "backup file is already patched\n",
       "line 1, byte 0: trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" + at(mark_row, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "8\n" + at(mark_row, functions_line) +
           "'CREATE FUNCTION mchartypmod_in(cstring[])', a line only a patch writes, inside the data of "
           "table "
           "public.t (COPY on line 9): a patch stops here\n" +
           verdict_words("backup file is already patched", 1)},
      {"table data that never ends", never_ends, 0, "All success\n",
       "line 1, byte 0: trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" + at(never_ends, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "8\n" + at(never_ends, R) +
           classes_go +
           "line 12, byte " + std::to_string(never_ends.rfind(R)) +
           ": trigger line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;' inside the data of table t (COPY on "
           "line "
           "10): a patch would replace table rows\n" +
           verdict_words("All success", 0) +
           "but a patch would change table data (1 trigger line inside it): --check returns 1\n",
       1},
      {"an old pg_dumpall, the last database without types", alone_last, 0, "All success\n",
       at(alone_last, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "5\n" + at(alone_last, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "9\n" + at(alone_last, R) + classes_go +
           "line 12, byte " + std::to_string(alone_last.rfind(R)) + ": " + classes_go +
           verdict_words("All success", 0) + classes_alone + "12" + cannot_create,
       1},
      {"an old pg_dumpall, the first database without types", alone_first, 0, "All success\n",
       "line 2, byte " + std::to_string(alone_first.find(R)) + ": " + classes_go +
           at(alone_first, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "7\n" + at(alone_first, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "11\n" + "line 12, byte " +
           std::to_string(alone_first.rfind(R)) + ": " + classes_go +
           verdict_words("All success", 0) + classes_alone + "2" + cannot_create,
       1},
      {"an old pg_dumpall, types in each database", types_in_each, 0, "All success\n",
       at(types_in_each, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "5\n" + at(types_in_each, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "9\n" + at(types_in_each, R) + classes_go +
           "line 12, byte " + std::to_string(types_in_each.find(M, 20)) + ": trigger line 'CREATE TYPE mchar (': " +
           closed_by + "15\n" + "line 16, byte " + std::to_string(types_in_each.find(V, types_in_each.find(M, 20))) +
           ": trigger line 'CREATE TYPE mvarchar (': " + closed_by + "19\n" + "line 20, byte " +
           std::to_string(types_in_each.rfind(R)) + ": " + classes_go + verdict_words("All success", 0)},
      {"an old pg_dump that switches users", users_switched, 0, "All success\n",
       at(users_switched, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" + at(users_switched, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "8\n" + at(users_switched, R) + classes_go +
           verdict_words("All success", 0)},
      {"the REVOKE line before the types", revoke_first, 0, "All success\n",
       "line 1, byte 0: trigger line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;': the operator classes go "
       "before it\n" +
           at(revoke_first, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "5\n" +
           at(revoke_first, V) + "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "9\n" +
           verdict_words("All success", 0) +
           "but the operator classes would come before their types (REVOKE on line 1, the first replaced "
           "statement on line 2): --check returns 1\n",
       1},
      {"an operator class on one line, as a row", class_row, 0, "All success\n",
       at(class_row, M) + "trigger line 'CREATE TYPE mchar (': " + closed_by + "97\n" + at(class_row, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "165\n" + at(class_row, R) +
           classes_go +
           verdict_words("All success", 0)},
      {"an operator class on one line", class_outside, 0, "All success\n",
       "line 1, byte 0: trigger line 'CREATE TYPE mchar (': " + closed_by + "4\n" + at(class_outside, V) +
           "trigger line 'CREATE TYPE mvarchar (': " + closed_by + "8\n" + at(class_outside, class_statement) +
           "like 'CREATE OPERATOR CLASS mchar_case_ops', a line only a patch writes: '" +
           class_statement.substr(0, class_statement.size() - 1) +
           "' has more words after it on its line; the backup seems patched already, and a restore of a new "
           "patch would create that twice\n" +
           verdict_words("All success", 0) + "but " + no_classes +
           "; a restore of the new file would create objects twice (1 line like a line only a patch "
           "writes): --check returns 1\n",
       1},
      {"near misses", near_misses, 1, "Can't find 1 cut\n",
       "line 1, byte 0: no trigger line, though like 'CREATE TYPE mchar (': 'CREATE TYPE public.mchar (' has "
       "a "
       "schema-qualified name (pg_dump writes these since its 2018 security releases); sqlmend "
       "--schema-qualified patches a backup as a current pg_dump writes it\n" +
           at(near_misses, "create") +
           "no trigger line, though like 'CREATE TYPE mvarchar (': 'create type mvarchar (\\r' has other "
           "letter "
           "case, a carriage return before the line feed (Windows line ends)\n" +
           at(near_misses, R) +
           classes_go +
           verdict_words("Can't find 1 cut", 1)},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const both_ways& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env e;
    e.file("backup.sql").bytes = c.backup;
    // The patch runs first in the case's own environment and the check after it, so the comparison
    // at the end covers both: neither may change the backup.
    memory_tool_run patch = run_in_memory(e, {"backup.sql", "new.sql"});
    EXPECT_EQ(patch.status, c.status);
    EXPECT_TRUE(patch.out.ends_with(c.patch_ends)) << patch.out;
    memory_tool_run check = run_in_memory(e, {"--check", "backup.sql"});
    // A case gives its own status where the check must warn of a patch that ends well; -1 falls
    // back to the patch's.
    EXPECT_EQ(check.status, c.check_status >= 0 ? c.check_status : c.status);
    EXPECT_EQ(check.out, c.check);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(e.file("backup.sql").bytes, c.backup);
  }
}

// A backup as a current pg_dump writes it: refused without being asked,
// patched with --schema-qualified, and --check tells of both.
TEST(CheckOnMemory, ACurrentPgDumpsBackupWithAndWithoutBeingAsked) {
  // 56 bytes with its line feed, which puts the first type at byte 56 in the check's answer; the
  // 34 bytes of that statement put the second at byte 90.
  const std::string head = "SELECT pg_catalog.set_config('search_path', '', false);\n";
  const std::string backup = head + "CREATE TYPE public.mchar (\n  x\n);\nCREATE TYPE public.mvarchar (\n  y\n);\n" +
                             "--\n-- PostgreSQL database dump complete\n--\n";
  memory_env e;
  e.file("backup.sql").bytes = backup;
  memory_tool_run plain = run_in_memory(e, {"backup.sql", "new.sql"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_TRUE(plain.out.ends_with("Can't find 2 cut\n")) << plain.out;
  EXPECT_EQ(e.file("new.sql").bytes, backup) << "copied as any lines";

  memory_tool_run asked = run_in_memory(e, {"--schema-qualified", "backup.sql", "new.sql"});
  EXPECT_EQ(asked.status, 0);
  // Three catches for two types: the third is the end of the dump, where the operator classes go
  // in this form of backup, which has no REVOKE line.
  EXPECT_EQ(asked.out, opened_both + "catch 1 of 2 \xD3ut\npast 1 of 3 \xD3ut\ncatch 2 of 2 \xD3ut\npast 2 of 3 "
                                     "\xD3ut\ncatch 3 of 2 \xD3ut\npast 3 of 3 \xD3ut\nLastFindString = -- "
                                     "PostgreSQL database dump complete\n\ni = 12\nAll success\n");
  // Each block the patch writes stands between this line, which lets unqualified names be created
  // in public, and a repeat of the backup's search_path line, so that the statements after it run
  // under the old setting. Of the four heads expected below, the first is the backup's own and the
  // patch writes three.
  const std::string set_public = "SET search_path = public, pg_catalog;\n";
  EXPECT_EQ(e.file("new.sql").bytes, head + set_public + texts.functions + texts.mchar_type + head + set_public +
                                         texts.mvarchar_type + head + set_public + texts.opclasses + head +
                                         "--\n-- PostgreSQL database dump complete\n--\n");

  memory_tool_run check = run_in_memory(e, {"--check", "--schema-qualified", "backup.sql"});
  EXPECT_EQ(check.status, 0);
  // The operator classes are placed at byte 127, 56 + 34 + 37, which is the bare -- line above the
  // words quoted: the closing comment of the dump stays in one piece behind them.
  EXPECT_EQ(check.out,
            "line 2, byte 56: trigger line 'CREATE TYPE mchar (' as a current pg_dump writes it, 'CREATE TYPE "
            "public.mchar (': the statement is replaced, up to its ');' on line 4\n"
            "line 5, byte 90: trigger line 'CREATE TYPE mvarchar (' as a current pg_dump writes it, 'CREATE TYPE "
            "public.mvarchar (': the statement is replaced, up to its ');' on line 7\n"
            "line 8, byte 127: the end of a database's dump ('-- PostgreSQL database dump complete'): the operator "
            "classes go before it\n" +
                verdict_words("All success", 0));
}

// A patched backup dumped again by pg_dump (schema-qualified, a function's
// header on one line) stops the patch; edited by hand (a blank, letter case),
// it is no stop for the patch, but --check says that the new file would
// create those objects twice, and returns 1.
TEST(CheckOnMemory, APatchedBackupDumpedAgainOrEdited) {
  const std::string patched = read_file(SQLMEND_SOURCE_DIR "/examples/backup.patched.sql");
  // Replaces every occurrence in its own copy `b`, so `patched` stays as read. The search goes on
  // behind the text put in, and so ends even where `to` contains `from`.
  auto edited = [](std::string b, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = b.find(from, at)) != std::string::npos; at += to.size())
      b.replace(at, from.size(), to);
    return b;
  };
  // Only the function's header is made what pg_dump would write; that one line is enough to stop
  // the patch, with the rest left as the example has it.
  const std::string dumped = edited(patched, "CREATE FUNCTION mchartypmod_in(cstring[])\n",
                                    "CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS integer\n");
  memory_env e;
  e.file("dumped.sql").bytes = dumped;
  memory_tool_run patch = run_in_memory(e, {"dumped.sql", "new.sql"});
  EXPECT_EQ(patch.status, 1);
  EXPECT_TRUE(patch.out.ends_with("backup file is already patched\n")) << patch.out;
  // The reason goes to standard error while the verdict stays on standard output.
  EXPECT_NE(patch.err.find("is 'CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS integer', which "
                           "pg_dump writes for 'CREATE FUNCTION mchartypmod_in(cstring[])', a line only a "
                           "patch writes: the backup was patched and dumped again"),
            std::string::npos)
      << patch.err;
  memory_tool_run check = run_in_memory(e, {"--check", "dumped.sql"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("already patched: 'CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS "
                           "integer' is as pg_dump writes 'CREATE FUNCTION mchartypmod_in(cstring[])'"),
            std::string::npos)
      << check.out;

  auto both = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return edited(edited(patched, a, b), c, d);
  };
  // Three kinds of hand edit: a blank in front, a blank at the end, other letter case. The patch
  // passes over such lines, and the check must still know them.
  for (const std::string& backup :
       {both("\nCREATE FUNCTION mchartypmod_in", "\n CREATE FUNCTION mchartypmod_in",
             "\nCREATE OPERATOR CLASS", "\n CREATE OPERATOR CLASS"),
        both("mchartypmod_in(cstring[])\n", "mchartypmod_in(cstring[]) \n", "_case_ops\n", "_case_ops \n"),
        both("CREATE FUNCTION mchartypmod_in", "create function mchartypmod_in", "CREATE OPERATOR CLASS",
             "create operator class")}) {
    e.file("edited.sql").bytes = backup;
    patch = run_in_memory(e, {"edited.sql", "new.sql"});
    EXPECT_EQ(patch.status, 0) << "no stop for the patch";
    check = run_in_memory(e, {"--check", "edited.sql"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("a line only a patch writes: '"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("a patch would end with: All success (exit status 0)\nbut a restore of the new "
                             "file would create objects twice ("),
              std::string::npos)
        << check.out;
  }
}

TEST(CheckOnMemory, ThePatchSaysWhyItStoppedAndWhereToLook) {
  const std::string backup = "a\nCREATE FUNCTION mchartypmod_in(cstring[])\n" + old_mchar;
  memory_env e;
  e.file("backup.sql").bytes = backup;
  memory_tool_run r = run_in_memory(e, {"backup.sql", "new.sql"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, opened_both + "backup file is already patched\n");
  EXPECT_EQ(r.err,
            "sqlmend: backup.sql: line 2 is 'CREATE FUNCTION mchartypmod_in(cstring[])', which only a patch "
            "writes: the backup is already patched, and patching it again would create that twice\n");
  EXPECT_EQ(e.file("new.sql").bytes, "a\n") << "what came before stays";
  // The backup through standard input, checked.
  memory_env piped_env;
  // Standard input is a regular file here, as with a redirection, and - names it among the
  // arguments; a new environment keeps this run apart from the first.
  piped_env.in = memory_env::make(file_kind::regular, backup);
  memory_tool_run piped = run_in_memory(piped_env, {"--check", "-"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out,
            "line 2, byte 2: already patched: 'CREATE FUNCTION mchartypmod_in(cstring[])' is a line only a patch "
            "writes; a patch stops here\n" +
                verdict_words("backup file is already patched", 1));
  EXPECT_EQ(piped.err, "");
}

// The same stop through the Windows binary, whose text mode shapes every
// line it writes and reads; the native one is run on memory above.
TEST(SqlmendBinaryCheck, ThePatchSaysWhyItStoppedAndWhereToLook) {
  // The run on memory covers the other builds, so this one goes on only where the binary under
  // test is the Windows one.
  if (!testing_windows_binary()) GTEST_SKIP() << "run in one process: CheckOnMemory";
  scratch_dir dir;
  const std::string backup = "a\nCREATE FUNCTION mchartypmod_in(cstring[])\n" + old_mchar;
  write_file(dir / "backup.sql", backup);
  binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, platform_lines(opened_both + "backup file is already patched\n"));
  EXPECT_EQ(r.err,
            platform_lines("sqlmend: backup.sql: line 2 is 'CREATE FUNCTION mchartypmod_in(cstring[])', "
                           "which only a patch writes: the backup is already patched, and patching it "
                           "again would create that twice\n"));
  // The new file goes through platform_lines like the two streams, because the binary's text mode
  // shapes the line ends in all three.
  EXPECT_EQ(read_file(dir / "new.sql"), platform_lines("a\n")) << "what came before stays";
  // The backup through standard input, checked.
  const std::string path = dir / "backup.sql";
  // Only a pointer goes into the options, so the string is kept in `path` until the run is over.
  binary_result piped = run_sqlmend(dir, {"--check", "-"}, {.input_path = path.c_str()});
  EXPECT_EQ(piped.status, 1);
  // Compares the verdict alone; the line before it is held to the byte in the run on memory.
  EXPECT_TRUE(
      piped.out.ends_with(platform_lines("a patch would end with: backup file is already patched (exit "
                                         "status 1)\n")))
      << piped.out;
}

}  // namespace
