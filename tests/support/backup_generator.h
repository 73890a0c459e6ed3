// Writes realistic plain backups of a given size, the same bytes for the same
// seed: header, legacy type statements, function bodies, many COPY blocks with
// rows of UTF-8 text, tabs, escapes and NULLs (a share of long rows, a few of
// 100 KB and more), the schema ACL block and the trailer.
#pragma once

#include <cstdint>
#include <string>

struct backup_generator {
  std::uint64_t state;
  explicit backup_generator(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}

  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Calls sink(const std::string&) with consecutive pieces of the backup until
// at least `size` bytes have been produced.
template <class Sink>
void generate_backup(std::uint64_t size, std::uint64_t seed, Sink&& sink);

#include "backup_generator_impl.h"
