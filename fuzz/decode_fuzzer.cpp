// The decoding stage on libFuzzer's bytes, two ways, for every format. Taken as a compressed
// stream, any input either decodes or fails, and never crashes; xz and
// bzip2 decode on threads as the plain decoder does, with the same reason,
// and bzip2 on threads delivers no byte the plain decoder does not. Taken as
// plain text, compressed into one to three frames by the libraries
// themselves (xz in blocks, bzip2 with a block's or the end's magic planted
// inside a block), it decodes back to the same bytes at any read size, and
// cut anywhere inside a frame it fails with nothing but a prefix of the
// text delivered before: never a shorter stream that ends well. The bzip2
// block finder finds, in any chunks, the magics a search bit by bit finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "codecs/bzip2_block_finder.h"
#include "codecs/codec_error.h"
#include "codecs/decoding_reader.h"
#include "compressed_frames.h"
#include "fake_files.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::abort();
  }
}

struct decoded {
  std::string bytes;
  io_result end{io_code::ok, 0, {}};
};

decoded decode(const std::string& stream, std::size_t max_read, std::size_t ask,
               std::unique_ptr<frame_decoder> decoder = nullptr) {
  memory_input in(stream);
  in.max_read = max_read;
  peeked_input peeked;
  peeked.raw = &in;
  peeked.peek();
  compression c = format_of_magic(peeked.head, peeked.head_size);
  // The tests of the kinds of file that are no backup look at the same bytes.
  (void)refusal_of(peeked, compression::plain);
  decoding_reader reader;
  sequential_file* top = &peeked;
  if (c != compression::plain) {
    check(start_decoding(reader, c, peeked), "decoder set up");
    if (decoder != nullptr) reader.decoder = std::move(decoder);
    top = &reader;
  }
  decoded d;
  std::vector<char> buf(ask);
  for (;;) {
    io_result got = top->read(buf.data(), ask);
    if (got.code == io_code::failed || (got.code == io_code::ok && got.bytes == 0)) {
      d.end = got;
      return d;
    }
    d.bytes.append(buf.data(), got.bytes);
  }
}

std::string outcome(const decoded& d) { return d.end.code == io_code::ok ? "read" : failure_text(d.end.error); }

// The stream decoded as the format's row decodes it; xz and bzip2 by the
// plain decoder and on threads, with the same outcome, bzip2's threads
// handing out only what the plain decoder does (it may hand out a block
// before its CRC fails, they do not).
decoded decode_both(compression c, const std::string& stream, std::size_t max_read, std::size_t ask,
                    std::size_t block_output) {
  if (c != compression::xz && c != compression::bzip2) return decode(stream, max_read, ask);
  const bool xz = c == compression::xz;
  decoded plain = decode(stream, max_read, ask, xz ? make_xz_decoder_on(1) : make_bzip2_decoder_on(1));
  decoded threads =
      decode(stream, max_read, ask, xz ? make_xz_decoder_on(3) : make_bzip2_decoder_on(2, block_output));
  check(outcome(plain) == outcome(threads), "the same outcome on threads");
  if (outcome(plain) == "read") check(plain.bytes == threads.bytes, "the same bytes on threads");
  if (!xz) check(plain.bytes.starts_with(threads.bytes), "no byte on threads that the plain decoder lacks");
  return threads;
}

// The magics the finder takes, in chunks of `chunk` bytes, against a
// search bit by bit; after each, the next must not overlap it.
void check_finder(const std::string& bytes, std::size_t chunk) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::vector<std::pair<bool, std::uint64_t>> want, got;
  std::uint64_t earliest = 0;
  for (std::uint64_t at = 0; at + 48 <= 8 * bytes.size(); ++at) {
    std::uint64_t v = 0;
    for (std::uint64_t b = at; b < at + 48; ++b) v = v << 1 | (in[b / 8] >> (7 - b % 8) & 1);
    if ((v == bzip2_block_magic || v == bzip2_end_magic) && at >= earliest) {
      want.emplace_back(v == bzip2_end_magic, at);
      earliest = at + 48;
    }
  }
  bzip2_block_finder finder;
  std::optional<bzip2_magic_hit> hit;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    at += finder.scan(in + at, n, hit);
    if (hit) {
      got.emplace_back(hit->end, hit->at);
      finder.earliest = hit->at + 48;
    }
  }
  check(got == want, "the finder finds what a search bit by bit finds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t max_read = 1 + data[1] % 64;
  const std::size_t ask = 1 + data[2] * 37 % 5000;
  const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::size_t block_output = data[3] % 2 == 0 ? 0 : 1 + data[3] * 61;
  if ((data[0] & 1) == 0) {
    const compression c = format_of_magic(data + 4, size - 4);
    decoded d = decode_both(c, rest, max_read, ask, block_output);
    if (d.end.code == io_code::ok && c == compression::plain)
      check(d.bytes == rest, "a plain stream passes unchanged");
    check_finder(rest, 1 + data[2] % 97);
    return 0;
  }
  // Every format of the table.
  const compression c = format_rows()[data[0] / 2 % format_rows().size()].id;
  // One to three frames, split where the settings say.
  std::size_t frames = 1 + data[0] / 8 % 3;
  std::string stream, plain = rest;
  std::vector<std::size_t> frame_ends;
  std::size_t from = 0;
  for (std::size_t k = 1; k <= frames; ++k) {
    std::size_t to = k == frames ? plain.size() : from + (plain.size() - from) * data[3] / 256;
    const std::string text = plain.substr(from, to - from);
    std::string one = c == compression::xz && data[1] % 2 == 1 ? xz_frame_in_blocks(text, 4096 + data[2] * 64)
                                                              : frame(c, text);
    if (c == compression::bzip2 && k == 1 && data[1] % 3 != 0) {
      const std::string planted = bzip2_with_planted_magic(one, data[1] % 3 == 1 ? bzip2_block_magic : bzip2_end_magic);
      if (!planted.empty()) one = planted;
    }
    stream += one;
    frame_ends.push_back(stream.size());
    from = to;
  }
  decoded whole = decode_both(c, stream, max_read, ask, block_output);
  check(whole.end.code == io_code::ok && whole.bytes == plain, "frames decode back to the text");
  // Cut inside the stream; a cut at the end of a frame leaves a valid,
  // shorter stream, as it does for zcat.
  // Past the bytes that tell the format: fewer are a plain backup.
  std::size_t told = 0;
  while (told < stream.size() && format_of_magic(reinterpret_cast<const unsigned char*>(stream.data()), told) != c)
    ++told;
  std::size_t cut = told + (static_cast<std::size_t>(data[3]) * 131 + data[1]) % stream.size();
  bool at_frame_end = false;
  for (std::size_t end : frame_ends) at_frame_end = at_frame_end || end == cut;
  if (cut >= stream.size() || at_frame_end) return 0;
  decoded part = decode_both(c, stream.substr(0, cut), max_read, ask, block_output);
  check(part.end.code == io_code::failed, "a cut stream fails");
  check(plain.starts_with(part.bytes), "only a prefix of the text comes before the failure");
  return 0;
}
