// The compressed formats a backup may come in and a new file may go out in,
// and how each is told: a backup by its first bytes, a new file by its name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

enum class compression { plain, gzip, zstd, lz4 };

// The most bytes format_of_magic() looks at.
inline constexpr std::size_t magic_size = 4;

// gzip (1f 8b), zstd (28 b5 2f fd, or a skippable frame), the lz4 frame
// format (04 22 4d 18); anything else, fewer bytes included, is plain.
compression format_of_magic(const unsigned char* head, std::size_t n);

// .gz, .zst, .lz4 in any case; plain otherwise.
compression format_of_name(std::string_view name);

// "plain", "gzip", "zstd", "lz4", as --format spells them.
std::string_view format_name(compression c);
std::optional<compression> format_named(std::string_view name);

struct level_range {
  int lowest, highest, standard;
};

// The levels each format takes, as its own tool spells them (gzip -1 to -9,
// zstd -1 to -19, lz4 -1 to -12), and the one it uses by default.
level_range levels_of(compression c);
