#include "check/line_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__) && !defined(SQLMEND_PORTABLE_SCAN)
#include <emmintrin.h>
#define SQLMEND_LINES_SSE2 1
#endif

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view copy_opening = "COPY ";

// The words a near miss opens with, in any case and spacing: CREATE TYPE,
// CREATE FUNCTION, CREATE OPERATOR, REVOKE. Told from the first of the n
// bytes at p, whatever follows; true where they are too few to tell.
struct opening_reader {
  const char* p;
  std::size_t n;
  std::size_t at = 0;

  void skip_blanks() {
    while (at < n && is_blank(p[at])) ++at;
  }
  // 1: the word (in lower case) stands here, 0: it does not, -1: too few bytes.
  int word(std::string_view w) const {
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (at + k == n) return -1;
      if ((p[at + k] | 0x20) != w[k]) return 0;
    }
    if (at + w.size() == n) return -1;
    char after = p[at + w.size()];
    return is_blank(after) || after == '(' ? 1 : 0;
  }
};

bool may_open_near_miss(const char* p, std::size_t n) {
  opening_reader r{p, n};
  r.skip_blanks();
  if (r.at == n) return true;
  if ((p[r.at] | 0x20) == 'r') return r.word("revoke") != 0;
  int create = r.word("create");
  if (create <= 0) return create < 0;
  r.at += 6;
  r.skip_blanks();
  if (r.at == n) return true;
  switch (p[r.at] | 0x20) {
    case 't':
      return r.word("type") != 0;
    case 'f':
      return r.word("function") != 0;
    case 'o':
      return r.word("operator") != 0;
    default:
      return false;
  }
}

// The first byte of a line worth a look: outside table data, the first
// letter of CREATE, REVOKE or COPY in either case, or a blank; inside, the
// backslash of its last line.
inline bool may_be_worth_a_look(char c, bool in_data) {
  if (in_data) return c == '\\';
  return c == 'C' || c == 'c' || c == 'R' || c == 'r' || is_blank(c);
}

// Whether the line that begins at p is worth a look: a COPY line, the end
// of table data, or a line the near-miss rules may take. Most lines are told
// apart by their first bytes; where the bytes at hand (up to end) are too few
// to tell, it is.
inline bool worth_a_look(const char* p, const char* end, bool in_data) {
  if (!may_be_worth_a_look(*p, in_data)) return false;
  std::size_t n = static_cast<std::size_t>(end - p);
  if (in_data) return n < 2 || p[1] == '.';
  if (n < copy_opening.size()) return true;
  // The second letter of CREATE, COPY and REVOKE.
  if (!is_blank(*p) && (p[1] | 0x20) != ((*p | 0x20) == 'c' ? 'r' : 'e') && p[1] != 'O') return false;
  if (std::memcmp(p, copy_opening.data(), copy_opening.size()) == 0) return true;
  // Lines as pg_dump writes them, CREATE TABLE and the like, told apart by
  // two letters.
  constexpr std::string_view create = "CREATE ";
  if (n > create.size() + 1 && std::memcmp(p, create.data(), create.size()) == 0) {
    char first = static_cast<char>(p[create.size()] | 0x20),
         second = static_cast<char>(p[create.size() + 1] | 0x20);
    if (first == 't' || first == 'f' || first == 'o') {
      if (second != (first == 't' ? 'y' : first == 'f' ? 'u' : 'p')) return false;
    } else if (!is_blank(p[create.size()])) {
      return false;
    }
  }
  return may_open_near_miss(p, n);
}

// The first line start after `from` worth a look, where `from` lies in a
// line that is not; `end` if there is none. Counts the line feeds passed.
const char* next_line_worth_a_look(const char* from, const char* end, bool in_data,
                                   std::int64_t& line_feeds) {
  const char* q = from;
#if defined(SQLMEND_LINES_SSE2)
  // Sixteen bytes at a time: the line feeds, and the lines after them worth
  // a look by their first bytes: a blank, COPY, REVOKE, or CREATE and a blank
  // before a blank or TYPE, FUNCTION or OPERATOR (told by two letters), in
  // either case; in table data, the line "\.". Letters are compared with
  // their case bit set. What passes is looked at again by worth_a_look().
  const __m128i lf = _mm_set1_epi8('\n'), case_bit = _mm_set1_epi8(0x20);
  auto is = [](__m128i v, char ch) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(ch)); };
  auto is_blank_lane = [&](__m128i v) { return _mm_or_si128(is(v, ' '), is(v, '\t')); };
  // The line feeds are counted in byte lanes, added up before a lane can
  // overflow and at the end.
  __m128i counted = _mm_setzero_si128();
  int rounds = 0;
  auto add_up = [&] {
    __m128i sums = _mm_sad_epu8(counted, _mm_setzero_si128());
    line_feeds += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    counted = _mm_setzero_si128();
    rounds = 0;
  };
  // The bytes of the lines that start after this block's line feeds, up to
  // their ninth.
  constexpr std::ptrdiff_t reach = 16 + 9;
  while (end - q >= reach) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i is_lf = _mm_cmpeq_epi8(here, lf);
    auto feeds = static_cast<unsigned>(_mm_movemask_epi8(is_lf));
    if (feeds == 0) {
      // Long lines: on to the next sixteen bytes at once.
      q += 16;
      continue;
    }
    // Byte n of each line that starts after a byte of this block.
    auto byte = [&](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1 + n)); };
    __m128i first = byte(0), second = byte(1);
    __m128i look;
    if (in_data) {
      look = _mm_and_si128(is(first, '\\'), is(second, '.'));
    } else {
      __m128i first_folded = _mm_or_si128(first, case_bit), second_folded = _mm_or_si128(second, case_bit);
      __m128i word_folded = _mm_or_si128(byte(7), case_bit), word_second = _mm_or_si128(byte(8), case_bit);
      __m128i known_word =
          _mm_or_si128(_mm_or_si128(_mm_and_si128(is(word_folded, 't'), is(word_second, 'y')),
                                    _mm_and_si128(is(word_folded, 'f'), is(word_second, 'u'))),
                       _mm_and_si128(is(word_folded, 'o'), is(word_second, 'p')));
      __m128i create = _mm_and_si128(
          _mm_and_si128(is(first_folded, 'c'), is(second_folded, 'r')),
          _mm_and_si128(is_blank_lane(byte(6)), _mm_or_si128(known_word, is_blank_lane(byte(7)))));
      __m128i copy = _mm_and_si128(is(first, 'C'), is(second, 'O'));
      __m128i revoke = _mm_and_si128(is(first_folded, 'r'), is(second_folded, 'e'));
      look = _mm_or_si128(_mm_or_si128(is_blank_lane(first), copy), _mm_or_si128(revoke, create));
    }
    for (unsigned hits = feeds & static_cast<unsigned>(_mm_movemask_epi8(look)); hits != 0;
         hits &= hits - 1) {
      int k = std::countr_zero(hits);
      if (!worth_a_look(q + k + 1, end, in_data)) continue;
      add_up();
      // The line feeds up to the one found, one by one: lines worth a look are few.
      for (unsigned before = feeds & ((2u << k) - 1); before != 0; before &= before - 1) ++line_feeds;
      return q + k + 1;
    }
    counted = _mm_sub_epi8(counted, is_lf);
    if (++rounds == 255) add_up();
    q += 16;
  }
  add_up();
#endif
  for (;;) {
    const char* lf_at = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
    if (lf_at == nullptr) return end;
    ++line_feeds;
    q = lf_at + 1;
    if (q == end || worth_a_look(q, end, in_data)) return q;
  }
}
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
  if (line.size() > sizeof s.near_misses[0].text || !may_open_near_miss(line.data(), line.size())) return;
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
    if (in_line && !looking) {
      // The rest of a line not worth a look, and the lines after it alike.
      p = next_line_worth_a_look(p, end, in_data, line_number);
      if (p == end) {
        in_line = end[-1] != '\n';
        break;
      }
      in_line = false;
    }
    if (!in_line) {
      line_offset = seen + static_cast<std::uint64_t>(p - buf);
      line_size = 0;
      looking = worth_a_look(p, end, in_data);
      if (!looking) {
        in_line = true;
        continue;
      }
    }
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) {
      // The line goes on in the next read.
      add_to_line(*this, p, static_cast<std::size_t>(end - p));
      in_line = true;
      break;
    }
    if (!in_line) {
      // The whole line is here: no copy.
      std::string_view line(p, static_cast<std::size_t>(lf - p));
      line_ended(*this, line.substr(0, head_capacity),
                 line.substr(line.size() - std::min(line.size(), tail_capacity)), line.size(), true);
    } else {
      add_to_line(*this, p, static_cast<std::size_t>(lf - p));
      gathered_line_ended(*this, true);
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
