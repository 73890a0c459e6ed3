#include "chunk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_files.h"

namespace {

struct reading {
  std::vector<std::string> chunks;
  int attempts = 0;
};

// Reads as the pass does: until the end of input is met.
reading read_all(const std::string& input, std::size_t capacity, std::size_t max_read) {
  memory_input file(input);
  file.max_read = max_read;
  std::vector<char> storage(chunk_reader_storage(capacity));
  chunk_reader r;
  init_chunk_reader(r, file, storage.data(), capacity);
  reading out;
  while (!r.eof && !r.error) {
    ++out.attempts;
    chunk c = read_chunk(r);
    if (c.size != 0) out.chunks.emplace_back(c.data, c.size);
  }
  return out;
}

struct chunking_case {
  const char* name;
  std::string input;
  std::vector<std::size_t> sizes;
  int attempts;
};

TEST(ChunkReader, SplitsAtLineFeedsAndEvery44BytesOnAnyBufferSize) {
  const std::string x44(44, 'x');
  const std::vector<chunking_case> cases = {
      {"empty", "", {}, 1},
      {"one line", "a\n", {2}, 2},
      {"no final line feed", "a\nbc", {2, 2}, 2},
      {"100-byte line with line feed", std::string(100, 'y') + "\n", {44, 44, 13}, 4},
      {"100-byte line without line feed", std::string(100, 'y'), {44, 44, 12}, 3},
      {"exactly 44 bytes at the end", x44, {44}, 2},
      {"44 bytes then a line feed", x44 + "\n", {44, 1}, 3},
      {"43 bytes and a line feed", std::string(43, 'z') + "\n", {44}, 2},
      {"45 bytes at the end", x44 + "q", {44, 1}, 2},
      {"empty lines", "\n\n\n", {1, 1, 1}, 4},
      {"zero bytes are data", std::string("a\0b\n\0\0", 6), {4, 2}, 2},
  };
  for (std::size_t capacity : {1, 3, 44, 45, 100, 4096}) {
    for (std::size_t max_read : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(-1)}) {
      for (const chunking_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " capacity " + std::to_string(capacity) + " max_read " +
                     std::to_string(max_read));
        reading got = read_all(c.input, capacity, max_read);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const std::string& s : got.chunks) {
          sizes.push_back(s.size());
          joined += s;
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(joined, c.input);
        EXPECT_EQ(got.attempts, c.attempts);
      }
    }
  }
}

TEST(ChunkReader, ReadThatDeliversNothingKeepsTheLastChunkReadable) {
  memory_input file("first\n" + std::string(44, 'L'));
  std::vector<char> storage(chunk_reader_storage(8));
  chunk_reader r;
  init_chunk_reader(r, file, storage.data(), 8);
  while (!r.eof) read_chunk(r);
  EXPECT_EQ(std::string(r.last.data, r.last.size), std::string(44, 'L'));
}

TEST(ChunkReader, FailedReadDeliversNothingAndSetsTheError) {
  memory_input file("line one\npartial");
  file.fail_at = 12;  // inside the second line
  std::vector<char> storage(chunk_reader_storage(4));
  chunk_reader r;
  init_chunk_reader(r, file, storage.data(), 4);
  chunk c = read_chunk(r);
  EXPECT_EQ(std::string(c.data, c.size), "line one\n");
  c = read_chunk(r);
  EXPECT_EQ(c.size, 0u);
  EXPECT_TRUE(r.error);
  EXPECT_FALSE(r.eof);
}

TEST(ChunkReader, InterruptedReadsAreRetried) {
  memory_input file("alpha\nbeta\n");
  file.max_read = 3;
  file.interrupt_every = 2;
  std::vector<char> storage(chunk_reader_storage(16));
  chunk_reader r;
  init_chunk_reader(r, file, storage.data(), 16);
  std::string joined;
  while (!r.eof) {
    chunk c = read_chunk(r);
    ASSERT_FALSE(r.error);
    joined.append(c.data ? c.data : "", c.size);
  }
  EXPECT_EQ(joined, "alpha\nbeta\n");
}

}  // namespace
