#include "codecs/format.h"

#include <cstring>

namespace {

bool starts_with(const unsigned char* head, std::size_t n, std::initializer_list<unsigned char> magic) {
  return n >= magic.size() && std::memcmp(head, magic.begin(), magic.size()) == 0;
}

bool ends_with_any_case(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

compression format_of_magic(const unsigned char* head, std::size_t n) {
  if (starts_with(head, n, {0x1f, 0x8b})) return compression::gzip;
  if (starts_with(head, n, {0x28, 0xb5, 0x2f, 0xfd})) return compression::zstd;
  // Skippable frames (50 to 5f, 2a 4d 18) come before zstd frames.
  if (n >= 4 && (head[0] & 0xf0) == 0x50 && head[1] == 0x2a && head[2] == 0x4d && head[3] == 0x18)
    return compression::zstd;
  if (starts_with(head, n, {0x04, 0x22, 0x4d, 0x18})) return compression::lz4;
  return compression::plain;
}

compression format_of_name(std::string_view name) {
  if (ends_with_any_case(name, ".gz")) return compression::gzip;
  if (ends_with_any_case(name, ".zst")) return compression::zstd;
  if (ends_with_any_case(name, ".lz4")) return compression::lz4;
  return compression::plain;
}

std::string_view format_name(compression c) {
  switch (c) {
    case compression::gzip:
      return "gzip";
    case compression::zstd:
      return "zstd";
    case compression::lz4:
      return "lz4";
    case compression::plain:
      break;
  }
  return "plain";
}

std::optional<compression> format_named(std::string_view name) {
  for (compression c : {compression::plain, compression::gzip, compression::zstd, compression::lz4})
    if (name == format_name(c)) return c;
  return std::nullopt;
}

level_range levels_of(compression c) {
  switch (c) {
    case compression::gzip:
      return {1, 9, 6};
    case compression::zstd:
      return {1, 19, 3};
    case compression::lz4:
      return {1, 12, 1};
    case compression::plain:
      break;
  }
  return {0, 0, 0};
}
