// Failing, short and interrupted reads and writes, injected with the fakes:
// every failure ends with status 1 and its message, never with success, and
// the new file holds exactly the bytes written before the failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/codec_error.h"
#include "compressed_frames.h"
#include "memory_env.h"
#include "pass/patch_rules.h"
#include "pass_harness.h"
#include "reference_pass.h"
#include "run/driver.h"
#include "run/verdict.h"
#include "streams/os.h"

namespace {

const std::string backup =
    "-- head\nSET a = 1;\nCREATE TYPE mchar (\n    INPUT = mchar_in\n);\n" + std::string(100, 'r') +
    "\nCREATE TYPE mvarchar (\n    INPUT = mvarchar_in\n);\nCOPY t FROM stdin;\n1\tone\n\\.\n"
    "REVOKE ALL ON SCHEMA public FROM PUBLIC;\nGRANT ALL ON SCHEMA public TO PUBLIC;\n";

struct printed_verdict {
  int status;
  std::string message;
  failure_reason reason;
};

printed_verdict verdict_of(const pass_result& r) {
  memory_output file;
  std::vector<char> storage(256);
  console con;
  init_buffered_writer(con.out, file, storage.data(), storage.size());
  int status = print_verdict(con, r);
  flush(con.out);
  return {status, file.data, reason_for(r, "backup.sql")};
}

// The fakes fail with these codes (see fake_files.h); the reason is the
// system's text for them.
const std::string full_disk = describe_error(memory_output{}.error);
const std::string io_error = describe_error(memory_input{""}.error);

// Where each piece of the patched backup starts, to aim failures inside them.
struct layout {
  std::string whole = reference_pass(backup).new_file;
  std::size_t at(std::string_view piece) const { return whole.find(piece); }
};

TEST(FaultInjection, WriteFailuresEndWithTheirMessageAndKeepWhatWasWritten) {
  const layout out;
  struct write_case {
    const char* name;
    std::size_t fail_after;  // bytes the file takes before it fails
    std::size_t buffer;      // output buffer size
    std::string message;
  };
  const std::string error_text_1 = "Error past 1 of 2 \xD3ut\n!";
  const std::vector<write_case> cases = {
      {"first byte", 0, 1, "can't open file for Write\n"},
      {"inside the functions text", out.at("CREATE FUNCTION mchartypmod_out"), 1, error_text_1},
      {"first byte of the mchar text", out.at(mchar_type_text), 1, error_text_1},
      {"inside the mvarchar text", out.at(mvarchar_type_text) + 100, 1, "Error past 2 of 2 \xD3ut\n!"},
      {"inside the operator classes", out.at(case_opclasses_text) + 1000, 1, "Error past 3 of 2 \xD3ut\n!"},
      {"last byte of the operator classes, noticed on the next copy", out.at(case_opclasses_text) + 1474, 1,
       "can't open file for Write\n"},
      {"copy of a chunk", out.at("rrrr") + 50, 1, "can't open file for Write\n"},
      {"copy of the last chunk", out.whole.size() - 1, 1, "can't open file for Write\n"},
      {"final flush", out.whole.size() - 1, 1 << 16, "can't open file for Write\n"},
      {"flush inside a text", out.at(mchar_type_text) + 3, 8, error_text_1},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t max_write : {std::size_t{1}, std::size_t{5}, ~std::size_t{0}}) {
      memory_input in(backup);
      memory_output file;
      file.fail_after = c.fail_after;
      file.max_write = max_write;
      file.interrupt_every = 3;
      pass_run r = run_pass(in, file, {4096, c.buffer});
      printed_verdict v = verdict_of(r.result);
      EXPECT_EQ(v.status, 1);
      EXPECT_EQ(v.message, c.message);
      EXPECT_EQ(v.reason.about, reason_about::new_file);
      EXPECT_EQ(failure_text(v.reason.why), full_disk);
      EXPECT_EQ(r.new_file, out.whole.substr(0, c.fail_after));
    }
  }
}

TEST(FaultInjection, ShortAndInterruptedWritesAndReadsLoseNothing) {
  const layout out;
  for (std::size_t step : {1, 2, 3, 7, 64}) {
    memory_input in(backup);
    in.max_read = step;
    in.interrupt_every = 2;
    memory_output file;
    file.max_write = step;
    file.interrupt_every = 2;
    pass_run r = run_pass(in, file, {16, 32});
    EXPECT_EQ(r.result.outcome, pass_outcome::finished);
    EXPECT_EQ(r.new_file, out.whole);
    EXPECT_EQ(verdict_of(r.result).status, 0);
  }
}

TEST(FaultInjection, ReadFailuresEndWithTheWriteMessageAndKeepWhatWasRead) {
  struct read_case {
    const char* name;
    std::string input;
    std::size_t fail_at;
  };
  const std::size_t second_line = backup.find("SET");
  const std::size_t after_mchar = backup.find("rrr");
  // The last line has no line feed, so its bytes wait in the buffer for more.
  const std::string unended = "-- head\nSET a = 1;\n" + std::string(200, 'u');
  const std::vector<read_case> cases = {
      {"before any chunk", backup, 0},
      {"after the first line", backup, second_line},
      {"inside a line", backup, second_line + 4},
      {"after a replaced statement", backup, after_mchar},
      {"inside a long line", backup, after_mchar + 50},
      {"at the very end", backup, backup.size()},
      {"inside a last line without a line feed", unended, 74},
      {"inside a replaced statement", backup, backup.find("mchar_in") + 3},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t buffer : {std::size_t{1}, std::size_t{16}, std::size_t{4096}}) {
      memory_input in(c.input);
      in.fail_at = c.fail_at;
      memory_output file;
      pass_run r = run_pass(in, file, {buffer, 64});
      EXPECT_EQ(r.result.outcome, pass_outcome::stream_error);
      // Every byte that arrived is handled as a backup that ends there would be.
      EXPECT_EQ(r.new_file, reference_pass(c.input.substr(0, c.fail_at)).new_file);
      printed_verdict v = verdict_of(r.result);
      EXPECT_EQ(v.status, 1);
      EXPECT_EQ(v.message, "can't open file for Write\n");
      EXPECT_EQ(v.reason.about, reason_about::backup);
      EXPECT_EQ(failure_text(v.reason.why), io_error);
    }
  }
}

// The new file is complete only once it is closed: a close that fails (as on
// NFS or with quotas) is a failure, and the verdict is printed after it.
TEST(FaultInjection, TheVerdictWaitsForTheCloseOfTheNewFile) {
  const std::string unfinished = "CREATE TYPE mchar (\n";
  struct close_case {
    const char* name;
    std::string input;
    std::size_t fail_after;  // bytes the new file takes before writes fail
    bool close_fails;
    int status;
    std::string verdict;
  };
  const std::string success_text = "LastFindString = REVOKE ALL ON SCHEMA public FROM PUBLIC;\n\ni = " +
                                   std::to_string(reference_pass(backup).pass_count) + "\nAll success\n";
  const std::vector<close_case> cases = {
      {"close succeeds", backup, ~std::size_t{0}, false, 0, success_text},
      {"close fails", backup, ~std::size_t{0}, true, 1, "can't open file for Write\n"},
      {"close fails after too few trigger lines", "a\n", ~std::size_t{0}, true, 1,
       "can't open file for Write\n"},
      {"close fails inside a replaced statement", unfinished, ~std::size_t{0}, true, 1,
       "can't open file for Write\n"},
  };
  for (const close_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole run on memory; a failed write shows at once, and each
    // message leaves as soon as it is complete.
    memory_env e;
    e.file("backup.sql").bytes = c.input;
    memory_file_data& file = e.file("new.sql");
    file.fail_write_after = c.fail_after;
    file.fail_close = c.close_fails;
    e.out->kind = file_kind::terminal;
    std::string printed_at_close;
    file.on_close = [&] { printed_at_close = e.out->bytes; };
    memory_tool_run r = run_in_memory(e, {"-q", "backup.sql", "new.sql"});
    EXPECT_EQ(r.status, c.status);
    if (c.close_fails) {
      EXPECT_EQ(r.err, "sqlmend: new.sql: " + full_disk + "\n");
    }
    EXPECT_TRUE(file.closed);
    EXPECT_TRUE(r.out.ends_with(c.verdict)) << r.out;
    EXPECT_EQ(r.out, printed_at_close + c.verdict);
  }
}

// A close that fails after a failed text: the verdict stays the first
// failure's, as the text's write failed with a buffer too small to hide it.
TEST(FaultInjection, AFailedCloseAfterAFailedTextLeavesTheTextsVerdict) {
  memory_input in(backup);
  memory_output file;
  file.fail_after = 300;
  file.fail_close = true;
  run_storage storage(4096, 1);
  memory_output con_file;
  console con;
  init_buffered_writer(con.out, con_file, nullptr, 0);
  run_plan plan;
  plan.new_file = &file;
  plan.con = &con;
  pass_result r = run_over(storage, in, plan).pass;
  EXPECT_TRUE(file.closed);
  EXPECT_EQ(judge(r).said, run_message::error_past);
  EXPECT_EQ(judge(r).count, 1);
}

// Full buffers written behind the pass, on a thread of their own: a file
// that fails anywhere (or whose close fails) ends the run as it does where
// the pass writes itself: the same outcome, count, cause and reason, and
// the same bytes in the new file.
TEST(FaultInjection, WritingBehindFailsAsWritingInTurn) {
  std::string big = backup;
  for (int i = 0; i < 3000; ++i) big.insert(big.find("REVOKE"), "row " + std::to_string(i) + "\n");
  const std::size_t whole = reference_pass(big).new_file.size();
  std::vector<std::size_t> offsets = {whole - 1, whole, ~std::size_t{0}};
  for (std::size_t at = 0; at < whole; at += 89) offsets.push_back(at);
  for (std::size_t fail_after : offsets) {
    for (bool close_fails : {false, true}) {
      SCOPED_TRACE("fails after " + std::to_string(fail_after) + (close_fails ? ", close fails" : ""));
      pass_result got[2];
      std::string written[2];
      for (bool behind : {false, true}) {
        memory_input in(big);
        memory_output file;
        file.fail_after = fail_after;
        file.fail_close = close_fails;
        file.max_write = 700;
        run_storage storage(4096, 256);
        console con;
        memory_output con_file;
        init_buffered_writer(con.out, con_file, nullptr, 0);
        run_plan plan;
        plan.new_file = &file;
        plan.con = &con;
        plan.write_behind = behind;
        got[behind] = run_over(storage, in, plan).pass;
        written[behind] = file.data;
        EXPECT_TRUE(file.closed);
      }
      EXPECT_EQ(got[1].outcome, got[0].outcome);
      EXPECT_EQ(got[1].found_count, got[0].found_count);
      EXPECT_EQ(got[1].cause, got[0].cause);
      EXPECT_EQ(got[1].error, got[0].error);
      EXPECT_EQ(judge(got[1]).said, judge(got[0]).said);
      EXPECT_TRUE(written[1] == written[0]) << written[1].size() << " against " << written[0].size();
    }
  }
}

// The whole run on memory: a patch of `in`'s bytes, read with faults on cue,
// into new.sql, what it printed, and its reason.
struct memory_run {
  int status;
  std::string printed, reason;
};

memory_run run_on_memory(memory_env& e) {
  memory_tool_run r = run_in_memory(e, {"-q", "backup.sql", "new.sql"});
  return {r.status, r.out, r.err};
}

// A read that fails below a decoder is the system's failure, not a
// truncated stream.
TEST(FaultInjection, AReadThatFailsBelowADecoderIsTheSystemsFailure) {
  for (compression f : read_formats()) {
    SCOPED_TRACE(std::string(format_name(f)));
    const std::string packed = frame(f, backup);
    for (std::size_t fail_at : {packed.size() / 2, packed.size()}) {
      memory_env e;
      e.file("backup.sql").bytes = packed;
      e.file("backup.sql").fail_read_at = fail_at;
      memory_run run = run_on_memory(e);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.reason, "sqlmend: backup.sql: " + io_error + "\n");
      EXPECT_TRUE(run.printed.ends_with("can't open file for Write\n")) << run.printed;
      EXPECT_TRUE(e.file("new.sql").closed);
    }
  }
}

// A second failure after the first: the verdict is the first's, the reason
// names both, and a failure that is one and the same is not said twice.
TEST(FaultInjection, AFailedCloseAfterAFailedReadIsNamedBesideIt) {
  struct second_case {
    const char* name;
    std::size_t read_fails_at;
    std::size_t write_fails_after;
    bool close_fails;
    std::string reason;
  };
  const std::vector<second_case> cases = {
      {"read fails, close fails", 30, ~std::size_t{0}, true,
       "sqlmend: backup.sql: " + io_error + "; then new.sql: " + full_disk + "\n"},
      {"read fails, close succeeds", 30, ~std::size_t{0}, false, "sqlmend: backup.sql: " + io_error + "\n"},
      {"write fails, then the close", ~std::size_t{0}, 10, true, "sqlmend: new.sql: " + full_disk + "\n"},
  };
  for (const second_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env e;
    e.file("backup.sql").bytes = backup;
    e.file("backup.sql").fail_read_at = c.read_fails_at;
    memory_file_data& file = e.file("new.sql");
    file.fail_write_after = c.write_fails_after;
    file.fail_close = c.close_fails;
    memory_run run = run_on_memory(e);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.reason, c.reason);
  }
}

}  // namespace
