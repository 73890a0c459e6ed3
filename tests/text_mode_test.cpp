/*
 * Runs crlf_reader and crlf_writer over in-memory streams and compares the bytes that come out
 * with the expected text. The fakes limit how much one raw call moves, interrupt some calls and
 * fail at a chosen point, so a line end can be split between calls. Each adapter gets its stream
 * through its raw pointer before the first read or write.
 */
#include "streams/text_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_files.h"

namespace {

std::string read_through(const std::string& raw_bytes, std::size_t max_read, std::size_t ask) {
  memory_input raw(raw_bytes);
  raw.max_read = max_read;
  raw.interrupt_every = 3;
  crlf_reader r;
  r.raw = &raw;
  std::string got;
  std::vector<char> buf(ask);
  // Zero bytes with ok is the only exit, so a read that has seen just a "\r" must not report zero,
  // or the text would be cut short there.
  for (;;) {
    io_result res = r.read(buf.data(), ask);
    if (res.code == io_code::interrupted) continue;
    EXPECT_EQ(res.code, io_code::ok);
    if (res.bytes == 0) return got;
    got.append(buf.data(), res.bytes);
  }
}

TEST(TextMode, ReadingTurnsCrLfIntoLfAndKeepsEverythingElse) {
  struct read_case {
    std::string raw, text;
  };
  // The explicit lengths 17 and 16 keep the trailing NUL, which conversion from a plain literal
  // would drop. In "\r\r\n\n\r" only the second "\r" goes, as it alone stands before a "\n".
  const std::vector<read_case> cases = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"lone\rcr\r", "lone\rcr\r"},
      {"\r\r\n\n\r", "\r\n\n\r"},
      {std::string("ctrl-z \x1a stays\r\n\0", 17), std::string("ctrl-z \x1a stays\n\0", 16)},
      {"CREATE TYPE mchar (\r\n);\r\n", "CREATE TYPE mchar (\n);\n"},
      {"", ""},
  };
  for (const read_case& c : cases) {
    for (std::size_t max_read : {1, 2, 5, 100})
      for (std::size_t ask : {1, 2, 3, 64}) {
        SCOPED_TRACE(c.raw + " max_read " + std::to_string(max_read) + " ask " + std::to_string(ask));
        EXPECT_EQ(read_through(c.raw, max_read, ask), c.text);
      }
  }
}

// A "\r" waits for the next byte, which may make it a line end; when that
// read fails, the "\r" is still delivered before the failure, as the bytes
// before a failure always are.
TEST(TextMode, ACarriageReturnBeforeAFailedReadIsKept) {
  for (const std::string raw : {"a\r", "a\r\nb\r", "\r"}) {
    for (std::size_t max_read : {std::size_t{1}, std::size_t{100}}) {
      SCOPED_TRACE(raw + " max_read " + std::to_string(max_read));
      memory_input in(raw);
      in.fail_at = raw.size();
      in.max_read = max_read;
      crlf_reader r;
      r.raw = &in;
      std::string got;
      char buf[64];
      io_result res;
      while ((res = r.read(buf, sizeof buf)).code == io_code::ok && res.bytes > 0) got.append(buf, res.bytes);
      EXPECT_EQ(res.code, io_code::failed);
      EXPECT_EQ(res.error, system_fault(in.error));
      std::string want = raw;
      for (std::size_t at; (at = want.find("\r\n")) != std::string::npos;) want.erase(at, 1);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(TextMode, WritingTurnsLfIntoCrLfAndRetriesShortWrites) {
  std::string text;
  // The test for 7 comes first, so i = 77 gives "\n"; the 715 line ends make 5000 bytes of text
  // into 5715 raw ones.
  for (int i = 0; i < 5000; ++i) text += i % 7 == 0 ? "\n" : i % 11 == 0 ? "\x1a" : "x";
  std::string want;
  for (char ch : text) want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  memory_output raw;
  raw.max_write = 7;
  raw.interrupt_every = 2;
  crlf_writer w;
  w.raw = &raw;
  std::size_t done = 0;
  // put.bytes must count bytes of text, not the expanded output, because done indexes text.
  while (done < text.size()) {
    io_result put = w.write(text.data() + done, text.size() - done);
    ASSERT_EQ(put.code, io_code::ok);
    done += put.bytes;
  }
  EXPECT_EQ(raw.data, want);
}

TEST(TextMode, WriteFailureIsReported) {
  memory_output raw;
  // Three raw bytes hold exactly "a\r\n", so the failure falls after a whole line end.
  raw.fail_after = 3;
  crlf_writer w;
  w.raw = &raw;
  EXPECT_EQ(w.write("a\nb\nc", 5).code, io_code::failed);
  EXPECT_EQ(raw.data, "a\r\n");
}

}  // namespace
