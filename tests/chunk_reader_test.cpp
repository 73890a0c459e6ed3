/*
 * Checks how chunk_reader cuts input: after a line feed, or at 44 bytes where none comes sooner.
 * reader_setup joins an in-memory file, the reader and the writer its copies go to; the tests call
 * read_chunk() until eof or error. Copies are complete in `copied` once write_copies() and then
 * flush() have run. The last two tests hold chunk_at() and chunks_of_line() against simpler ways
 * to the same sizes.
 */
#include "pass/chunk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_files.h"

namespace {

struct reading {
  std::vector<std::string> chunks;
  int attempts = 0;
};

// A reader over `file` with a buffer of `capacity` bytes; copies go to `copied`.
struct reader_setup {
  std::vector<char> storage, out_storage = std::vector<char>(64);
  memory_output copied;
  buffered_writer out;
  chunk_reader r;
  // The storage is sized by chunk_reader_storage(), while the reader is told the plain capacity.
  // `out` is set up before the reader that is given it.
  reader_setup(memory_input& file, std::size_t capacity) : storage(chunk_reader_storage(capacity)) {
    init_buffered_writer(out, copied, out_storage.data(), out_storage.size());
    init_chunk_reader(r, file, storage.data(), capacity, out);
  }
};

// Reads as the pass does: until the end of input is met.
reading read_all(const std::string& input, std::size_t capacity, std::size_t max_read) {
  memory_input file(input);
  file.max_read = max_read;
  reader_setup s(file, capacity);
  chunk_reader& r = s.r;
  reading out;
  while (!r.eof && !r.error) {
    ++out.attempts;
    chunk c = read_chunk(r);
    if (c.size != 0) out.chunks.emplace_back(c.data, c.size);
  }
  return out;
}

// attempts can exceed the number of chunks by one: "a\n" takes 2 calls for one chunk, as the
// second finds only the end, while "a\nbc" takes 2 for two, since looking for the end of "bc"
// already meets the end of input.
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
  // The third call delivers nothing, yet r.last must still show the 44 bytes of the second, though
  // they are more than the capacity of 8.
  reader_setup s(file, 8);
  while (!s.r.eof) read_chunk(s.r);
  EXPECT_EQ(std::string(s.r.last.data, s.r.last.size), std::string(44, 'L'));
}

// The first line is 9 bytes, so a failure at 16 lets 16 - 9 = 7 bytes of the second arrive, and
// one at 9 none. eof stays false on failure, so a loop that may meet one must test error too, as
// read_all() does.
TEST(ChunkReader, FailedReadDeliversWhatHadArrivedAndSetsTheError) {
  struct failure_case {
    std::size_t fail_at;
    std::string delivered;  // by the read that fails
  };
  // "partial" is the start of the second line: 7 bytes of it arrive.
  for (const failure_case& c : {failure_case{16, "partial"}, failure_case{9, ""}}) {
    for (std::size_t capacity : {std::size_t{1}, std::size_t{4}, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(c.fail_at) + " capacity " + std::to_string(capacity));
      memory_input file("line one\npartial line\n");
      file.fail_at = c.fail_at;
      reader_setup s(file, capacity);
      chunk first = read_chunk(s.r);
      EXPECT_EQ(std::string(first.data, first.size), "line one\n");
      chunk failed = read_chunk(s.r);
      EXPECT_EQ(std::string(failed.data ? failed.data : "", failed.size), c.delivered);
      EXPECT_TRUE(s.r.error);
      EXPECT_FALSE(s.r.eof);
    }
  }
}

TEST(ChunkReader, MarkedCopiesAreWrittenBeforeARefillMovesThem) {
  // Every chunk is marked; a buffer of 4 refills for nearly every chunk.
  const std::string input = "alpha\n" + std::string(50, 'b') + "\nc\n";
  for (std::size_t capacity : {std::size_t{1}, std::size_t{4}, std::size_t{4096}}) {
    memory_input file(input);
    reader_setup s(file, capacity);
    while (!s.r.eof) {
      chunk c = read_chunk(s.r);
      if (c.size != 0) copy_chunk(s.r, c.data, c.size);
    }
    // Chunks marked last have no later refill to write them out, and the 59 bytes of input fit in
    // the writer's 64-byte buffer, so both calls are needed before the comparison.
    write_copies(s.r);
    flush(s.out);
    EXPECT_EQ(s.copied.data, input);
  }
}

TEST(ChunkReader, InterruptedReadsAreRetried) {
  memory_input file("alpha\nbeta\n");
  file.max_read = 3;
  file.interrupt_every = 2;
  reader_setup s(file, 16);
  chunk_reader& r = s.r;
  std::string joined;
  while (!r.eof) {
    chunk c = read_chunk(r);
    ASSERT_FALSE(r.error);
    joined.append(c.data ? c.data : "", c.size);
  }
  EXPECT_EQ(joined, "alpha\nbeta\n");
}

TEST(ChunkReader, ChunkEndsAreThoseOfAPlainLoop) {
  // Bytes around the ones searched for, in every position of the window.
  const unsigned char tricky[] = {'\n', 0, 0x0B, 0x09, 0x8A, 0x80, 0xFF, 0x01, 0x7F, 'x'};
  std::uint64_t state = 1;
  char window[chunk_window];
  for (int round = 0; round < 3000; ++round) {
    for (char& ch : window) {
      // The seed is fixed, so each run tries the same windows. The shift below drops the low bits,
      // which repeat with short periods in such a generator.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      ch = static_cast<char>(tricky[(state >> 33) % std::size(tricky)]);
    }
    // The whole window is filled, so bytes past avail may be line feeds or zeros, which must not
    // change the result.
    for (std::size_t avail = 0; avail <= chunk_window; ++avail) {
      for (bool at_end : {false, true}) {
        std::size_t n = 0;
        while (n < avail && n < chunk_limit && (n == 0 || window[n - 1] != '\n')) ++n;
        // Without a line feed, fewer than chunk_limit bytes are a chunk only at the end of input:
        // 10 such bytes give 10 there, and 0 while more may come.
        if (n > 0 && window[n - 1] != '\n' && n < chunk_limit && !at_end) n = 0;
        std::size_t text = 0;
        while (text < n && window[text] != '\0') ++text;
        chunk c = chunk_at(window, avail, at_end);
        ASSERT_EQ(c.size, n) << scan_form << " round " << round << " avail " << avail;
        if (n != 0) {
          ASSERT_EQ(c.text_size, text) << scan_form << " round " << round << " avail " << avail;
        }
      }
    }
  }
}

// The whole-line rule of chunks_of_line(), as the fast ways use it, against
// chunks found one by one.
TEST(ChunkReader, WholeLinesSplitAsChunkByChunk) {
  // The length counts the line feed. With chunks of 44 bytes, 45 splits into 44 and 1, and 88 into
  // two chunks with a last_size of 44, not 0.
  for (std::size_t length = 1; length <= 4 * chunk_limit + 1; ++length) {
    std::string line(length - 1, 'x');
    line += '\n';
    std::vector<std::size_t> sizes;
    for (const std::string& c : read_all(line, 4096, ~std::size_t{0}).chunks) sizes.push_back(c.size());
    line_chunks split = chunks_of_line(length);
    EXPECT_EQ(split.count, sizes.size()) << length;
    EXPECT_EQ(split.last_size, sizes.back()) << length;
  }
}

}  // namespace
