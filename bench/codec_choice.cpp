// The libraries that could serve each direction of gzip, measured against
// each other on the same bytes, one thread each: zlib's inflate against
// ISA-L's for reading, zlib's deflate against libdeflate's for writing, in
// the 1 MiB blocks the tool compresses on its threads. Given the .gz alone,
// reading only (what an emulator has time for).
// Usage: codec_choice [BACKUP] BACKUP.gz
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The rate is of the plain bytes, read out or written in.
void report(const char* what, std::size_t plain_bytes, std::size_t gzip_bytes, double seconds) {
  std::printf("%-24s %8.3f s %8.1f MiB/s  %11zu bytes of gzip\n", what, seconds,
              static_cast<double>(plain_bytes) / seconds / (1 << 20), gzip_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: codec_choice [BACKUP] BACKUP.gz\n");
    return 2;
  }
  const std::string gz = slurp(argv[argc - 1]), plain = argc == 3 ? slurp(argv[1]) : "";
  std::vector<unsigned char> out(1 << 20);

  auto start = std::chrono::steady_clock::now();
  z_stream z{};
  inflateInit2(&z, 16 + 15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::size_t total = 0;
  for (int rc = Z_OK; rc == Z_OK;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    total += out.size() - z.avail_out;
  }
  inflateEnd(&z);
  report("read:  zlib inflate", total, gz.size(), seconds_since(start));

  start = std::chrono::steady_clock::now();
  inflate_state isal;
  isal_inflate_init(&isal);
  isal.crc_flag = ISAL_GZIP;
  isal.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(gz.data()));
  isal.avail_in = static_cast<std::uint32_t>(gz.size());
  total = 0;
  while (isal.block_state != ISAL_BLOCK_FINISH) {
    isal.next_out = out.data();
    isal.avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(&isal) != ISAL_DECOMP_OK) break;
    total += out.size() - isal.avail_out;
  }
  report("read:  ISA-L inflate", total, gz.size(), seconds_since(start));

  if (plain.empty()) return 0;
  const std::size_t block = 1 << 20;
  std::vector<char> packed(2 * block);
  for (int level : {1, 6, 9}) {
    start = std::chrono::steady_clock::now();
    std::size_t size = 0;
    for (std::size_t at = 0; at < plain.size(); at += block) {
      uLongf n = static_cast<uLongf>(packed.size());
      compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
                reinterpret_cast<const Bytef*>(plain.data()) + at, std::min(block, plain.size() - at), level);
      size += n;
    }
    std::string what = "write: zlib -" + std::to_string(level);
    report(what.c_str(), plain.size(), size, seconds_since(start));
    start = std::chrono::steady_clock::now();
    size = 0;
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    for (std::size_t at = 0; at < plain.size(); at += block)
      size += libdeflate_gzip_compress(c, plain.data() + at, std::min(block, plain.size() - at),
                                       packed.data(), packed.size());
    libdeflate_free_compressor(c);
    what = "write: libdeflate -" + std::to_string(level);
    report(what.c_str(), plain.size(), size, seconds_since(start));
  }
  return 0;
}
