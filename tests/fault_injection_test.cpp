// Failing, short and interrupted reads and writes, injected with the fakes:
// every failure ends with status 1 and its message, never with success, and
// the new file holds exactly the bytes written before the failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/codec_error.h"
#include "compressed_frames.h"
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
      EXPECT_EQ(v.reason.text, full_disk);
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
      EXPECT_EQ(v.reason.text, io_error);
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
      {"close fails after a failed text", backup, 300, true, 1, "Error past 1 of 2 \xD3ut\n!"},
  };
  for (const close_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_input in(c.input);
    memory_output file;
    file.fail_after = c.fail_after;
    file.fail_close = c.close_fails;
    // The run below the binary, on memory files; a failed write shows at once.
    run_storage storage(4096, 1);
    memory_output con_file;
    std::vector<char> con_storage(4096);
    console con;
    init_buffered_writer(con.out, con_file, con_storage.data(), con_storage.size());
    con.interactive = true;  // each message leaves as soon as it is complete
    run_plan plan;
    plan.new_file = &file;
    plan.con = &con;
    std::string printed_at_close;
    file.on_close = [&] { printed_at_close = con_file.data; };
    pass_result r = run_over(storage, in, plan);
    struct {
      memory_output& con_file;
    } s{con_file};
    EXPECT_EQ(judge(r).status, c.status);
    if (c.close_fails) {
      EXPECT_EQ(reason_for(r, "backup.sql").text, full_disk);
    }
    EXPECT_TRUE(file.closed);
    EXPECT_TRUE(s.con_file.data.ends_with(c.verdict)) << s.con_file.data;
    EXPECT_EQ(s.con_file.data, printed_at_close + c.verdict);
  }
}

// The run below the binary on memory files: a patch into `file`, what it
// printed, and its result.
struct memory_run {
  pass_result result;
  std::string printed;
};

memory_run run_on_memory(sequential_file& in, memory_output& file) {
  run_storage storage(4096, 64);
  memory_output con_file;
  std::vector<char> con_storage(4096);
  console con;
  init_buffered_writer(con.out, con_file, con_storage.data(), con_storage.size());
  run_plan plan;
  plan.new_file = &file;
  plan.con = &con;
  pass_result r = run_over(storage, in, plan);
  flush(con.out);
  return {r, con_file.data};
}

// A read that fails below a decoder is the system's failure, not a
// truncated stream.
TEST(FaultInjection, AReadThatFailsBelowADecoderIsTheSystemsFailure) {
  for (compression f : read_formats()) {
    SCOPED_TRACE(std::string(format_name(f)));
    const std::string packed = frame(f, backup);
    for (std::size_t fail_at : {packed.size() / 2, packed.size()}) {
      memory_input in(packed);
      in.fail_at = fail_at;
      memory_output file;
      memory_run run = run_on_memory(in, file);
      EXPECT_EQ(run.result.outcome, pass_outcome::stream_error);
      failure_reason why = reason_for(run.result, "backup.sql");
      EXPECT_EQ(why.about, reason_about::backup);
      EXPECT_EQ(why.text, io_error);
      EXPECT_TRUE(run.printed.ends_with("can't open file for Write\n")) << run.printed;
      EXPECT_TRUE(file.closed);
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
    failure_reason want;
  };
  const std::vector<second_case> cases = {
      {"read fails, close fails", 30, ~std::size_t{0}, true, {reason_about::backup, io_error, full_disk}},
      {"read fails, close succeeds", 30, ~std::size_t{0}, false, {reason_about::backup, io_error, ""}},
      {"write fails, then the close", ~std::size_t{0}, 10, true, {reason_about::new_file, full_disk, ""}},
  };
  for (const second_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_input in(backup);
    in.fail_at = c.read_fails_at;
    memory_output file;
    file.fail_after = c.write_fails_after;
    file.fail_close = c.close_fails;
    memory_run run = run_on_memory(in, file);
    EXPECT_EQ(judge(run.result).status, 1);
    failure_reason why = reason_for(run.result, "backup.sql");
    EXPECT_EQ(why.about, c.want.about);
    EXPECT_EQ(why.text, c.want.text);
    EXPECT_EQ(why.then, c.want.then);
  }
}

}  // namespace
