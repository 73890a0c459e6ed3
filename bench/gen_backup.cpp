// gen_backup SIZE SEED OUT: writes a generated plain backup of about SIZE bytes.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backup_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen_backup SIZE SEED OUT\n");
    return 2;
  }
  std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
  std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 1;
  generate_backup(size, seed, [&](std::string_view s) { std::fwrite(s.data(), 1, s.size(), out); });
  bool ok = !std::ferror(out);
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
