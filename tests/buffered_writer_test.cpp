/*
 * Checks buffered_writer against an in-memory file that takes few bytes per call, is interrupted,
 * or fails after a set number of bytes. Both tests send one text through write_pieces() and
 * compare it with what the file holds, for buffers from 1 to 4096 bytes. The closing flush
 * matters: text shorter than the buffer may reach the file only there.
 */
#include "streams/buffered_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_files.h"

namespace {

std::string sample_text(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Writes pieces of varied sizes, some larger than the buffer.
bool write_pieces(buffered_writer& w, const std::string& text) {
  std::size_t at = 0, step = 1;
  while (at < text.size()) {
    std::size_t n = std::min(step, text.size() - at);
    if (!write_bytes(w, text.data() + at, n)) return false;
    at += n;
    // From 1 the steps go 1, 4, 13, 40, 24, 73 and stay within 1 to 97, so n is never 0 and the
    // loop ends.
    step = step * 3 % 97 + 1;
  }
  return flush(w);
}

TEST(BufferedWriter, ShortAndInterruptedWritesLoseNothing) {
  const std::string text = sample_text(5000);
  for (std::size_t capacity : {1, 16, 4096}) {
    for (std::size_t max_write : {1, 3, 1000}) {
      SCOPED_TRACE(std::to_string(capacity) + "/" + std::to_string(max_write));
      memory_output file;
      file.max_write = max_write;
      file.interrupt_every = 3;
      std::vector<char> storage(capacity);
      buffered_writer w;
      init_buffered_writer(w, file, storage.data(), capacity);
      EXPECT_TRUE(write_pieces(w, text));
      EXPECT_EQ(file.data, text);
    }
  }
}

TEST(BufferedWriter, FailureIsStickyAndTheFileKeepsWhatWasAccepted) {
  const std::string text = sample_text(3000);
  for (std::size_t capacity : {1, 64, 4096}) {
    // 0 refuses the first byte; 2999 is one short of the text, so only its last byte is refused.
    for (std::size_t fail_after : {0, 1, 100, 2999}) {
      SCOPED_TRACE(std::to_string(capacity) + "/" + std::to_string(fail_after));
      memory_output file;
      file.fail_after = fail_after;
      std::vector<char> storage(capacity);
      buffered_writer w;
      init_buffered_writer(w, file, storage.data(), capacity);
      EXPECT_FALSE(write_pieces(w, text));
      EXPECT_TRUE(w.error);
      EXPECT_EQ(file.data, text.substr(0, fail_after));
      std::size_t calls = file.calls;
      EXPECT_FALSE(write_bytes(w, "more", 4));
      EXPECT_FALSE(flush(w));
      EXPECT_EQ(file.calls, calls) << "no write is tried after a failure";
    }
  }
}

}  // namespace
