// The decoding stage on libFuzzer's bytes, two ways, for every format. Taken as a compressed
// stream, any input either decodes or fails, and never crashes. Taken as
// plain text, compressed into one to three frames by the libraries
// themselves, it decodes back to the same bytes at any read size, and cut
// anywhere inside a frame it fails with nothing but a prefix of the text
// delivered before: never a shorter stream that ends well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

decoded decode(const std::string& stream, std::size_t max_read, std::size_t ask) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t max_read = 1 + data[1] % 64;
  const std::size_t ask = 1 + data[2] * 37 % 5000;
  const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  if ((data[0] & 1) == 0) {
    decoded d = decode(rest, max_read, ask);
    if (d.end.code == io_code::ok && format_of_magic(data + 4, size - 4) == compression::plain)
      check(d.bytes == rest, "a plain stream passes unchanged");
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
    stream += frame(c, plain.substr(from, to - from));
    frame_ends.push_back(stream.size());
    from = to;
  }
  decoded whole = decode(stream, max_read, ask);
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
  decoded part = decode(stream.substr(0, cut), max_read, ask);
  check(part.end.code == io_code::failed, "a cut stream fails");
  check(plain.starts_with(part.bytes), "only a prefix of the text comes before the failure");
  return 0;
}
