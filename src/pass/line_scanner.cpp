#include "pass/line_scanner.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_word(std::string_view s, std::string_view word) {
  if (s.size() <= word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(s[i]) != word[i]) return false;
  return is_blank(s[word.size()]) || s[word.size()] == '(';
}

std::string_view without_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// Whether a line is worth the near-miss rules: CREATE TYPE, CREATE
// FUNCTION, CREATE OPERATOR or REVOKE in any case and spacing. Most lines
// that begin with a C or an R are told apart here, at a few bytes each.
bool may_be_near_miss(std::string_view line) {
  line = without_blanks(line);
  if (starts_with_word(line, "revoke")) return true;
  if (!starts_with_word(line, "create")) return false;
  line = without_blanks(line.substr(6));
  return starts_with_word(line, "type") || starts_with_word(line, "function") ||
         starts_with_word(line, "operator");
}

// The first byte of a line worth a look: outside table data, the first
// letter of CREATE, REVOKE or COPY in either case, or a blank; inside, the
// backslash of its last line.
bool worth_a_look(char c, bool in_data) {
  if (in_data) return c == '\\';
  return c == 'C' || c == 'c' || c == 'R' || c == 'r' || is_blank(c);
}

constexpr std::string_view copy_opening = "COPY ";
constexpr std::string_view copy_closing = " FROM stdin;";

// The table's name on a COPY line, as pg_dump writes it: schema-qualified or
// not, parts quoted or not (a quoted part may hold blanks).
std::string_view copied_table(std::string_view head) {
  std::string_view rest = head.substr(copy_opening.size());
  std::size_t at = 0;
  bool quoted = false;
  for (; at < rest.size(); ++at) {
    if (rest[at] == '"') quoted = !quoted;
    if (!quoted && is_blank(rest[at])) break;
  }
  return rest.substr(0, at);
}

}  // namespace

namespace {

void record_near_miss(line_scanner& s, std::string_view line, bool ends_in_line_feed) {
  if (line.size() > sizeof s.near_misses[0].text || !may_be_near_miss(line)) return;
  std::optional<near_miss> m = classify_line(line, ends_in_line_feed);
  if (!m) return;
  if (m->mark >= 0) ++s.mark_misses;
  if (s.near_miss_count == line_scanner::kept) {
    ++s.near_misses_not_kept;
    return;
  }
  scanned_near_miss& item = s.near_misses[s.near_miss_count++];
  item.miss = *m;
  item.line = s.line_number;
  item.offset = s.line_offset;
  item.text_size = line.size();
  std::memcpy(item.text, line.data(), line.size());
}

// A whole line that was worth a look: its first bytes, its last ones and
// its size (the line feed not counted).
void line_ended(line_scanner& s, std::string_view head, std::string_view tail, std::uint64_t size,
                bool ends_in_line_feed) {
  if (!tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
  if (s.in_data) {
    if (size <= 3 && (head == "\\." || head == "\\.\r")) {
      s.blocks[(s.block_count - 1) % line_scanner::copy_ring].data_end = s.line_offset;
      s.in_data = false;
    }
    return;
  }
  if (head.starts_with(copy_opening) && tail.ends_with(copy_closing)) {
    copy_block& b = s.blocks[s.block_count++ % line_scanner::copy_ring];
    std::string_view name = copied_table(head);
    b.copy_line = s.line_number;
    b.data_start = s.line_offset + size + 1;
    b.data_end = ~std::uint64_t{0};
    b.name_size = std::min(name.size(), sizeof b.name);
    std::memcpy(b.name, name.data(), b.name_size);
    s.in_data = ends_in_line_feed;
    return;
  }
  if (size == head.size()) record_near_miss(s, head, ends_in_line_feed);
}

// Keeps the bytes of a line that goes on past a read.
void add_to_line(line_scanner& s, const char* p, std::size_t n) {
  if (s.line_size < line_scanner::head_capacity) {
    std::size_t room = line_scanner::head_capacity - static_cast<std::size_t>(s.line_size);
    std::memcpy(s.head + s.line_size, p, std::min(n, room));
  }
  // The tail: the last tail_capacity bytes of the line so far.
  if (n >= line_scanner::tail_capacity) {
    std::memcpy(s.tail, p + n - line_scanner::tail_capacity, line_scanner::tail_capacity);
  } else {
    std::memmove(s.tail, s.tail + n, line_scanner::tail_capacity - n);
    std::memcpy(s.tail + line_scanner::tail_capacity - n, p, n);
  }
  s.line_size += n;
}

void gathered_line_ended(line_scanner& s, bool ends_in_line_feed) {
  std::size_t head_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(s.line_size, line_scanner::head_capacity));
  std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(s.line_size, line_scanner::tail_capacity));
  line_ended(s, {s.head, head_size}, {s.tail + line_scanner::tail_capacity - tail_size, tail_size},
             s.line_size, ends_in_line_feed);
}

}  // namespace

io_result line_scanner::read(char* buf, std::size_t n) {
  io_result got = raw->read(buf, n);
  if (got.code != io_code::ok) return got;
  if (got.bytes == 0) {
    // The last line, without a line feed.
    if (in_line && looking) gathered_line_ended(*this, false);
    in_line = false;
    return got;
  }
  const char* p = buf;
  const char* const end = buf + got.bytes;
  while (p < end) {
    if (!in_line) {
      line_offset = seen + static_cast<std::uint64_t>(p - buf);
      looking = worth_a_look(*p, in_data);
      line_size = 0;
    }
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) {
      // The line goes on in the next read.
      if (looking) add_to_line(*this, p, static_cast<std::size_t>(end - p));
      in_line = true;
      break;
    }
    if (looking) {
      if (!in_line) {
        // The whole line is here: no copy.
        std::string_view line(p, static_cast<std::size_t>(lf - p));
        line_ended(*this, line.substr(0, head_capacity),
                   line.substr(line.size() - std::min(line.size(), tail_capacity)), line.size(), true);
      } else {
        add_to_line(*this, p, static_cast<std::size_t>(lf - p));
        gathered_line_ended(*this, true);
      }
    }
    in_line = false;
    ++line_number;
    p = lf + 1;
  }
  seen += got.bytes;
  return got;
}

const copy_block* block_holding(const line_scanner& s, std::uint64_t offset) {
  // The blocks are in the order of the backup: the last that starts at or
  // before the offset, if it has not ended there.
  std::uint64_t first = s.block_count > line_scanner::copy_ring ? s.block_count - line_scanner::copy_ring : 0;
  std::uint64_t lo = first, hi = s.block_count;
  while (lo < hi) {
    std::uint64_t mid = lo + (hi - lo) / 2;
    if (s.blocks[mid % line_scanner::copy_ring].data_start <= offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == first) return nullptr;
  const copy_block& b = s.blocks[(lo - 1) % line_scanner::copy_ring];
  return offset < b.data_end ? &b : nullptr;
}
