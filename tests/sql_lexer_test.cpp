// The lexer of --check on tables of SQL: where it is inside a string, a
// name, a body, a comment, a psql command or table data, and where not,
// whatever the sizes of the reads that bring the bytes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/backup_lexer.h"
#include "check/preflight.h"
#include "check/report_json.h"
#include "fake_files.h"
#include "lexing.h"
#include "run/driver.h"
#include "run/verdict.h"

namespace {

const std::string M = "CREATE TYPE mchar (\n";

// Every read size that cuts the bytes differently: one at a time, around
// the look-ahead and the carried line, and all at once.
const std::size_t read_sizes[] = {1, 2, 3, 7, 63, 64, 65, 100, 129, 257, 513, 4096, 1 << 20};

// Runs the lexer over `backup` in reads of at most `max_read` bytes and
// checks that it passes every byte unchanged.
lexed lex_backup(const std::string& backup, std::size_t max_read) {
  lexed l = lex_in_reads(backup, max_read);
  EXPECT_TRUE(l.reads_ok);
  EXPECT_EQ(l.passed, backup);
  return l;
}

// Each line "CREATE TYPE mchar (" of the backup as "LINE: WHAT since LINE"
// (the lexer also notes the lines a patch stops at as dumped marks).
std::vector<std::string> probes(const std::string& backup, const lexed& l) {
  std::vector<std::string> out;
  for (const line_candidate& c : l.candidates) {
    if (backup.compare(c.offset, M.size(), M) != 0) continue;
    std::string s = std::to_string(line_of(backup, c.offset)) + ": " + name_of(c.where.inside);
    if (c.where.inside != sql_inside::nothing) s += " since " + std::to_string(c.where.began_line);
    out.push_back(s);
  }
  return out;
}

struct lexical_case {
  const char* name;
  std::string sql;  // with probe lines M
  std::vector<std::string> want;
};

TEST(SqlLexer, KnowsWhereEachLineStandsWhateverTheReads) {
  const std::string off = "SET standard_conforming_strings = off;\n";
  const std::string long_text(300, 'x');
  const std::string long_tag(70, 't');
  const std::vector<lexical_case> cases = {
      {"a statement", M, {"1: nothing"}},
      {"a string over lines", "SELECT 'a\n" + M + "b';\n" + M, {"2: string since 1", "4: nothing"}},
      {"a doubled quote inside", "SELECT 'it''s\n" + M + "';\n" + M, {"2: string since 1", "4: nothing"}},
      {"a doubled quote at a line's end", "SELECT 'x''\n" + M + "'\n" + M, {"2: string since 1", "4: nothing"}},
      {"an empty string", "SELECT '''' || ''\n" + M, {"2: nothing"}},
      {"E'' takes backslash escapes", "SELECT E'a\\'\n" + M + "';\n" + M, {"2: string since 1", "4: nothing"}},
      {"e'' too, after a parenthesis", "SELECT (e'\\\\\\'\n" + M + "');\n" + M,
       {"2: string since 1", "4: nothing"}},
      {"a plain string does not, standard_conforming_strings on", "SELECT 'a\\'\n" + M, {"2: nothing"}},
      {"a plain string does, standard_conforming_strings off", off + "SELECT 'a\\'\n" + M + "';\n" + M,
       {"3: string since 2", "5: nothing"}},
      {"set back on", off + "SET standard_conforming_strings TO 'on';\nSELECT 'a\\'\n" + M, {"4: nothing"}},
      {"RESET", off + "RESET standard_conforming_strings;\nSELECT 'a\\'\n" + M, {"4: nothing"}},
      {"\\connect begins a session with it on", off + "\\connect other\nSELECT 'a\\'\n" + M, {"4: nothing"}},
      {"an E that ends a name is no prefix", "SELECT typE'a\\'\n" + M, {"2: nothing"}},
      {"U&'' never takes escapes", off + "SELECT U&'a\\'\n" + M, {"3: nothing"}},
      {"nor B'' or X''", off + "SELECT B'\\', X'\\'\n" + M, {"3: nothing"}},
      {"N'' does, where plain strings do", off + "SELECT N'a\\'\n" + M + "';\n" + M,
       {"3: string since 2", "5: nothing"}},
      {"an escaped line feed", "SELECT E'a\\\n" + M + "';\n" + M, {"2: string since 1", "4: nothing"}},
      {"a quoted name", "SELECT \"a\"\"\n" + M + "\";\n" + M, {"2: quoted_name since 1", "4: nothing"}},
      // Where a character of two bytes may end with the byte of a
      // backslash, psql reads it whole: 0x83 0x5C is one in Shift JIS.
      {"Shift JIS: a backslash that ends a character escapes nothing",
       "SET client_encoding = 'SJIS';\n" + off + "SELECT '\x83\\';\n" + M, {"4: nothing"}},
      {"and in an E'' string", "SET client_encoding TO sjis;\nSELECT E'\x83\\';\n" + M, {"3: nothing"}},
      {"a high byte whose character is one byte (half-width katakana)",
       "SET client_encoding = 'SJIS';\nSELECT E'\xB1\\';\n" + M + "';\n" + M, {"3: string since 2", "5: nothing"}},
      {"a character of two high bytes, then a backslash",
       "SET client_encoding = 'BIG5';\nSELECT E'\xA4\xA4\\';\n" + M + "';\n" + M,
       {"3: string since 2", "5: nothing"}},
      {"GB18030: four bytes where a digit follows the first, else two",
       "SET client_encoding = 'GB18030';\nSELECT E'\x81\x30\x81\x30\\';\n" + M + "';\n" + M +
           "SELECT E'\x81\\';\n" + M,
       {"3: string since 2", "5: nothing", "7: nothing"}},
      {"JOHAB: 0x8F begins three bytes, and takes the quote too",
       "SET client_encoding = 'JOHAB';\nSELECT E'\x8F\\';\n" + M + "';\n" + M + "SELECT E'\x84\\';\n" + M,
       {"3: string since 2", "5: nothing", "7: nothing"}},
      {"the encoding set after standard_conforming_strings, in the same block",
       off + "SET client_encoding = 'SJIS';\nSELECT '\x95\\';\n" + M + "SELECT 'x';\n", {"4: nothing"}},
      {"UTF-8 has no such bytes", "SET client_encoding = 'UTF8';\nSELECT E'\xC3\\';\n" + M + "';\n" + M,
       {"3: string since 2", "5: nothing"}},
      {"RESET client_encoding", "SET client_encoding = 'GBK';\nRESET client_encoding;\nSELECT E'\x83\\';\n" + M + "';\n" + M,
       {"4: string since 3", "6: nothing"}},
      {"a character never runs past a line feed", "SET client_encoding = 'SJIS';\nSELECT E'\x83\n\\';\n" + M + "';\n" + M,
       {"4: string since 2", "6: nothing"}},
      {"a body", "CREATE FUNCTION f() RETURNS int AS $$\n" + M + "$$;\n" + M,
       {"2: dollar_body since 1", "4: nothing"}},
      {"a tagged body holds other tags", "AS $fn$\n" + M + "$$ $x$\n" + M + "$fn$;\n" + M,
       {"2: dollar_body since 1", "4: dollar_body since 1", "6: nothing"}},
      {"a tag of letters, digits and _", "AS $_a1$\n" + M + "$_a1$;\n" + M,
       {"2: dollar_body since 1", "4: nothing"}},
      {"a long tag", "AS $" + long_tag + "$\n" + M + "$" + long_tag.substr(1) + "$\n" + M + "$" + long_tag + "$;\n" + M,
       {"2: dollar_body since 1", "4: dollar_body since 1", "6: nothing"}},
      {"a $ after a name opens nothing", "SELECT a$b$\n" + M, {"2: nothing"}},
      {"nor $ and a digit", "SELECT $1, $2$\n" + M, {"2: nothing"}},
      {"a body right after another", "SELECT $a$x$a$$b$\n" + M + "$b$;\n" + M,
       {"2: dollar_body since 1", "4: nothing"}},
      {"a quote in a line comment", "SELECT 1; -- it's\n" + M, {"2: nothing"}},
      {"-- inside a string", "SELECT '--\n" + M + "';\n" + M, {"2: string since 1", "4: nothing"}},
      {"a quote in a block comment", "/* it's */\n" + M, {"2: nothing"}},
      {"comments nest", "/* a /* b */\n" + M + "*/\n" + M, {"2: comment since 1", "4: nothing"}},
      {"/*/ opens once", "/*/\n" + M + "*/\n" + M, {"2: comment since 1", "4: nothing"}},
      {"a psql command to its line's end", "\\echo '\n" + M, {"2: nothing"}},
      {"COPY FROM stdin", "COPY t FROM stdin;\n" + M + "\\.\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"in any case", "copy t from STDIN;\n" + M + "\\.\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"with options", "COPY public.t (a, b) FROM STDIN WITH (FORMAT csv, DELIMITER ';');\n" + M + "\\.\n" + M,
       {"2: table_data since 1", "4: nothing"}},
      {"CSV and blanks", "  COPY t FROM stdin CSV ;  \n" + M + "\\.\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"a tab after COPY", "COPY\tt FROM stdin;\n" + M + "\\.\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"a header over lines", "COPY t (a,\n  b)\n  FROM\nstdin\n;\n" + M + "\\.\n" + M,
       {"6: table_data since 1", "8: nothing"}},
      {"after another statement", "SELECT 1; COPY t FROM stdin;\n" + M + "\\.\n" + M,
       {"2: table_data since 1", "4: nothing"}},
      {"a comment inside", "COPY t FROM /* x */ stdin;\n" + M + "\\.\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"after comments", "-- x\n/* y */ COPY t FROM stdin;\n" + M + "\\.\n" + M,
       {"3: table_data since 2", "5: nothing"}},
      {"psql's \\copy", "\\copy t from stdin\n" + M + "\\.\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"rows hold quotes and comment marks", "COPY t FROM stdin;\nit's\n/*\n$$\n" + M + "\\.\n" + M,
       {"5: table_data since 1", "7: nothing"}},
      {"CSV rows quote line feeds, psql ends at \\. all the same",
       "COPY t FROM stdin CSV;\n\"a\n" + M + "\"\n\\.\n" + M, {"3: table_data since 1", "6: nothing"}},
      {"\\. with a carriage return", "COPY t FROM stdin;\n" + M + "\\.\r\n" + M, {"2: table_data since 1", "4: nothing"}},
      {"\\. only alone on its line", "COPY t FROM stdin;\n\\.x\n" + M + "\\.\n" + M,
       {"3: table_data since 1", "5: nothing"}},
      {"COPY TO stdout", "COPY t TO stdout;\n" + M, {"2: nothing"}},
      {"COPY FROM a file", "COPY t FROM 'stdin';\n" + M, {"2: nothing"}},
      {"tags differing past their first 64 bytes",
       "AS $" + std::string(70, 't') + "$\n" + M + "$" + std::string(66, 't') + "0ttt$\n" + M + "$" +
           std::string(70, 't') + "$;\n" + M,
       {"2: dollar_body since 1", "4: dollar_body since 1", "6: nothing"}},
      {"stdin in a comment of a COPY header", "COPY t FROM -- stdin\n'f';\n" + M, {"3: nothing"}},
      {"COPY inside a string", "SELECT 'x\nCOPY t FROM stdin;\n';\n" + M, {"4: nothing"}},
      {"COPY inside a body", "AS $$\nCOPY t FROM stdin;\n$$;\n" + M, {"4: nothing"}},
      {"COPY inside comments", "-- COPY t FROM stdin;\n/*\nCOPY t FROM stdin;\n*/\n" + M, {"5: nothing"}},
      {"a long string", "SELECT '" + long_text + "\n" + M + long_text + "';\n" + M,
       {"2: string since 1", "4: nothing"}},
      {"a long line of code, then a comment", "SELECT " + long_text + " -- '\n" + M, {"2: nothing"}},
  };
  for (const lexical_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t max_read : read_sizes) {
      SCOPED_TRACE(max_read);
      lexed l = lex_backup(c.sql, max_read);
      EXPECT_EQ(probes(c.sql, l), c.want);
    }
  }
}

// A chunk past the first 44 bytes of a line, and where its line begins.
TEST(SqlLexer, FindsTheRestOfALongerLine) {
  const std::string start(44, 'x');
  const std::string backup = "a\n" + start + M + ";\nCOPY t FROM stdin;\n" + start + start + M + "\\.\n";
  for (std::size_t max_read : read_sizes) {
    SCOPED_TRACE(max_read);
    lexed l = lex_backup(backup, max_read);
    ASSERT_EQ(l.candidates.size(), 2u);
    EXPECT_EQ(l.candidates[0].offset, 2 + 44u);
    EXPECT_EQ(l.candidates[0].line_offset, 2u);
    EXPECT_EQ(l.candidates[0].where.inside, sql_inside::nothing);
    const std::uint64_t row = backup.find(start + start);
    EXPECT_EQ(l.candidates[1].offset, row + 88);
    EXPECT_EQ(l.candidates[1].line_offset, row);
    EXPECT_EQ(l.candidates[1].where.inside, sql_inside::table_data);
  }
}

// Tables by name as their COPY gives it, and databases by \connect; one
// that keeps the database ("-", as old pg_dumps switched users, or no
// database named) begins no other.
TEST(SqlLexer, NamesTablesAndCountsDatabases) {
  const std::string backup = "COPY public.\"x y\" (a) FROM stdin;\n" + M + "\\.\n\\connect other\n" + M +
                             "\\c -reuse-previous=on \"dbname='a'\"\n" + M + "\\connect - postgres\n" + M +
                             "\\c\n" + M + "\\c -reuse-previous=on -\t\n" + M + "\\connect -x\n" + M +
                             "\\connect " + std::string(120, ' ') + "- u\n" + M + "\\c -reuse-previous=off\n" + M +
                             "\\c - postgres \\c y\n" + M;
  // psql connects to the default database where reuse is off, and runs
  // each command on a line; the words of a \connect are read only so far.
  const std::vector<std::uint32_t> databases = {0, 1, 2, 2, 2, 2, 3, 4, 5, 6};
  for (std::size_t max_read : read_sizes) {
    SCOPED_TRACE(max_read);
    lexed l = lex_backup(backup, max_read);
    ASSERT_EQ(l.candidates.size(), databases.size());
    const copy_block& b = block_of(l.stage->records, l.candidates[0].where.block);
    EXPECT_EQ(std::string(b.name, b.name_size), "public.\"x y\"");
    EXPECT_EQ(b.copy_line, 1);
    for (std::size_t k = 0; k < databases.size(); ++k) EXPECT_EQ(l.candidates[k].where.database, databases[k]) << k;
  }
}

// A string, a name, a body or a comment that never closes is told, with
// where it began; table data without its \. and a last line comment are no
// such thing.
TEST(SqlLexer, TellsWhatNeverCloses) {
  struct end_case {
    std::string sql;
    sql_inside unclosed;
    std::int64_t line;
  };
  const std::vector<end_case> cases = {
      {"SELECT 1;\nSELECT 'a\nb\n", sql_inside::string, 2},
      {"SELECT E'a\\'", sql_inside::string, 1},
      {"SELECT \"a", sql_inside::quoted_name, 1},
      {"AS $x$\n$x\n", sql_inside::dollar_body, 1},
      {"AS $x$\n$x", sql_inside::dollar_body, 1},
      {"a\n/* /* */\n", sql_inside::comment, 2},
      {"SELECT 1; -- it's", sql_inside::nothing, 0},
      {"COPY t FROM stdin;\nrow\n", sql_inside::nothing, 0},
      {"SELECT $a", sql_inside::nothing, 0},
      {"SELECT 'a'", sql_inside::nothing, 0},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.sql);
    for (std::size_t max_read : read_sizes) {
      SCOPED_TRACE(max_read);
      lexed l = lex_backup(c.sql, max_read);
      ASSERT_TRUE(l.stage->records.ended);
      EXPECT_EQ(name_of(l.stage->records.unclosed.inside), name_of(c.unclosed));
      EXPECT_EQ(l.stage->records.unclosed.began_line, c.line);
    }
  }
}

// Backups made of the pieces SQL is lexed by, in every order.
struct random_backups {
  std::uint64_t seed;
  std::string next(int pieces) {
    static const std::vector<std::string> all = {
        M, "CREATE TYPE mvarchar (\n", "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n", ");\n",
        "CREATE OPERATOR CLASS mchar_case_ops FOR TYPE mchar\n", " CREATE TYPE mchar (\n", "\n", "\r\n", "'",
        "''", "E'\\'", "e'", "U&'", "\\", "\\\\", "\"", "\"\"", "$$", "$a$", "a$b", "$1", "--", "/*", "*/", "-",
        ";", "COPY t FROM stdin;\n", "copy t (a,\nb) from STDIN;", "COPY t FROM STDIN WITH (FORMAT csv);\n",
        "\\copy t from stdin\n", "\\.\n", "\\.\r\n", "\\connect x\n", "\\c x\n",
        "SET standard_conforming_strings = off;\n", "SET standard_conforming_strings TO off;\n",
        "SET standard_conforming_strings = on;\n", std::string(44, 'x'), std::string(20, 'y'), std::string(150, 'z'),
        std::string(1, '$').append(70, 't').append(1, '$'), std::string("\\echo ").append(38, 'e'), "x", "C", "R",
        " "};
    std::string backup;
    for (int k = 0; k < pieces; ++k) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      backup += all[(seed >> 33) % all.size()];
    }
    return backup;
  }
};

// The lexer comes, whatever the reads, to where the plain model of its
// rules puts each compared line, and to what never closes.
TEST(SqlLexer, AgreesWithAPlainModel) {
  random_backups backups{7};
  std::set<sql_inside> met;
  std::size_t near_misses = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string backup = backups.next(round % 2 == 0 ? 60 : 300);
    SCOPED_TRACE("round " + std::to_string(round));
    const reference_lexing plain = reference_lex(backup);
    for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{1} << 20}) {
      SCOPED_TRACE(max_read);
      const lexed l = lex_backup(backup, max_read);
      for (const compared_place& p : compare_with_model(backup, plain, l.candidates, l.stage->records.unclosed)) {
        if (p.at_end) {
          EXPECT_EQ(p.lexer, p.model);
          continue;
        }
        EXPECT_EQ(p.lexer, p.model) << "line " << line_of(backup, p.offset);
        met.insert(p.model_inside);
      }
      const std::vector<std::string> misses = model_near_misses(backup, plain);
      EXPECT_EQ(lexer_near_misses(l.stage->records), misses);
      near_misses += misses.size();
    }
  }
  // Lines in every place a line may stand were compared, and near misses.
  EXPECT_EQ(met.size(), 7u);
  EXPECT_GT(near_misses, 0u);
}

// An indented line is looked at from its first word, whether its blanks
// end in the block of 64 bytes it begins in or run on past it; so is a
// line of R as short as a near miss can be.
TEST(SqlLexer, LooksAtIndentedLinesWhereverTheirBlanksEnd) {
  for (std::size_t lead = 0; lead < 64; lead += 5)
    for (std::size_t blanks : {1, 2, 40, 61, 62, 63, 64, 65, 70})
      for (char blank : {' ', '\t'}) {
        const std::string miss = std::string(blanks, blank) + "create type mchar (";
        const std::string backup = "SELECT '" + std::string(lead, 'x') + "';\n" + std::string(blanks, blank) +
                                   "SELECT 1;\n" + miss + "\n);\nrevoke all on schema public from public;\n";
        for (std::size_t max_read : {std::size_t{100}, std::size_t{1} << 20}) {
          SCOPED_TRACE(std::to_string(lead) + " before, " + std::to_string(blanks) + " blanks, reads of " +
                       std::to_string(max_read));
          const lexed l = lex_backup(backup, max_read);
          const line_records& r = l.stage->records;
          std::vector<std::string> found;
          for (std::size_t i = 0; i < r.near_miss_count; ++i)
            found.emplace_back(r.near_misses[i].text, r.near_misses[i].text_size);
          EXPECT_EQ(found, (std::vector<std::string>{miss, "revoke all on schema public from public;"}));
        }
      }
}

// The whole of --check below the binary, on memory: the report as JSON,
// and how many of the lines the pass fired on the lexer had not noted.
struct checked {
  std::string json;
  std::int64_t unlocated;
};
checked check_on_memory(const std::string& backup, std::size_t max_read, std::size_t input_bytes,
                        bool qualified = false) {
  memory_input in(backup);
  in.max_read = max_read;
  run_storage storage(input_bytes, 64);
  memory_output con_file;
  console con;
  init_buffered_writer(con.out, con_file, nullptr, 0);
  con.discard = true;
  auto pre = std::make_unique<preflight>();
  pre->lexer.lexer.qualified = qualified;
  memory_output copies;
  run_plan plan;
  plan.new_file = &copies;
  plan.buffered = false;
  plan.con = &con;
  plan.settings.trace = false;
  plan.settings.observer = &pre->report;
  plan.settings.qualified = qualified;
  plan.lexer = &pre->lexer;
  verdict v = judge(run_over(storage, in, plan).pass);
  return {check_report_json(pre->report, {v.status, verdict_line(v), ""}, "b"), pre->report.unlocated};
}

// The report is the same whatever the reads, and the lexer noted every
// line the pass fired on.
TEST(SqlLexer, KnowsEveryLineThePassFiresOnWhateverTheReads) {
  random_backups backups{1};
  int compared = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string backup = backups.next(120);
    SCOPED_TRACE("round " + std::to_string(round));
    const checked whole = check_on_memory(backup, backup.size() + 1, 4096);
    EXPECT_EQ(whole.unlocated, 0);
    // A pass that stops at a line only a patch writes ends the reads: what
    // the lexer met past it depends on how far they went.
    const bool read_to_the_end = whole.json.find("already patched") == std::string::npos;
    compared += read_to_the_end ? 1 : 0;
    for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
      const checked cut = check_on_memory(backup, max_read, 64);
      EXPECT_EQ(cut.unlocated, 0) << max_read;
      if (read_to_the_end) {
        EXPECT_EQ(cut.json, whole.json) << max_read;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

// Lines only a patch writes, as pg_dump writes them, stop the pass; the
// lexer notes each where the pass stops, in code and inside a body,
// whatever the reads; lines that only begin so stop nothing.
TEST(SqlLexer, KnowsEachDumpedMarkThePassStopsAt) {
  const std::string before = "SET x = 1;\n" + std::string(70, '-') + "\nCREATE FUNCTION f() RETURNS integer\n";
  const std::string body = "CREATE FUNCTION g() RETURNS text AS $$\n";
  const std::string after = "CREATE TYPE mchar (\n);\nCREATE TYPE mvarchar (\n);\n";
  struct case_ {
    std::string line;
    bool stops;
  };
  const std::vector<case_> cases = {
      {"CREATE FUNCTION public.mchartypmod_in(cstring[]) RETURNS integer\n", true},
      {"CREATE OPERATOR CLASS \"My \"\"S\"\"\".mvarchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS mchar_case_ops.mchar_case_ops\n", true},
      {"CREATE OPERATOR CLASS " + std::string(150, 's') + ".mchar_case_ops\n", true},
      {"CREATE FUNCTION public.mchartypmod_out(integer) RETURNS cstring\n", false},
      {"CREATE FUNCTION public.fn(integer) RETURNS integer\n", false},
  };
  for (const case_& c : cases) {
    for (const std::string& backup : {before + c.line + after, body + c.line + "$$;\n" + after}) {
      SCOPED_TRACE(backup);
      const checked whole = check_on_memory(backup, backup.size() + 1, 4096);
      EXPECT_EQ(whole.unlocated, 0);
      EXPECT_EQ(whole.json.find("already patched") != std::string::npos, c.stops);
      for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
        const checked cut = check_on_memory(backup, max_read, 64);
        EXPECT_EQ(cut.unlocated, 0) << max_read;
        EXPECT_EQ(cut.json, whole.json) << max_read;
      }
    }
  }
}

// With --schema-qualified the pass puts the operator classes before the
// end of a database's dump wherever those lines stand: the lexer tells
// where, whatever the reads, and --check returns 1 where it is no comment
// of pg_dump's own.
TEST(SqlLexer, KnowsWhereTheEndOfADumpStands) {
  const std::string types = "CREATE TYPE public.mchar (\n);\nCREATE TYPE public.mvarchar (\n);\n";
  const std::string end = "--\n-- PostgreSQL database dump complete\n--\n";
  struct case_ {
    std::string before, after;
    std::string inside;  // the JSON of where it stands
  };
  const std::vector<case_> cases = {
      {"", "", "null"},
      {"COMMENT ON TABLE e IS '\n", "';\n" + end, R"({"what": "string", "line": 5, "offset": 85})"},
      {"CREATE FUNCTION f() RETURNS text AS $_$\n", "$_$;\n" + end,
       R"({"what": "dollar_body", "line": 5, "offset": 99})"},
      {"/* a\n", "*/\n" + end, R"({"what": "comment", "line": 5, "offset": 63})"},
      {"COPY public.t (a) FROM stdin;\n", "\\.\n" + end, R"({"what": "table_data", "line": 5, "offset": 93})"},
  };
  for (const case_& c : cases) {
    const std::string backup = types + c.before + end + c.after;
    SCOPED_TRACE(backup);
    const checked whole = check_on_memory(backup, backup.size() + 1, 4096, true);
    EXPECT_EQ(whole.unlocated, 0);
    const std::size_t item = whole.json.find(R"("form": "dump_end")");
    ASSERT_NE(item, std::string::npos) << whole.json;
    EXPECT_NE(whole.json.find(R"("inside": )" + c.inside + ",", item), std::string::npos) << whole.json;
    EXPECT_NE(whole.json.find(c.inside == "null" ? R"("check_exit_status": 0)" : R"("check_exit_status": 1)"),
              std::string::npos)
        << whole.json;
    for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
      const checked cut = check_on_memory(backup, max_read, 64, true);
      EXPECT_EQ(cut.unlocated, 0) << max_read;
      EXPECT_EQ(cut.json, whole.json) << max_read;
    }
  }
  // A "--" that ends a longer line is the last chunk of that line, not a
  // line of its own: the pass does not stop there, and neither does the
  // lexer, in code or in a string.
  const std::string tail = "-- PostgreSQL database dump complete\n";
  for (const std::string& backup : {types + "SELECT 1; -- " + std::string(31, 'x') + "--\n" + tail,
                                    types + "COMMENT ON TABLE e IS '" + std::string(21, 'x') + "--\n" + tail + "';\n"}) {
    SCOPED_TRACE(backup);
    for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, backup.size() + 1}) {
      const checked cut = check_on_memory(backup, max_read, 64, true);
      EXPECT_EQ(cut.unlocated, 0) << max_read;
      EXPECT_EQ(cut.json.find(R"("form": "dump_end")"), std::string::npos) << cut.json;
    }
  }
}

}  // namespace
