// The compressed formats on memory: told by their first bytes and names,
// read in every layout of frames and at every read size, truncated and
// corrupt streams failing with their reason, and written on any number of
// threads back to the same bytes.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/block_compressor.h"
#include "codecs/codec_error.h"
#include "codecs/decoding_reader.h"
#include "codecs/format.h"
#include "compressed_frames.h"
#include "fake_files.h"

namespace {

const compression formats[] = {compression::gzip, compression::zstd, compression::lz4};

std::string text_of_size(std::size_t n, unsigned seed = 1) {
  std::string s;
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    s += "row " + std::to_string(x % 100000) + "\tsome text " + std::string(x % 37, 'x') + "\n";
  }
  s.resize(n);
  return s;
}

struct decoded {
  std::string bytes;
  io_result end{io_code::ok, 0, 0};
  compression format = compression::plain;
};

// Reads `stream` as the backup's stack does, in reads of `ask` bytes, from
// a file that gives at most `max_read` at a time.
decoded decode(const std::string& stream, std::size_t max_read = ~std::size_t{0}, std::size_t ask = 65536) {
  memory_input in(stream);
  in.max_read = max_read;
  in.interrupt_every = 5;
  peeked_input peeked;
  peeked.raw = &in;
  peeked.peek();
  decoded d;
  d.format = format_of_magic(peeked.head, peeked.head_size);
  decoding_reader reader;
  sequential_file* top = &peeked;
  if (d.format != compression::plain) {
    EXPECT_TRUE(start_decoding(reader, d.format, peeked));
    top = &reader;
  }
  std::vector<char> buf(ask);
  for (;;) {
    io_result got = top->read(buf.data(), ask);
    if (got.code == io_code::interrupted) continue;
    if (got.code == io_code::failed || got.bytes == 0) {
      d.end = got;
      return d;
    }
    d.bytes.append(buf.data(), got.bytes);
  }
}

TEST(Codecs, FormatsAreToldByTheirFirstBytesAndNewFilesByTheirNames) {
  struct magic_case {
    std::string head;
    compression want;
  };
  for (const magic_case& c : std::vector<magic_case>{{"\x1f\x8b\x08\x00", compression::gzip},
                                                     {"\x28\xb5\x2f\xfd", compression::zstd},
                                                     {"\x5e\x2a\x4d\x18", compression::zstd},
                                                     {"\x04\x22\x4d\x18", compression::lz4},
                                                     {"\x02\x21\x4c\x18", compression::plain},
                                                     {"\x1f", compression::plain},
                                                     {"\x28\xb5\x2f", compression::plain},
                                                     {"-- a", compression::plain},
                                                     {"", compression::plain}}) {
    EXPECT_EQ(format_of_magic(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()), c.want)
        << c.head;
  }
  for (auto [name, want] :
       {std::pair{"b.sql.gz", compression::gzip}, std::pair{"B.SQL.GZ", compression::gzip},
        std::pair{"b.zst", compression::zstd}, std::pair{"b.Lz4", compression::lz4},
        std::pair{"b.sql", compression::plain}, std::pair{"gz", compression::plain},
        std::pair{"b.tgz", compression::plain}, std::pair{"-", compression::plain}})
    EXPECT_EQ(format_of_name(name), want) << name;
}

// A pipe whose writer has sent a frame and holds the pipe open: what is
// decoded goes up before more input is asked for, since it may be long in
// coming and the pass may need none of it.
TEST(Codecs, WhatIsDecodedGoesUpBeforeMoreInputIsAskedFor) {
  struct frame_then_nothing_yet : sequential_file {
    std::string stream;
    bool given = false, asked_again = false;
    io_result read(char* buf, std::size_t n) override {
      if (given) {
        asked_again = true;
        return {io_code::interrupted, 0, 0};
      }
      given = true;
      std::size_t k = std::min(n, stream.size());
      std::memcpy(buf, stream.data(), k);
      return io_ok(k);
    }
  };
  const std::string plain = text_of_size(5000);
  for (compression f : formats) {
    SCOPED_TRACE(std::string(format_name(f)));
    frame_then_nothing_yet pipe;
    pipe.stream = frame(f, plain);
    decoding_reader reader;
    ASSERT_TRUE(start_decoding(reader, f, pipe));
    std::string got(65536, '\0');
    io_result r = reader.read(got.data(), got.size());
    ASSERT_EQ(r.code, io_code::ok);
    EXPECT_TRUE(got.substr(0, r.bytes) == plain);
    EXPECT_FALSE(pipe.asked_again);
  }
}

TEST(Codecs, FramesOneAfterAnotherReadAsOneStreamAtAnyReadSize) {
  const std::string a = text_of_size(200000, 1), b = text_of_size(3000, 2), c = text_of_size(70000, 3);
  for (compression f : formats) {
    struct layout {
      const char* name;
      std::string stream, plain;
    };
    std::vector<layout> layouts = {
        {"one frame", frame(f, a), a},
        {"three frames", frame(f, a) + frame(f, b) + frame(f, c), a + b + c},
        {"an empty frame alone", frame(f, ""), ""},
        {"an empty frame between", frame(f, b) + frame(f, "") + frame(f, c), b + c},
    };
    // A stream that starts with a skippable frame is taken for zstd, as
    // the two formats share that magic.
    if (f == compression::zstd)
      layouts.push_back({"skippable frames",
                         skippable_frame("first") + frame(f, b) + skippable_frame("") + frame(f, c), b + c});
    if (f == compression::lz4)
      layouts.push_back(
          {"a skippable frame between", frame(f, b) + skippable_frame("x") + frame(f, c), b + c});
    for (const layout& l : layouts) {
      for (auto [max_read, ask] :
           {std::pair{std::size_t{1}, std::size_t{7}}, std::pair{std::size_t{13}, std::size_t{1}},
            std::pair{~std::size_t{0}, std::size_t{65536}}}) {
        SCOPED_TRACE(std::string(format_name(f)) + ", " + l.name + ", reads of " + std::to_string(max_read) +
                     ", asked " + std::to_string(ask));
        if (max_read == 1 && l.stream.size() > 100000) continue;  // slow, and covered by the others
        decoded d = decode(l.stream, max_read, ask);
        EXPECT_EQ(d.format, f);
        EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
        EXPECT_TRUE(d.bytes == l.plain) << d.bytes.size() << " bytes of " << l.plain.size();
      }
    }
  }
}

TEST(Codecs, TruncatedAndCorruptStreamsFailWithTheirReasonAfterWhatCameBefore) {
  const std::string plain = text_of_size(300000, 4);
  for (compression f : formats) {
    const std::string whole = frame(f, plain) + frame(f, plain);
    const std::string name(format_name(f));
    const std::size_t first_end = frame(f, plain).size();
    for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{10}, first_end / 2, first_end - 1,
                            first_end + 5, whole.size() - 1}) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      // Fewer bytes than the magic are a plain backup.
      if (cut < (f == compression::gzip ? 2u : 4u)) continue;
      decoded d = decode(whole.substr(0, cut));
      EXPECT_EQ(d.end.code, io_code::failed);
      EXPECT_EQ(failure_text(d.end.error), "truncated " + name + " data");
      EXPECT_TRUE((plain + plain).starts_with(d.bytes)) << "what was decoded before the end goes on";
    }
    for (std::size_t at : {first_end / 3, first_end / 2, first_end - 2}) {
      SCOPED_TRACE(name + " corrupt at " + std::to_string(at));
      std::string bad = whole;
      bad[at] = static_cast<char>(bad[at] ^ 0x55);
      decoded d = decode(bad);
      EXPECT_EQ(d.end.code, io_code::failed);
      EXPECT_TRUE(failure_text(d.end.error).starts_with("corrupt " + name + " data"))
          << failure_text(d.end.error);
    }
    decoded trailing = decode(frame(f, plain) + "not compressed\n");
    EXPECT_EQ(trailing.end.code, io_code::failed) << name << ": bytes after the last frame";
  }
  EXPECT_EQ(failure_text(decode(frame(compression::gzip, "x") + "zz").end.error),
            "corrupt gzip data: no gzip header");
}

TEST(Codecs, AZstdWindowLargerThanWhatZstdTakesIsRefused) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 28);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  std::string out(1 << 16, '\0');
  const std::string plain = text_of_size(20000);
  ZSTD_inBuffer in{plain.data(), plain.size(), 0};
  ZSTD_outBuffer put{out.data(), out.size(), 0};
  ZSTD_compressStream2(cctx, &put, &in, ZSTD_e_continue);
  while (ZSTD_compressStream2(cctx, &put, &in, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(cctx);
  out.resize(put.pos);
  decoded d = decode(out);
  EXPECT_EQ(d.end.code, io_code::failed);
  EXPECT_EQ(failure_text(d.end.error),
            "zstd window larger than 128 MiB, more than zstd -d takes by default; not decoded");
  EXPECT_EQ(d.bytes, "");
}

// Written through the stage in pieces of odd sizes, on one to three threads.
std::string written(compression f, int level, unsigned threads, const std::string& plain,
                    memory_output& file) {
  block_compressor w;
  EXPECT_TRUE(w.start(file, f, level, threads));
  std::size_t at = 0, step = 1;
  while (at < plain.size()) {
    std::size_t n = std::min(step, plain.size() - at);
    io_result put = write_fully(w, plain.data() + at, n);
    if (put.code == io_code::failed) return file.data;
    at += n;
    step = step * 7 % 300001 + 1;
  }
  EXPECT_EQ(w.close().code, io_code::ok);
  return file.data;
}

TEST(Codecs, WrittenOnAnyThreadsAndLevelsTheyReadBackToTheSameBytes) {
  const std::size_t block = block_compressor::block_size;
  for (compression f : formats) {
    level_range levels = levels_of(f);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, block - 1, block, 3 * block + 5}) {
      const std::string plain = text_of_size(size, 5);
      for (unsigned threads : {1u, 2u, 3u}) {
        for (int level : {levels.lowest, levels.standard}) {
          SCOPED_TRACE(std::string(format_name(f)) + " of " + std::to_string(size) + " bytes, " +
                       std::to_string(threads) + " threads, level " + std::to_string(level));
          memory_output file;
          std::string stream = written(f, level, threads, plain, file);
          EXPECT_TRUE(file.closed);
          decoded d = decode(stream);
          EXPECT_EQ(d.format, f) << "an empty file is a valid stream too";
          EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
          EXPECT_TRUE(d.bytes == plain);
        }
      }
    }
  }
}

// More threads than cores only take turns, each holding a block: -T is
// capped at the cores, as zstd caps its workers.
TEST(Codecs, CompressionThreadsAreAtMostTheCores) {
  struct case_ {
    unsigned asked, cores, threads;
  };
  for (case_ c : {case_{0, 2, 2}, case_{0, 64, 64}, case_{0, 0, 1}, case_{1, 64, 1}, case_{3, 64, 3},
                  case_{9999, 2, 2}, case_{9999, 64, 64}, case_{5, 0, 1}}) {
    SCOPED_TRACE("-T" + std::to_string(c.asked) + " on " + std::to_string(c.cores) + " cores");
    EXPECT_EQ(compression_threads(c.asked, c.cores), c.threads);
  }
}

// On a machine of 64 cores, the blocks in flight stay within 64 MiB at
// every format's default level and 512 MiB at its highest, and yet many
// threads compress; a machine of two keeps both its threads.
TEST(Codecs, TheBlocksInFlightStayWithinTheBudgetOnManyCores) {
  const std::size_t mib = 1 << 20;
  for (compression f : formats) {
    level_range levels = levels_of(f);
    struct case_ {
      int level;
      std::size_t budget;
    };
    for (case_ c : {case_{levels.standard, 64 * mib}, case_{levels.highest, 512 * mib}}) {
      SCOPED_TRACE(std::string(format_name(f)) + " -" + std::to_string(c.level));
      memory_output file;
      block_compressor many;
      ASSERT_TRUE(many.start(file, f, c.level, compression_threads(0, 64)));
      EXPECT_LE(many.memory(), c.budget);
      EXPECT_GE(many.workers.size(), 16u);
      block_compressor two;
      ASSERT_TRUE(two.start(file, f, c.level, compression_threads(0, 2)));
      EXPECT_EQ(two.workers.size(), 2u);
    }
  }
}

TEST(Codecs, AFailedWriteBelowIsTheWritersFailure) {
  const std::string plain = text_of_size(5 << 20, 6);
  for (compression f : formats) {
    SCOPED_TRACE(std::string(format_name(f)));
    memory_output file;
    file.fail_after = 100000;
    block_compressor w;
    ASSERT_TRUE(w.start(file, f, levels_of(f).standard, 2));
    io_result put = write_fully(w, plain.data(), plain.size());
    io_result closed = w.close();
    io_result failed = put.code == io_code::failed ? put : closed;
    EXPECT_EQ(failed.code, io_code::failed);
    EXPECT_EQ(failed.error, file.error);
    EXPECT_TRUE(file.closed);
  }
}

}  // namespace
