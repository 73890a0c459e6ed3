// The compressed formats a backup may come in and a new file may go out in,
// each one row of one table (format.cpp): its name, the suffixes of a new
// file's name, the test of its first bytes, the levels it is written at, its
// decoder and block codec, and the words of its faults. Nothing else tells
// the formats apart; a format's own files hold only its codecs. Beside it,
// the kinds of file that hold no backup the tool reads, named by their first
// bytes instead of being read as text.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "streams/thread_starter.h"

enum class compression { plain, gzip, zstd, lz4, xz, bzip2 };

// The most bytes the tests of first bytes look at: a tar header block. All
// but tar's test look at no more than the first text_magic_size; tar's
// header has null bytes in its first ones, which text never has.
inline constexpr std::size_t magic_size = 512;
inline constexpr std::size_t text_magic_size = 16;

struct frame_decoder;
struct block_codec;

struct level_range {
  int lowest, highest, standard;
};

// How a format is written: the levels, as its own tool spells them, and the
// codec of a block at one of them (nullptr where it cannot be set up).
struct format_writer {
  level_range levels;
  std::unique_ptr<block_codec> (*make_codec)(int level);
};

struct format_row {
  compression id;
  std::string_view name;                                     // as --format and the reasons spell it
  std::array<std::string_view, 2> suffixes;                  // of a new file's name, in any case; "" for none
  bool (*starts)(const unsigned char* head, std::size_t n);  // the stream's first bytes are this format's
  // nullptr where it cannot be set up; threads it starts itself, by `start_thread`.
  std::unique_ptr<frame_decoder> (*make_decoder)(thread_starter start_thread);
  std::optional<format_writer> writer;                       // none: read, never written
  // The library's words for one of its error codes ("" for none).
  std::string (*fault_words)(int library_code);
  // A frame that needs more memory than the decoder is given (128 MiB).
  std::string_view too_large;
};

std::span<const format_row> format_rows();
const format_row* row_of(compression c);  // nullptr for plain

// The format whose first bytes `head` holds; plain for anything else, fewer
// bytes than its magic included.
compression format_of_magic(const unsigned char* head, std::size_t n);

// The format a suffix of `name` names, in any case; plain otherwise.
compression format_of_name(std::string_view name);

// "plain", or the row's name, as --format spells them.
std::string_view format_name(compression c);
std::optional<compression> format_named(std::string_view name);

// The levels of a format that is written; all 0 for plain and read-only ones.
level_range levels_of(compression c);

// A kind of file that is no backup the tool reads, told by its first bytes.
struct foreign_row {
  std::string_view what;  // "a pg_dump custom-format archive"
  bool (*starts)(const unsigned char* head, std::size_t n);
  std::string_view advice;  // what to run instead
  std::size_t reach;        // the most first bytes its test looks at
};

std::span<const foreign_row> foreign_rows();

// The kind of file `head` starts, or nullptr for none of them.
const foreign_row* foreign_of_magic(const unsigned char* head, std::size_t n);

// Whether the first n bytes `head` holds tell a format or a kind of file
// that no more bytes would change, so that nothing more need be waited for.
bool magic_settled(const unsigned char* head, std::size_t n);
