// The compressed formats on memory, each row of the table: told by their
// first bytes and names, read in every layout of frames and at every read
// size, truncated and corrupt streams failing with their reason, and the
// written ones written on any number of threads back to the same bytes;
// files that hold no backup named by their first bytes. gzip headers with
// every field they may carry, cut by the reads anywhere; bad headers failing
// with what is wrong in them; zeros after the last member taken, other bytes
// there refused.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/block_compressor.h"
#include "codecs/bzip2_block_finder.h"
#include "codecs/codec_error.h"
#include "codecs/decoding_reader.h"
#include "codecs/format.h"
#include "compressed_frames.h"
#include "fake_files.h"

namespace {

// The fewest first bytes of a frame that tell its format.
std::size_t magic_length(compression f) {
  const std::string whole = frame(f, "x");
  std::size_t n = 0;
  while (n < whole.size() && format_of_magic(reinterpret_cast<const unsigned char*>(whole.data()), n) != f)
    ++n;
  return n;
}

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
  io_result end{io_code::ok, 0, {}};
  compression format = compression::plain;
};

// Reads `in` as the backup's stack does, in reads of `ask` bytes; by the
// decoder `make` makes where one is given, else by the format's row.
decoded decode_from(memory_input& in, std::size_t ask, std::unique_ptr<frame_decoder> (*make)() = nullptr) {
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
    if (make != nullptr) reader.decoder = make();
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

// Reads `stream` from a file that gives at most `max_read` at a time.
decoded decode(const std::string& stream, std::size_t max_read = ~std::size_t{0}, std::size_t ask = 65536,
               std::unique_ptr<frame_decoder> (*make)() = nullptr) {
  memory_input in(stream);
  in.max_read = max_read;
  return decode_from(in, ask, make);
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
                                                     {"\xfd"
                                                      "7zXZ" +
                                                          std::string(1, '\0'),
                                                      compression::xz},
                                                     {"\xfd"
                                                      "7zXZ",
                                                      compression::plain},
                                                     {"BZh9", compression::bzip2},
                                                     {"BZh1\x31\x41", compression::bzip2},
                                                     {"BZh0", compression::plain},
                                                     {"BZ", compression::plain},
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
        std::pair{"b.sql.xz", compression::xz}, std::pair{"b.sql.bz2", compression::bzip2},
        std::pair{"B.BZ", compression::bzip2}, std::pair{"b.txz", compression::plain},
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
        return {io_code::interrupted, 0, {}};
      }
      given = true;
      std::size_t k = std::min(n, stream.size());
      std::memcpy(buf, stream.data(), k);
      return io_ok(k);
    }
  };
  const std::string plain = text_of_size(5000);
  for (compression f : read_formats()) {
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

// What refusal_of() says of a stream that starts with `head`: "" for none.
std::string refusal(const std::string& head, std::size_t max_read = ~std::size_t{0}) {
  memory_input in(head);
  in.max_read = max_read;
  peeked_input peeked;
  peeked.raw = &in;
  peeked.peek();
  return failure_text(refusal_of(peeked, compression::plain));
}

TEST(Codecs, FilesThatHoldNoBackupAreNamedByTheirFirstBytes) {
  const std::string sql = "--\n-- PostgreSQL database dump\n--\n\nSET statement_timeout = 0;\n";
  const std::string tar = tar_header("backup.sql", sql.size()) + sql;
  std::string tar_bad_sum = tar;
  tar_bad_sum[0] = 'c';
  std::string text_with_ustar = std::string(257, 'x') + "ustard" + std::string(300, 'y');
  text_with_ustar[148] = '0';
  struct case_ {
    std::string head;
    std::string named;  // the start of the reason; "" for none
  };
  for (const case_& c : std::vector<case_>{
           {"PGDMP\x01\x0e\x00\x04\x08\x01\x01\x01", "a pg_dump custom-format archive (pg_dump -Fc)"},
           {tar, "a tar archive"},
           {std::string("\x02\x21\x4c\x18") + "\x10\x00\x00\x00", "lz4's legacy format"},
           {"PK\x03\x04\x14\x00\x08\x00", "a zip archive"},
           {"7z\xbc\xaf\x27\x1c\x00\x04", "a 7z archive"},
           {"Rar!\x1a\x07\x01\x00", "a rar archive"},
           {"LZIP\x01\x0c", "lzip data"},
           {std::string("\x89LZO\0\r\n\x1a\n", 9), "lzop data"},
           {"\x1f\x9d\x90", "compress's .Z data"},
           // Text that only looks like some of them.
           {sql, ""},
           {tar_bad_sum, ""},
           {text_with_ustar, ""},
           {"PGDM", ""},
           {"PK", ""},
       }) {
    SCOPED_TRACE(c.head.substr(0, 8));
    const std::string said = refusal(c.head);
    if (c.named.empty()) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_TRUE(said.starts_with(c.named)) << said;
    EXPECT_NE(said.find(" | sqlmend - NEW"), std::string::npos) << "with what to run instead: " << said;
  }
  // A tar archive from a pipe that gives a few bytes at a time is still one:
  // its null bytes say that more is to be waited for.
  EXPECT_TRUE(refusal(tar, 7).starts_with("a tar archive")) << refusal(tar, 7);
}

TEST(Codecs, FramesOneAfterAnotherReadAsOneStreamAtAnyReadSize) {
  const std::string a = text_of_size(200000, 1), b = text_of_size(3000, 2), c = text_of_size(70000, 3);
  for (compression f : read_formats()) {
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
    // xz's stream padding: null bytes, four at a time, between streams and after the last.
    const std::string four(4, '\0');
    if (f == compression::xz)
      layouts.push_back({"stream padding", frame(f, b) + four + four + frame(f, c) + four, b + c});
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
  for (compression f : read_formats()) {
    const std::string whole = frame(f, plain) + frame(f, plain);
    const std::string name(format_name(f));
    const std::size_t first_end = frame(f, plain).size();
    for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{10}, first_end / 2, first_end - 1,
                            first_end + 5, whole.size() - 1}) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      // Fewer bytes than the magic are a plain backup.
      if (cut < magic_length(f)) continue;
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
  for (auto [stream, reason] :
       {std::pair{frame(compression::gzip, "x") + "zz",
                  "corrupt gzip data: bytes after the last member that are no gzip member"},
        std::pair{frame(compression::bzip2, "x") + "BZh", "truncated bzip2 data"},
        std::pair{frame(compression::bzip2, "x") + "BZx9", "corrupt bzip2 data: no bzip2 stream header"},
        // Padding that is not four bytes at a time, as xz -d says.
        std::pair{frame(compression::xz, "x") + std::string(3, '\0'), "corrupt xz data"},
        std::pair{frame(compression::xz, "x") + std::string(5, '\0') + frame(compression::xz, "y"),
                  "corrupt xz data"},
        std::pair{frame(compression::xz, "x") + "not another stream\n",
                  "corrupt xz data: no xz stream header"},
        // Fewer bytes than a stream's header: no stream starts with them.
        std::pair{frame(compression::xz, "x") + "ab", "corrupt xz data: no xz stream header"},
        std::pair{frame(compression::xz, "x") + "\xfd" "7z", "truncated xz data"}}) {
    decoded d = decode(stream);
    EXPECT_EQ(d.end.code, io_code::failed) << reason;
    EXPECT_EQ(failure_text(d.end.error), reason);
  }
}

// A system with few threads to give: the first `threads_that_start` start,
// each later one fails as std::thread fails there. Counted, so that a test
// sees its starter was asked.
int threads_that_start = 0, threads_asked = 0;

std::thread start_few_threads(std::function<void()> work) {
  if (threads_asked++ >= threads_that_start)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(std::move(work));
}

// bzip2 on 3 threads, of which threads_that_start start.
std::unique_ptr<frame_decoder> bzip2_on_few_threads() {
  threads_asked = 0;
  return make_bzip2_decoder_on(3, 0, start_few_threads);
}

// The decoders that run on threads of their own, each way beside the
// plain one: on several threads, on the one thread that started, and
// holding little of a block's output, so that every block is decoded again
// for the rest of it.
struct decoder_way {
  const char* name;
  compression format;
  std::unique_ptr<frame_decoder> (*make)();
  bool plain;
};

const decoder_way decoder_ways[] = {
    {"xz, plain", compression::xz, [] { return make_xz_decoder_on(1); }, true},
    {"xz on 3 threads", compression::xz, [] { return make_xz_decoder_on(3); }, false},
    {"bzip2, plain", compression::bzip2, [] { return make_bzip2_decoder_on(1); }, true},
    {"bzip2 on 3 threads", compression::bzip2, [] { return make_bzip2_decoder_on(3); }, false},
    {"bzip2 on the first of 3 threads, the others not started", compression::bzip2,
     [] {
       threads_that_start = 1;
       return bzip2_on_few_threads();
     },
     false},
    {"bzip2 on 2 threads, 1000 bytes of a block's output held", compression::bzip2,
     [] { return make_bzip2_decoder_on(2, 1000); }, false},
};

// Text whose lines end in long runs of spaces, as mchar columns are padded:
// bzip2 blocks of it decode to several times their 100 kB.
std::string padded_text(std::size_t n) {
  std::string s;
  for (unsigned row = 0; s.size() < n; ++row) s += "row " + std::to_string(row) + std::string(300, ' ') + "|\n";
  s.resize(n);
  return s;
}

TEST(Codecs, StreamsOfManyBlocksDecodeTheSameOnThreadsAtAnyReadSize) {
  const std::string a = text_of_size(400000, 21), b = text_of_size(150000, 22), c = text_of_size(5000, 23);
  const std::string padded = padded_text(2 << 20), runs(5 << 20, 'x');
  const std::string four(4, '\0');
  struct layout {
    const char* name;
    compression format;
    std::string stream, plain;
  };
  const std::string xz_blocks = xz_frame_in_blocks(a, 64 << 10);
  const std::string with_block_magic = bzip2_with_planted_magic(frame(compression::bzip2, a), 0x314159265359);
  const std::string with_end_magic = bzip2_with_planted_magic(frame(compression::bzip2, b), 0x177245385090);
  // Each planted magic is one more than the stream's own.
  auto magics = [](const std::string& stream) {
    bzip2_block_finder finder;
    std::optional<bzip2_magic_hit> hit;
    int found = 0;
    for (std::size_t at = 0; at < stream.size(); found += hit ? 1 : 0)
      at += finder.scan(reinterpret_cast<const unsigned char*>(stream.data()) + at, stream.size() - at, hit);
    return found;
  };
  EXPECT_EQ(magics(with_block_magic), magics(frame(compression::bzip2, a)) + 1);
  EXPECT_EQ(magics(with_end_magic), magics(frame(compression::bzip2, b)) + 1);
  const std::vector<layout> layouts = {
      {"xz, blocks of 64 KiB", compression::xz, xz_blocks, a},
      {"xz, streams of blocks and of one block, padding between", compression::xz,
       xz_blocks + four + xz_frame_in_blocks(b, 50000) + frame(compression::xz, c) + four, a + b + c},
      {"xz, padded lines in blocks", compression::xz, xz_frame_in_blocks(padded, 300000), padded},
      {"bzip2, blocks of 100 kB", compression::bzip2, frame(compression::bzip2, a), a},
      {"bzip2, three streams", compression::bzip2,
       frame(compression::bzip2, a) + frame(compression::bzip2, c) + frame(compression::bzip2, b), a + c + b},
      {"bzip2, an empty stream between", compression::bzip2,
       frame(compression::bzip2, c) + frame(compression::bzip2, "") + frame(compression::bzip2, b), c + b},
      {"bzip2, padded lines", compression::bzip2, frame(compression::bzip2, padded), padded},
      {"bzip2, blocks of one byte, each more than 4 MiB", compression::bzip2, frame(compression::bzip2, runs),
       runs},
      {"bzip2, a block's magic inside a block", compression::bzip2, with_block_magic + frame(compression::bzip2, c),
       a + c},
      {"bzip2, the end's magic inside a block", compression::bzip2, with_end_magic + with_block_magic, b + a},
  };
  for (const decoder_way& way : decoder_ways) {
    for (const layout& l : layouts) {
      if (l.format != way.format) continue;
      for (auto [max_read, ask] :
           {std::pair{std::size_t{1}, std::size_t{4096}}, std::pair{std::size_t{7}, std::size_t{7}},
            std::pair{std::size_t{65536}, std::size_t{65536}}}) {
        SCOPED_TRACE(std::string(way.name) + ", " + l.name + ", reads of " + std::to_string(max_read) +
                     ", asked " + std::to_string(ask));
        if (max_read == 1 && l.stream.size() > 200000) continue;  // slow, and covered by the others
        decoded d = decode(l.stream, max_read, ask, way.make);
        EXPECT_EQ(d.format, l.format);
        EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
        EXPECT_TRUE(d.bytes == l.plain) << d.bytes.size() << " bytes of " << l.plain.size();
      }
    }
  }
}

// Threads that cannot start, none of them or all but the first few: the
// blocks are decoded on those that did, or in order where none did, to
// the plain decoder's bytes; the starter was asked for each until one
// failed.
TEST(Codecs, Bzip2DecodesWholeWhereItsThreadsCannotStart) {
  const std::string a = text_of_size(400000, 41), b = text_of_size(150000, 42);
  const std::string stream = frame(compression::bzip2, a) + frame(compression::bzip2, b);
  const decoded plain = decode(stream, 65536, 65536, [] { return make_bzip2_decoder_on(1); });
  ASSERT_EQ(plain.end.code, io_code::ok) << failure_text(plain.end.error);
  ASSERT_TRUE(plain.bytes == a + b);
  for (int started : {0, 1, 2}) {
    for (std::size_t read : {7, 65536}) {
      SCOPED_TRACE(std::to_string(started) + " of 3 threads started, reads of " + std::to_string(read));
      threads_that_start = started;
      decoded d = decode(stream, read, read, bzip2_on_few_threads);
      EXPECT_EQ(threads_asked, started + 1);
      EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
      EXPECT_TRUE(d.bytes == plain.bytes) << d.bytes.size() << " bytes of " << plain.bytes.size();
    }
  }
}

// Cut or one byte changed anywhere, a stream of many blocks fails on
// threads as the plain decoder fails, with the same reason; cut, after the
// same bytes, all that could be decoded; on threads bzip2 delivers only
// whole blocks that are right, so never a wrong byte, while the plain
// decoder hands out a block before its CRC is checked.
TEST(Codecs, StreamsOfManyBlocksCutOrChangedAnywhereFailOnThreadsAsThePlainDecoderDoes) {
  const std::string a = text_of_size(300000, 31), b = text_of_size(120000, 32);
  for (compression f : {compression::xz, compression::bzip2}) {
    const std::string whole = f == compression::xz ? xz_frame_in_blocks(a, 40000) + xz_frame_in_blocks(b, 40000)
                                                   : frame(f, a) + frame(f, b);
    const std::string plain = a + b;
    std::vector<std::size_t> offsets;
    for (std::size_t at = magic_length(f); at < whole.size(); at += whole.size() / 97 + 1) offsets.push_back(at);
    // The first bytes after the magic, and the last ones.
    for (std::size_t at = magic_length(f); at < magic_length(f) + 12; ++at) offsets.push_back(at);
    for (std::size_t back = 1; back < 12; ++back) offsets.push_back(whole.size() - back);
    for (std::size_t at : offsets) {
      for (bool cut : {true, false}) {
        std::string damaged = cut ? whole.substr(0, at) : whole;
        if (!cut) damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        std::string plain_outcome, plain_bytes;
        for (const decoder_way& way : decoder_ways) {
          if (way.format != f) continue;
          SCOPED_TRACE(std::string(way.name) + (cut ? ", cut at " : ", changed at ") + std::to_string(at) +
                       " of " + std::to_string(whole.size()));
          decoded d = decode(damaged, 65536, 65536, way.make);
          const std::string outcome = d.end.code == io_code::ok ? "read" : failure_text(d.end.error);
          if (way.plain) plain_outcome = outcome, plain_bytes = d.bytes;
          EXPECT_EQ(outcome, plain_outcome);
          if (cut) {
            EXPECT_NE(outcome, "read");
            EXPECT_TRUE(d.bytes == plain_bytes) << d.bytes.size() << " bytes against " << plain_bytes.size();
          } else if (outcome == "read") {
            EXPECT_TRUE(d.bytes == plain) << "a change that no check sees";
          }
          if (cut || (f == compression::bzip2 && !way.plain)) {
            EXPECT_TRUE(plain.starts_with(d.bytes)) << d.bytes.size() << " bytes, not all of them right";
          }
        }
      }
    }
  }
}

// Sizes of the file's reads and of the reads asked for above the decoder:
// a byte at a time, odd sizes that cut headers anywhere, whole blocks.
const std::pair<std::size_t, std::size_t> read_sizes[] = {{1, 65536}, {7, 7}, {13, 1}, {65536, 65536}};

std::string read_sizes_text(std::pair<std::size_t, std::size_t> r) {
  return "reads of " + std::to_string(r.first) + ", asked " + std::to_string(r.second);
}

TEST(Codecs, GzipHeaderFieldsAreReadWhereverTheReadsCutThem) {
  const std::string a = text_of_size(5000, 7), b = text_of_size(3000, 8);
  struct header_case {
    const char* what;
    gzip_header_fields h;
  };
  const std::string long_name(300 * 1024, 'n');
  const std::vector<header_case> cases = {
      {"no fields", {}},
      {"a name, as gzip writes", {.name = "backup.sql"}},
      {"an extra field", {.extra = std::string("AP\x04\x00wxyz", 8)}},
      {"an empty extra field", {.extra = ""}},
      {"a comment", {.comment = "nightly"}},
      {"a header CRC", {.header_crc = true}},
      {"all of them, and FTEXT",
       {.extra = "xy", .name = "b.sql", .comment = "c", .header_crc = true, .more_flags = 0x01}},
      {"a name of 300 KiB", {.name = long_name}},
      {"a name of 300 KiB, a header CRC", {.name = long_name, .header_crc = true}},
  };
  for (const header_case& c : cases) {
    // Two members: the second starts anywhere in a read.
    const std::string stream = gzip_member(a, c.h) + gzip_member(b, c.h);
    for (auto r : read_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", " + read_sizes_text(r));
      decoded d = decode(stream, r.first, r.second);
      EXPECT_EQ(d.format, compression::gzip);
      EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
      EXPECT_TRUE(d.bytes == a + b) << d.bytes.size() << " bytes";
    }
  }
}

// Gives the bytes before `cut` in reads that end there, as a pipe does
// with what was written before a pause.
struct cut_input : memory_input {
  std::size_t cut;
  cut_input(const std::string& s, std::size_t at) : memory_input(s), cut(at) {}
  io_result read(char* buf, std::size_t n) override {
    if (pos < cut) n = std::min(n, cut - pos);
    return memory_input::read(buf, n);
  }
};

TEST(Codecs, GzipMembersAreReadWhereverTwoReadsCutThem) {
  const std::string a = text_of_size(3000, 11), b = text_of_size(2000, 12);
  const gzip_header_fields h{.extra = "xy", .name = "backup.sql", .comment = "c", .header_crc = true};
  const std::string first = gzip_member(a, h), stream = first + gzip_member(b, h);
  const std::size_t header = 10 + 4 + 11 + 2 + 2;
  std::vector<std::size_t> cuts;
  for (std::size_t at = 4; at <= header + 4; ++at) cuts.push_back(at);  // the first header
  // The first member's end, and the second's header
  for (std::size_t at = first.size() - 10; at <= first.size() + header + 4; ++at) cuts.push_back(at);
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(stream.size()));
    cut_input in(stream, cut);
    decoded d = decode_from(in, 65536);
    EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
    EXPECT_TRUE(d.bytes == a + b) << d.bytes.size() << " bytes";
  }
}

TEST(Codecs, BadGzipHeadersFailWithWhatIsWrongInThem) {
  const std::string a = text_of_size(4000, 9), b = text_of_size(3000, 10);
  std::string bad_crc = gzip_member(b, {.name = "b", .header_crc = true});
  bad_crc[10 + 2] = static_cast<char>(bad_crc[10 + 2] ^ 1);
  struct bad_header {
    const char* what;
    std::string member;
    std::string reason;
  };
  const std::vector<bad_header> cases = {
      {"reserved flag 0x20", gzip_member(b, {.more_flags = 0x20}), "reserved header flags set"},
      {"reserved flag 0x40", gzip_member(b, {.name = "b", .more_flags = 0x40}), "reserved header flags set"},
      {"reserved flag 0x80", gzip_member(b, {.more_flags = 0x80}), "reserved header flags set"},
      {"method 7", gzip_member(b, {.method = 7}), "unknown compression method"},
      {"a wrong header CRC", bad_crc, "header CRC mismatch"},
  };
  for (const bad_header& c : cases) {
    // As the first member, and after a good one, which is read first.
    for (bool second : {false, true}) {
      for (auto r : read_sizes) {
        SCOPED_TRACE(std::string(c.what) + (second ? ", second member, " : ", first member, ") +
                     read_sizes_text(r));
        decoded d = decode((second ? frame(compression::gzip, a) : "") + c.member, r.first, r.second);
        EXPECT_EQ(d.end.code, io_code::failed);
        EXPECT_EQ(failure_text(d.end.error), "corrupt gzip data: " + c.reason);
        EXPECT_TRUE(d.bytes == (second ? a : "")) << d.bytes.size() << " bytes";
      }
    }
  }
  // A fault the tool has no words of its own for keeps the library's: a
  // dynamic block whose first code length repeats the one before it, of
  // which there is none. zlib says so in words of its own; ISA-L calls the
  // block invalid.
  {
    const std::string repeat_first = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) +
                                     std::string("\x05\x00\x12\x00", 4) + std::string(8, '\0');
    decoded d = decode(repeat_first, 64, 64);
    EXPECT_EQ(d.end.code, io_code::failed);
    const std::string said = failure_text(d.end.error);
    EXPECT_TRUE(said == "corrupt gzip data: invalid bit length repeat" || said == "corrupt gzip data: invalid block")
        << said;
  }
  // What is no gzip member at all, given to the decoder itself.
  std::unique_ptr<frame_decoder> gzip = row_of(compression::gzip)->make_decoder(start_system_thread);
  ASSERT_NE(gzip, nullptr);
  const unsigned char compress_magic[] = {0x1f, 0x9d, 0x90, 0x2d};
  unsigned char out[16];
  EXPECT_EQ(failure_text(gzip->decode(compress_magic, sizeof compress_magic, out, sizeof out).error),
            "corrupt gzip data: no gzip header");
}

// Tapes and block devices pad a file with zeros to their block size, and
// `gzip -d` reads such a file without complaint; any other byte after the
// last member is no gzip data.
TEST(Codecs, ZerosAfterTheLastGzipMemberAreIgnoredAndOtherBytesAreNot) {
  const std::string a = text_of_size(4000, 13), m = frame(compression::gzip, a);
  const std::string zeros(300000, '\0');
  struct tail_case {
    const char* what;
    std::string stream;
    std::string plain;
    bool ok;
  };
  const std::vector<tail_case> cases = {
      {"a zero", m + zeros.substr(0, 1), a, true},
      {"512 zeros", m + zeros.substr(0, 512), a, true},
      {"300000 zeros", m + zeros, a, true},
      {"zeros after two members", m + m + zeros.substr(0, 4096), a + a, true},
      {"letters", m + "zz", a, false},
      {"a line of text", m + "not compressed\n", a, false},
      {"zeros, then a letter", m + zeros.substr(0, 700) + "x", a, false},
      {"zeros, then another member", m + zeros.substr(0, 3) + m, a, false},
      {"no gzip magic", m + "\x1f\x9d\x90", a, false},
  };
  for (const tail_case& c : cases) {
    for (auto r : read_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", " + read_sizes_text(r));
      decoded d = decode(c.stream, r.first, r.second);
      if (c.ok) {
        EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
      } else {
        EXPECT_EQ(d.end.code, io_code::failed);
        EXPECT_EQ(failure_text(d.end.error),
                  "corrupt gzip data: bytes after the last member that are no gzip member");
      }
      EXPECT_TRUE(d.bytes == c.plain) << d.bytes.size() << " bytes";
    }
  }
}

// A zstd frame with a window of 2^window_log bytes.
std::string zstd_frame_with_window(int window_log, const std::string& plain) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  std::string out(1 << 16, '\0');
  ZSTD_inBuffer in{plain.data(), plain.size(), 0};
  ZSTD_outBuffer put{out.data(), out.size(), 0};
  ZSTD_compressStream2(cctx, &put, &in, ZSTD_e_continue);
  while (ZSTD_compressStream2(cctx, &put, &in, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(cctx);
  out.resize(put.pos);
  return out;
}

TEST(Codecs, AWindowOrDictionaryAbove128MiBIsRefusedAndOneOf128MiBRead) {
  const std::string plain = text_of_size(20000);
  const std::string xz = frame(compression::xz, plain);
  struct case_ {
    const char* what;
    std::string stream;
    std::string refusal;  // "": read
  };
  for (const case_& c : {
           case_{"zstd, 256 MiB", zstd_frame_with_window(28, plain),
                 "zstd window larger than 128 MiB, more than zstd -d takes by default; not decoded"},
           case_{"zstd, 128 MiB", zstd_frame_with_window(27, plain), ""},
           case_{"xz, 192 MiB", with_xz_dictionary(xz, 192u << 20),
                 "xz dictionary larger than 128 MiB, more than sqlmend decodes with; not decoded "
                 "(xz -dc FILE | sqlmend - NEW reads it)"},
           case_{"xz, 128 MiB", with_xz_dictionary(xz, 128u << 20), ""},
       }) {
    SCOPED_TRACE(c.what);
    decoded d = decode(c.stream);
    if (c.refusal.empty()) {
      EXPECT_EQ(d.end.code, io_code::ok) << failure_text(d.end.error);
      EXPECT_TRUE(d.bytes == plain);
      continue;
    }
    EXPECT_EQ(d.end.code, io_code::failed);
    EXPECT_EQ(failure_text(d.end.error), c.refusal);
    EXPECT_EQ(d.bytes, "");
  }
}

// An xz stream names the check of its data: one that liblzma cannot make
// is refused, not read unverified, as xz -t refuses it; none, which its
// writer chose, is read and said to be so.
TEST(Codecs, AnXzCheckThatCannotBeMadeIsRefusedAndNoCheckIsSaid) {
  const std::string plain = text_of_size(20000, 5);
  struct case_ {
    const char* what;
    std::string stream;
    bool read, unchecked;
  };
  for (const case_& c : {
           case_{"CRC64", xz_frame_with_check(plain, LZMA_CHECK_CRC64), true, false},
           case_{"SHA-256", xz_frame_with_check(plain, LZMA_CHECK_SHA256), true, false},
           case_{"none", xz_frame_with_check(plain, LZMA_CHECK_NONE), true, true},
           case_{"none, then CRC32",
                 xz_frame_with_check(plain, LZMA_CHECK_NONE) + xz_frame_with_check(plain, LZMA_CHECK_CRC32), true,
                 true},
           case_{"a reserved check", with_xz_check_id(xz_frame_with_check(plain, LZMA_CHECK_CRC32), 2), false,
                 false},
           case_{"CRC32, then a reserved check",
                 xz_frame_with_check(plain, LZMA_CHECK_CRC32) +
                     with_xz_check_id(xz_frame_with_check(plain, LZMA_CHECK_CRC32), 3),
                 false, false},
       }) {
    for (auto r : read_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", " + read_sizes_text(r));
      memory_input in(c.stream);
      in.max_read = r.first;
      decoding_reader reader;
      ASSERT_TRUE(start_decoding(reader, compression::xz, in));
      std::string got;
      std::vector<char> buf(r.second);
      io_result end;
      while ((end = reader.read(buf.data(), buf.size())).code == io_code::ok && end.bytes > 0)
        got.append(buf.data(), end.bytes);
      if (c.read) {
        EXPECT_EQ(end.code, io_code::ok) << failure_text(end.error);
        EXPECT_EQ(got.size() % plain.size(), 0u);
      } else {
        EXPECT_EQ(end.code, io_code::failed);
        EXPECT_EQ(failure_text(end.error),
                  "xz data with an unsupported type of integrity check, which could not be verified; not read");
        EXPECT_TRUE(got.empty() || got == plain) << "only the streams before it";
      }
      EXPECT_EQ(read_unchecked(reader), c.unchecked);
    }
  }
}

// Written through the stage in pieces of odd sizes, on one to three threads.
std::string written(compression f, int level, unsigned threads, const std::string& plain,
                    memory_output& file) {
  block_compressor w;
  EXPECT_FALSE(w.start(file, f, level, threads));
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
  for (compression f : written_formats()) {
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
  for (compression f : written_formats()) {
    level_range levels = levels_of(f);
    struct case_ {
      int level;
      std::size_t budget;
    };
    for (case_ c : {case_{levels.standard, 64 * mib}, case_{levels.highest, 512 * mib}}) {
      SCOPED_TRACE(std::string(format_name(f)) + " -" + std::to_string(c.level));
      memory_output file;
      block_compressor many;
      ASSERT_FALSE(many.start(file, f, c.level, compression_threads(0, 64)));
      EXPECT_LE(many.memory(), c.budget);
      EXPECT_GE(many.workers.size(), 16u);
      block_compressor two;
      ASSERT_FALSE(two.start(file, f, c.level, compression_threads(0, 2)));
      EXPECT_EQ(two.workers.size(), 2u);
    }
  }
}

TEST(Codecs, AFailedWriteBelowIsTheWritersFailure) {
  const std::string plain = text_of_size(5 << 20, 6);
  for (compression f : written_formats()) {
    SCOPED_TRACE(std::string(format_name(f)));
    memory_output file;
    file.fail_after = 100000;
    block_compressor w;
    ASSERT_FALSE(w.start(file, f, levels_of(f).standard, 2));
    io_result put = write_fully(w, plain.data(), plain.size());
    io_result closed = w.close();
    io_result failed = put.code == io_code::failed ? put : closed;
    EXPECT_EQ(failed.code, io_code::failed);
    EXPECT_EQ(failed.error, system_fault(file.error));
    EXPECT_TRUE(file.closed);
  }
}

// A thread that cannot start, the first or a later one, is said as such,
// with the system's words; those that started are ended.
TEST(Codecs, AThreadThatCannotStartIsSaidSo) {
  static int starts_left;
  for (int starts : {0, 2}) {
    SCOPED_TRACE(starts);
    starts_left = starts;
    memory_output file;
    block_compressor w;
    w.start_thread = [](std::function<void()> work) {
      if (starts_left-- == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(work));
    };
    fault why = w.start(file, compression::zstd, 3, 4);
    EXPECT_EQ(why.domain, &system_faults);
    EXPECT_EQ(failure_text(why), "can't start a thread: " + failure_text(errno_fault(EAGAIN)));
  }
}

}  // namespace
