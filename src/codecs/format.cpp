/*
 * Tells formats and foreign kinds of file apart by scanning two constant tables from the top,
 * where the first row that matches wins. The lookups return pointers, spans and views into those
 * tables, so their results stay valid for the whole run. While a head is still growing,
 * magic_settled() says whether the answer can still change; format_of_magic() and then
 * foreign_of_magic() give the answer itself.
 */
#include "codecs/format.h"

#include <cstring>

// Each format's own files define its codecs and the words for its library's
// codes.
std::unique_ptr<frame_decoder> make_gzip_decoder(thread_starter);
std::unique_ptr<frame_decoder> make_zstd_decoder(thread_starter);
std::unique_ptr<frame_decoder> make_lz4_decoder(thread_starter);
std::unique_ptr<frame_decoder> make_xz_decoder(thread_starter);
std::unique_ptr<frame_decoder> make_bzip2_decoder(thread_starter start_thread);
std::unique_ptr<block_codec> make_gzip_block_codec(int level);
std::unique_ptr<block_codec> make_zstd_block_codec(int level);
std::unique_ptr<block_codec> make_lz4_block_codec(int level);
std::string gzip_fault_words(int code);
std::string zstd_fault_words(int code);
std::string lz4_fault_words(int code);
std::string xz_fault_words(int code);
std::string bzip2_fault_words(int code);

namespace {

using namespace std::literals;

// The length is checked first, so a head too short for the magic is a plain no and memcmp stays
// inside it.
bool starts_with(const unsigned char* head, std::size_t n, std::string_view magic, std::size_t at = 0) {
  return n >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
}

// A tar header block: "ustar" at 257 and the checksum of the block right,
// so that a text with those letters there is still text.
bool is_tar(const unsigned char* head, std::size_t n) {
  if (n < 512 || !starts_with(head, n, "ustar", 257)) return false;
  unsigned sum = 0;
  // The checksum field itself, bytes 148 to 155, counts as eight spaces, as tar's writers count
  // it.
  for (std::size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : head[i];
  unsigned stored = 0;
  std::size_t i = 148;
  while (i < 156 && head[i] == ' ') ++i;
  // Octal digits up to the first other byte: "175" gives 1, then 15, then 125. Eight digits at
  // most fit easily in an unsigned.
  for (; i < 156 && head[i] >= '0' && head[i] <= '7'; ++i) stored = stored * 8 + (head[i] - '0');
  return stored == sum;
}

// The most first bytes a format's test looks at: xz's magic.
constexpr std::size_t format_magic_reach = 6;

// No two tests accept the same first byte, so the order of these rows does not change which format
// is found. A row with std::nullopt for its writer is read but never written.
const format_row rows[] = {
    {compression::gzip,
     "gzip",
     {".gz", ""},
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "\x1f\x8b"); },
     make_gzip_decoder,
     format_writer{{1, 9, 6}, make_gzip_block_codec},
     gzip_fault_words,
     ""},
    {compression::zstd,
     "zstd",
     {".zst", ""},
     [](const unsigned char* h, std::size_t n) {
       // Skippable frames (50 to 5f, 2a 4d 18) come before zstd frames.
       return starts_with(h, n, "\x28\xb5\x2f\xfd") ||
              (n >= 4 && (h[0] & 0xf0) == 0x50 && starts_with(h, n, "\x2a\x4d\x18", 1));
     },
     make_zstd_decoder,
     format_writer{{1, 19, 3}, make_zstd_block_codec},
     zstd_fault_words,
     "zstd window larger than 128 MiB, more than zstd -d takes by default; not decoded"},
    {compression::lz4,
     "lz4",
     {".lz4", ""},
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "\x04\x22\x4d\x18"); },
     make_lz4_decoder,
     format_writer{{1, 12, 1}, make_lz4_block_codec},
     lz4_fault_words,
     ""},
    {compression::xz,
     "xz",
     {".xz", ""},
     [](const unsigned char* h, std::size_t n) {
       // The sv suffix keeps the closing null, which a view made from a bare literal would drop.
       // The literal is split because "\xfd7" would read the 7 as another hex digit.
       return starts_with(h, n,
                          "\xfd"
                          "7zXZ\0"sv);
     },
     make_xz_decoder,
     std::nullopt,
     xz_fault_words,
     "xz dictionary larger than 128 MiB, more than sqlmend decodes with; not decoded "
     "(xz -dc FILE | sqlmend - NEW reads it)"},
    {compression::bzip2,
     "bzip2",
     {".bz2", ".bz"},
     [](const unsigned char* h, std::size_t n) {
       // The fourth byte is the block size digit, so "BZh9" is bzip2 and "BZh0" is not.
       return n >= 4 && starts_with(h, n, "BZh") && h[3] >= '1' && h[3] <= '9';
     },
     make_bzip2_decoder,
     std::nullopt,
     bzip2_fault_words,
     ""},
};

// A row's position is the `kind` a fault carries, and earlier rows win. `reach` must cover the
// last byte the row's test looks at, or magic_settled() could pass over the row too early.
const foreign_row foreigns[] = {
    {"a pg_dump custom-format archive (pg_dump -Fc)",
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "PGDMP"); },
     "pg_restore writes it as plain text: pg_restore -f - FILE | sqlmend - NEW", 5},
    {"a tar archive (pg_dump -Ft writes one)", is_tar,
     "pg_restore writes pg_dump's as plain text: pg_restore -f - FILE | sqlmend - NEW; take any other "
     "backup out of it first", 512},
    {"lz4's legacy format (lz4 -l)",
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "\x02\x21\x4c\x18"); },
     "lz4 -dc FILE | sqlmend - NEW reads it", 4},
    {"a zip archive",
     [](const unsigned char* h, std::size_t n) {
       // The starts of an ordinary archive, an empty one and a spanned one.
       return starts_with(h, n, "PK\x03\x04") || starts_with(h, n, "PK\x05\x06") ||
              starts_with(h, n, "PK\x07\x08");
     },
     "unzip -p FILE | sqlmend - NEW reads the backup in it", 4},
    {"a 7z archive",
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "7z\xbc\xaf\x27\x1c"); },
     "7z x -so FILE | sqlmend - NEW reads the backup in it", 6},
    {"a rar archive", [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "Rar!\x1a\x07"); },
     "unrar p -inul FILE | sqlmend - NEW reads the backup in it", 6},
    {"lzip data", [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "LZIP\x01"); },
     "lzip -dc FILE | sqlmend - NEW reads it", 5},
    {"lzop data",
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "\x89LZO\0\r\n\x1a\n"sv); },
     "lzop -dc FILE | sqlmend - NEW reads it", 9},
    {"compress's .Z data",
     [](const unsigned char* h, std::size_t n) { return starts_with(h, n, "\x1f\x9d"); },
     "gzip -dc FILE | sqlmend - NEW reads it", 2},
};

// Only the name is folded to lower case, so suffixes in the table must be lower case already. An
// empty suffix is refused, since it would otherwise end every name.
bool ends_with_any_case(std::string_view name, std::string_view suffix) {
  if (suffix.empty() || name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::span<const format_row> format_rows() { return rows; }

const format_row* row_of(compression c) {
  for (const format_row& row : rows)
    if (row.id == c) return &row;
  return nullptr;
}

compression format_of_magic(const unsigned char* head, std::size_t n) {
  for (const format_row& row : rows)
    if (row.starts(head, n)) return row.id;
  return compression::plain;
}

// Only the last suffix counts: "a.gz.ZST" is zstd.
compression format_of_name(std::string_view name) {
  for (const format_row& row : rows)
    for (std::string_view suffix : row.suffixes)
      if (ends_with_any_case(name, suffix)) return row.id;
  return compression::plain;
}

std::string_view format_name(compression c) {
  const format_row* row = row_of(c);
  return row != nullptr ? row->name : "plain";
}

// Matches exact case. Plain has no row and is tested by hand, which leaves nullopt for unknown
// names alone.
std::optional<compression> format_named(std::string_view name) {
  if (name == "plain") return compression::plain;
  for (const format_row& row : rows)
    if (name == row.name) return row.id;
  return std::nullopt;
}

level_range levels_of(compression c) {
  const format_row* row = row_of(c);
  // Both tests are needed: plain has no row, while xz and bzip2 have one without a writer.
  return row != nullptr && row->writer ? row->writer->levels : level_range{0, 0, 0};
}

std::span<const foreign_row> foreign_rows() { return foreigns; }

// The result must point into `foreigns`, because refusal_of() subtracts the table's start from it
// to get the index.
const foreign_row* foreign_of_magic(const unsigned char* head, std::size_t n) {
  for (const foreign_row& row : foreigns)
    if (row.starts(head, n)) return &row;
  return nullptr;
}

bool magic_settled(const unsigned char* head, std::size_t n) {
  // The formats come first, and each tells itself by its first few bytes.
  if (format_of_magic(head, n) != compression::plain) return true;
  // With fewer than 6 bytes the head may still grow into a format, and formats go before foreign
  // kinds.
  if (n < format_magic_reach) return false;
  for (const foreign_row& row : foreigns) {
    if (row.starts(head, n)) return true;
    // Tar's reach is 512, so a zip head of 30 bytes stops here at tar's row and stays unsettled
    // until 512 bytes are in.
    if (row.reach > n) return false;  // more bytes may make it this kind, which comes first
  }
  // Reached only with 512 bytes or more, as tar's row returns above for fewer. Ordinary text
  // therefore never settles here, and peek() ends its wait by its own size limits.
  return false;
}
