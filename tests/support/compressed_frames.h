// Compressed streams made by the libraries themselves, for the tests: one
// whole frame (a gzip member) at a time, so that tests put frames together
// in any layout.
#pragma once

#include <bzlib.h>
#include <libdeflate.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "codecs/format.h"

// One whole frame (a gzip member, an xz or bzip2 stream) of `plain`, made by
// the library itself.
inline std::string frame(compression c, const std::string& plain) {
  std::string out;
  switch (c) {
    case compression::gzip: {
      libdeflate_compressor* z = libdeflate_alloc_compressor(6);
      out.resize(libdeflate_gzip_compress_bound(z, plain.size()));
      out.resize(libdeflate_gzip_compress(z, plain.data(), plain.size(), out.data(), out.size()));
      libdeflate_free_compressor(z);
      break;
    }
    case compression::zstd: {
      // With the checksum `zstd` writes by default: without it a changed
      // byte may decode to other bytes unnoticed.
      ZSTD_CCtx* z = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(z, ZSTD_c_checksumFlag, 1);
      out.resize(ZSTD_compressBound(plain.size()));
      out.resize(ZSTD_compress2(z, out.data(), out.size(), plain.data(), plain.size()));
      ZSTD_freeCCtx(z);
      break;
    }
    case compression::lz4: {
      LZ4F_preferences_t p{};
      p.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
      out.resize(LZ4F_compressFrameBound(plain.size(), &p));
      out.resize(LZ4F_compressFrame(out.data(), out.size(), plain.data(), plain.size(), &p));
      break;
    }
    case compression::xz: {
      // xz's default check (CRC64) and a preset quick for tests.
      out.resize(lzma_stream_buffer_bound(plain.size()));
      std::size_t size = 0;
      lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
      out.resize(size);
      break;
    }
    case compression::bzip2: {
      // Blocks of 100 kB, so that a stream of a few hundred kB has several.
      unsigned size = static_cast<unsigned>(plain.size() + plain.size() / 100 + 600);
      out.resize(size);
      BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(plain.data()),
                               static_cast<unsigned>(plain.size()), 1, 0, 0);
      out.resize(size);
      break;
    }
    case compression::plain:
      return plain;
  }
  return out;
}

// `stream`, one xz stream of frame(), with the dictionary its header asks
// for set to `dictionary` bytes (a size xz can name), so that a decoder is
// asked for that much without an encoder having used it.
inline std::string with_xz_dictionary(std::string stream, std::uint32_t dictionary) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(stream.data());
  lzma_stream_flags flags;
  if (lzma_stream_header_decode(&flags, bytes) != LZMA_OK) return "";
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.check = flags.check;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(bytes[LZMA_STREAM_HEADER_SIZE]);
  if (lzma_block_header_decode(&block, nullptr, bytes + LZMA_STREAM_HEADER_SIZE) != LZMA_OK) return "";
  static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = dictionary;
  bool encoded = lzma_block_header_encode(&block, bytes + LZMA_STREAM_HEADER_SIZE) == LZMA_OK;
  for (lzma_filter& f : filters) {
    if (f.id == LZMA_VLI_UNKNOWN) break;
    std::free(f.options);
  }
  return encoded ? stream : "";
}

// One xz stream of `plain` with the check `check`.
inline std::string xz_frame_with_check(const std::string& plain, lzma_check check) {
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  std::size_t size = 0;
  lzma_easy_buffer_encode(1, check, nullptr, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

// `stream`, one xz stream with a CRC32 check, naming the check `id` in its
// header and footer instead: IDs 2 and 3 are reserved for checks of four
// bytes, which no liblzma makes.
inline std::string with_xz_check_id(std::string stream, std::uint8_t id) {
  auto* b = reinterpret_cast<std::uint8_t*>(stream.data());
  const std::size_t n = stream.size();
  auto put_crc = [](std::uint8_t* at, std::uint32_t crc) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(crc >> (8 * i));
  };
  // Header: magic, flags (two bytes), the CRC32 of the flags.
  b[7] = id;
  put_crc(b + 8, lzma_crc32(b + 6, 2, 0));
  // Footer: the CRC32 of what follows it, the backward size, flags, "YZ".
  b[n - 3] = id;
  put_crc(b + n - 12, lzma_crc32(b + n - 8, 6, 0));
  return stream;
}

// One xz stream of `plain` in blocks of `block_size` bytes, as `xz -T`
// writes them: each says its sizes, so that the blocks decode on their own.
inline std::string xz_frame_in_blocks(const std::string& plain, std::uint64_t block_size) {
  lzma_mt mt{};
  mt.threads = 2;
  mt.block_size = block_size;
  mt.preset = 1;
  mt.check = LZMA_CHECK_CRC64;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&s, &mt) != LZMA_OK) return "";
  std::string out(lzma_stream_buffer_bound(plain.size()) + (1 << 16), '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(plain.data());
  s.avail_in = plain.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret rc;
  while ((rc = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
  }
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  return rc == LZMA_STREAM_END ? out : "";
}

// `stream`, one bzip2 stream of frame(), with the 48 bits of `magic` (a
// block's or the stream end's) planted inside its first block, where no
// block starts: as selectors the block never uses, after those it does.
// libbz2 decodes it to the same bytes; a reader that cuts at every magic
// cuts it where it must not. "" where the block has too few coding tables
// for the magic's runs of ones.
inline std::string bzip2_with_planted_magic(const std::string& stream, std::uint64_t magic) {
  std::vector<bool> bits;
  for (unsigned char c : stream)
    for (int k = 7; k >= 0; --k) bits.push_back((c >> k & 1) != 0);
  std::size_t at = 32;
  auto take = [&](int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n && at < bits.size(); ++i) v = v << 1 | bits[at++];
    return v;
  };
  // Header; block magic, CRC, randomised bit, origin; the map of bytes used.
  if (bits.size() < 400 || take(48) != 0x314159265359) return "";
  at += 32 + 1 + 24;
  const std::uint64_t used = take(16);
  for (int i = 0; i < 16; ++i)
    if (used >> (15 - i) & 1) at += 16;
  const unsigned groups = static_cast<unsigned>(take(3));
  const std::size_t count_at = at;
  const std::uint64_t selectors = take(15);
  for (std::uint64_t i = 0; i < selectors && at < bits.size(); ++i)
    while (at < bits.size() && bits[at++]) {
    }
  // The magic and a 0 read as more selectors, each a run of ones and a 0.
  std::vector<bool> planted;
  for (int k = 47; k >= 0; --k) planted.push_back((magic >> k & 1) != 0);
  planted.push_back(false);
  std::uint64_t added = 0;
  unsigned ones = 0;
  for (bool b : planted) {
    if (b && ++ones >= groups) return "";
    if (!b) ones = 0, ++added;
  }
  // The stream's own bits end with the end's magic and CRC.
  std::size_t end = bits.size() - 80;
  auto end_magic_at = [&](std::size_t p) {
    std::uint64_t v = 0;
    for (std::size_t i = p; i < p + 48; ++i) v = v << 1 | bits[i];
    return v == 0x177245385090;
  };
  while (end > at && !end_magic_at(end)) --end;
  if (end <= at) return "";
  std::vector<bool> out(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(count_at));
  for (int k = 14; k >= 0; --k) out.push_back(((selectors + added) >> k & 1) != 0);
  out.insert(out.end(), bits.begin() + static_cast<std::ptrdiff_t>(count_at + 15), bits.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), planted.begin(), planted.end());
  out.insert(out.end(), bits.begin() + static_cast<std::ptrdiff_t>(at), bits.begin() + static_cast<std::ptrdiff_t>(end + 80));
  std::string planted_stream((out.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i]) planted_stream[i / 8] = static_cast<char>(planted_stream[i / 8] | 0x80 >> i % 8);
  return planted_stream;
}

// A zstd or lz4 skippable frame, which readers pass over.
inline std::string skippable_frame(const std::string& payload) {
  std::string f = "\x50\x2a\x4d\x18";
  for (int i = 0; i < 4; ++i) f += static_cast<char>(payload.size() >> (8 * i) & 0xff);
  return f + payload;
}

// What a gzip header may carry besides its fixed ten bytes (RFC 1952), as
// `gzip` writes a name by default and other tools the rest.
struct gzip_header_fields {
  std::optional<std::string> extra = std::nullopt;    // FEXTRA's bytes
  std::optional<std::string> name = std::nullopt;     // FNAME, without its zero byte
  std::optional<std::string> comment = std::nullopt;  // FCOMMENT, without its zero byte
  bool header_crc = false;                            // FHCRC
  unsigned char more_flags = 0;                       // other flag bits: FTEXT, the reserved ones
  unsigned char method = 8;                           // CM: 8 is deflate
};

// A gzip member of `plain` with the header `h`: deflate data made by
// libdeflate, the header and trailer put around them here.
inline std::string gzip_member(const std::string& plain, const gzip_header_fields& h) {
  std::string m = {'\x1f', '\x8b', static_cast<char>(h.method)};
  unsigned char flags = h.more_flags;
  if (h.header_crc) flags |= 0x02;
  if (h.extra) flags |= 0x04;
  if (h.name) flags |= 0x08;
  if (h.comment) flags |= 0x10;
  m += static_cast<char>(flags);
  m += std::string("\x00\x00\x00\x00\x00\x03", 6);  // no time, no extra flags, Unix
  if (h.extra) {
    m += static_cast<char>(h.extra->size() & 0xff);
    m += static_cast<char>(h.extra->size() >> 8);
    m += *h.extra;
  }
  if (h.name) m += *h.name + '\0';
  if (h.comment) m += *h.comment + '\0';
  if (h.header_crc) {
    std::uint32_t crc = libdeflate_crc32(0, m.data(), m.size());
    m += static_cast<char>(crc & 0xff);
    m += static_cast<char>(crc >> 8 & 0xff);
  }
  libdeflate_compressor* z = libdeflate_alloc_compressor(6);
  std::string body(libdeflate_deflate_compress_bound(z, plain.size()), '\0');
  body.resize(libdeflate_deflate_compress(z, plain.data(), plain.size(), body.data(), body.size()));
  libdeflate_free_compressor(z);
  m += body;
  for (std::uint32_t v :
       {libdeflate_crc32(0, plain.data(), plain.size()), static_cast<std::uint32_t>(plain.size())})
    for (int i = 0; i < 4; ++i) m += static_cast<char>(v >> (8 * i) & 0xff);
  return m;
}

// The header block of a ustar archive holding one file of `size` bytes, as
// tar writes it: "ustar" at 257 and the sum of the block's bytes, with its
// own field taken as spaces, in octal at 148.
inline std::string tar_header(const std::string& name, std::size_t size) {
  std::string h(512, '\0');
  auto field = [&](std::size_t at, const std::string& value) { h.replace(at, value.size(), value); };
  char octal[16];
  field(0, name);
  field(100, "0000644");
  field(108, "0001750");
  field(116, "0001750");
  std::snprintf(octal, sizeof octal, "%011zo", size);
  field(124, octal);
  field(136, "14672215133");
  h[156] = '0';
  field(257, "ustar");
  field(263, "00");
  field(148, "        ");
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  std::snprintf(octal, sizeof octal, "%06o", sum);
  field(148, octal);
  h[154] = '\0';
  return h;
}

// Every format the tool reads, and those it writes, from the table.
inline std::vector<compression> read_formats() {
  std::vector<compression> all;
  for (const format_row& row : format_rows()) all.push_back(row.id);
  return all;
}

inline std::vector<compression> written_formats() {
  std::vector<compression> written;
  for (const format_row& row : format_rows())
    if (row.writer) written.push_back(row.id);
  return written;
}
