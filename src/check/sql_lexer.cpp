#include "check/sql_lexer.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "check/byte_masks.h"
#include "check/line_openings.h"
#include "check/near_miss.h"
#include "pass/chunk.h"
#include "pass/current_dump.h"
#include "pass/dumped_marks.h"
#include "pass/rule_match.h"

namespace {

// The sizes of the chunks that may equal a trigger line or a line only a
// patch writes: a line's last chunk has one of them, or it is none.
constexpr std::uint64_t candidate_sizes = [] {
  std::uint64_t sizes = 0;
  for (std::size_t n = 0; n < fast_stop_line_by_size.size(); ++n)
    if (!fast_stop_line_by_size[n].empty()) sizes |= std::uint64_t{1} << n;
  return sizes;
}();

// Every such chunk begins with one of these bytes; a line that begins with
// neither and is no longer than a chunk is compared with nothing.
constexpr char candidate_bytes[] = {'C', 'R'};
constexpr bool begins_a_candidate(std::string_view line) {
  return line[0] == candidate_bytes[0] || line[0] == candidate_bytes[1];
}
static_assert([] {
  for (const patch_rule& rule : patch_rules)
    if (!begins_a_candidate(rule.trigger_line)) return false;
  for (std::string_view mark : patched_marks)
    if (!begins_a_candidate(mark)) return false;
  return true;
}(), "each compared line begins with a byte of candidate_bytes");

// The shortest line like a compared line, by opening (from 1).
constexpr std::array<std::size_t, line_opening_count + 1> opening_shortest = [] {
  std::array<std::size_t, line_opening_count + 1> t{};
  for (std::size_t i = 0; i < line_opening_count; ++i) t[i + 1] = line_openings[i].shortest;
  return t;
}();

// A near miss is never longer than this (without its line feed).
constexpr std::size_t near_miss_room = sizeof(scanned_near_miss{}.text);

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The strings of code lexed bit by bit in a block: where the lines inside
// them stand.
struct block_strings {
  std::uint64_t inside, openings;
  sql_state kind;
  std::uint64_t comments;  // the -- comments passed over
};

// One span being lexed, and the block of it being lexed: its line feeds
// tell the line of any byte in it.
struct lexing {
  sql_lexer& x;
  line_records& r;
  const lex_span s;
  std::size_t block_pos = 0;
  std::uint64_t block_feeds = 0;
  std::int64_t block_line = 0;  // the line of the block's first byte
  // Where code's strings are lexed bit by bit: the block's strings, and the
  // line feed at whose line a look is taken.
  const block_strings* strings = nullptr;
  unsigned strings_feed = 0;

  // The byte at i, or none past the backup's bytes at hand.
  unsigned char at(std::size_t i) const { return i < s.avail ? static_cast<unsigned char>(s.p[i]) : 0; }
  std::uint64_t offset(std::size_t i) const { return s.base + i; }
  // The line of the byte at i, in the block or just past it.
  std::int64_t line_at(std::size_t i) const {
    const std::size_t k = i - block_pos;
    std::uint64_t m = block_feeds & bits_below(k < 64 ? static_cast<unsigned>(k) : 64);
    // Bits counted in pairs, fours and bytes, then summed by a multiply:
    // no call where the processor is not known to count them itself.
    m -= (m >> 1) & 0x5555555555555555ull;
    m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return block_line + static_cast<std::int64_t>((m * 0x0101010101010101ull) >> 56);
  }
  // The byte k before i, where it is still known.
  unsigned char back(std::size_t i, std::size_t k) const {
    if (i >= s.from + k) return static_cast<unsigned char>(s.p[i - k]);
    std::size_t behind = s.from + k - i;
    constexpr std::size_t kept = sizeof x.before;
    return behind <= kept ? x.before[kept - behind] : 0;
  }
  // Whether the byte k before i belongs to the same run of code.
  bool in_code(std::size_t i, std::size_t k) const { return offset(i) >= k && offset(i) - k >= x.code_from; }
  // Whether it is a byte of a name there (a name or a keyword, which a
  // dollar quote or a string's prefix cannot follow).
  bool name_byte_back(std::size_t i, std::size_t k) const { return in_code(i, k) && is_name_byte(back(i, k)); }
};

sql_inside inside_of(sql_state state) {
  switch (state) {
    case sql_state::string:
    case sql_state::escape_string:
      return sql_inside::string;
    case sql_state::quoted_name:
      return sql_inside::quoted_name;
    case sql_state::dollar_body:
    case sql_state::dollar_end:
      return sql_inside::dollar_body;
    case sql_state::line_comment:
    case sql_state::block_comment:
      return sql_inside::comment;
    case sql_state::psql_command:
      return sql_inside::psql_command;
    case sql_state::table_data:
      return sql_inside::table_data;
    case sql_state::code:
    case sql_state::dollar_tag:
    case sql_state::rest_of_copy:
      break;
  }
  return sql_inside::nothing;
}

void enter(lexing& L, sql_state state, std::size_t i) {
  L.x.state = state;
  L.x.began_offset = L.offset(i);
  L.x.began_line = L.line_at(i);
}

void back_to_code(lexing& L, std::size_t i) {
  L.x.state = sql_state::code;
  L.x.code_from = L.offset(i);
}

// The chunk at `offset` is a trigger line or a line only a patch writes:
// where it stands, for the report.
void add_candidate(lexing& L, std::uint64_t offset, std::uint64_t line_start, std::int64_t line) {
  sql_lexer& x = L.x;
  line_records& r = L.r;
  if (const block_strings* strings = L.strings; strings != nullptr) {
    // Code lexed bit by bit: the state at the line feed.
    const unsigned k = L.strings_feed;
    if ((strings->inside >> k & 1) != 0) {
      x.state = strings->kind;
      if (const std::uint64_t opened = strings->openings & bits_below(k); opened != 0) {
        const unsigned o = 63 - static_cast<unsigned>(std::countl_zero(opened));
        x.began_offset = L.offset(L.block_pos + o);
        x.began_line = L.line_at(L.block_pos + o);
      }
    } else {
      x.state = sql_state::code;
      if (const std::uint64_t passed = strings->comments & bits_below(k); passed != 0)
        x.comment_at = L.offset(L.block_pos + 63 - static_cast<unsigned>(std::countl_zero(passed)));
    }
  }
  if (r.candidate_count == line_records::candidate_room) return;  // reads are cut so that it never is
  if (r.candidate_count > 0 && r.candidates[r.candidate_count - 1].offset == offset) return;
  line_context c;
  c.inside = inside_of(x.state);
  c.database = x.database;
  if (c.inside != sql_inside::nothing) {
    c.began_line = x.began_line;
    c.began_offset = x.began_offset;
    if (c.inside == sql_inside::table_data) c.block = r.block_count;
  } else if (x.comment_at >= line_start && x.comment_at != ~std::uint64_t{0}) {
    // A -- comment on this line, passed over without entering it: the
    // line ends in it.
    c.inside = sql_inside::comment;
    c.began_line = line;
    c.began_offset = x.comment_at;
  }
  r.candidates[r.candidate_count++] = {offset, line_start, c};
}

// The words of a COPY header or of \copy.
void end_word(sql_lexer& x) {
  if (x.word_size == 0) return;
  next_copy_word(x.copy, {x.word, x.word_size < sizeof x.word ? x.word_size : sizeof x.word}, x.word_size);
  x.word_size = 0;
  // Once it reads FROM STDIN, only the statement's end matters.
  if (x.copy.from_stdin) x.reading_words = false;
}

void word_byte(sql_lexer& x, unsigned char c) {
  if (is_name_byte(c)) {
    if (x.word_size < sizeof x.word) x.word[x.word_size] = static_cast<char>(c);
    ++x.word_size;
    return;
  }
  end_word(x);
  if (!is_space(c) && c != '\n') copy_word_broken(x.copy);
}

void start_copy(lexing& L, std::size_t i, const char* p, std::size_t n) {
  sql_lexer& x = L.x;
  x.copy = {};
  x.word_size = 0;
  x.reading_words = true;
  x.copy_line = L.line_at(i);
  std::string_view name = copied_table(p, n);
  x.copy_name_size = name.size() < sizeof x.copy_name ? name.size() : sizeof x.copy_name;
  std::memcpy(x.copy_name, name.data(), x.copy_name_size);
}

// Where a statement may begin at i (after a ";", at a line's start, after
// a comment): its first word, where it is on this line.
void find_statement(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  const lex_span& s = L.s;
  while (i < s.avail && is_space(static_cast<unsigned char>(s.p[i]))) ++i;
  if (i >= s.avail) return;
  unsigned char c = static_cast<unsigned char>(s.p[i]);
  // A comment, a psql command or the line's end come before it.
  if (c == '\n' || c == '\\' || (c == '-' && L.at(i + 1) == '-') || (c == '/' && L.at(i + 1) == '*')) return;
  x.statement_start = false;
  x.statement = is_name_start(c) ? statement_of(s.p + i, s.avail - i) : statement_kind::other;
  if (x.statement == statement_kind::copy)
    start_copy(L, i, s.p + i, s.avail - i);
  else if (x.statement == statement_kind::set) {
    x.strings_setting = strings_setting(s.p + i, s.avail - i);
    x.encoding_setting = encoding_setting(s.p + i, s.avail - i);
  }
}

void end_statement(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  if (x.reading_words) end_word(x);
  // Table data follows COPY ... FROM STDIN from the next line on; what is
  // left of this line psql reads after it, and the lexer passes over.
  if (x.statement == statement_kind::copy && x.copy.from_stdin) enter(L, sql_state::rest_of_copy, i);
  // The settings are read only where a SET or RESET begins.
  if (x.statement == statement_kind::set) {
    if (x.strings_setting >= 0) x.standard_strings = x.strings_setting == 1;
    if (x.encoding_setting >= 0) x.encoding = static_cast<client_encoding>(x.encoding_setting);
    x.strings_setting = x.encoding_setting = -1;
  }
  x.statement = statement_kind::other;
  x.reading_words = false;
  x.statement_start = true;
  if (x.state == sql_state::code && L.at(i + 1) != '\n') find_statement(L, i + 1);
}

void begin_table_data(lexing& L, std::uint64_t offset) {
  sql_lexer& x = L.x;
  line_records& r = L.r;
  x.state = sql_state::table_data;
  x.began_offset = offset;
  x.began_line = x.copy_line;
  copy_block& b = r.blocks[r.block_count++ % line_records::block_room];
  b.copy_line = x.copy_line;
  b.name_size = x.copy_name_size;
  std::memcpy(b.name, x.copy_name, x.copy_name_size);
}

// The bytes that may make the quote after them open something else than a
// plain string: a letter (E, B, X, N) or the & of U&.
constexpr std::array<bool, 256> prefix_bytes = [] {
  std::array<bool, 256> b{};
  for (int c = 'a'; c <= 'z'; ++c) b[static_cast<std::size_t>(c)] = b[static_cast<std::size_t>(c - 'a' + 'A')] = true;
  b['&'] = true;
  return b;
}();

// The string a quote at i opens: E'...' takes backslash escapes, and so
// does a plain string where standard_conforming_strings is off; U&'...',
// B'...' and X'...' never do. A letter before the quote is a prefix only
// where it begins a word.
sql_state string_at(const lexing& L, std::size_t i) {
  const sql_lexer& x = L.x;
  auto lower = [](unsigned char c) { return static_cast<unsigned char>(c | 0x20); };
  unsigned char prefix = 0;
  bool unicode = false;
  if (L.in_code(i, 1)) {
    const unsigned char b1 = L.back(i, 1);
    if (b1 == '&' && L.in_code(i, 2) && lower(L.back(i, 2)) == 'u' && !L.name_byte_back(i, 3))
      unicode = true;
    else if (b1 != '&' && prefix_bytes[b1] && !L.name_byte_back(i, 2))
      prefix = lower(b1);
  }
  bool escapes = prefix == 'e' || (!x.standard_strings && !unicode && prefix != 'b' && prefix != 'x');
  return escapes ? sql_state::escape_string : sql_state::string;
}

// Whether the line at p (with its line feed) is a type statement as a
// current pg_dump writes it.
bool is_qualified_type_line(const char* p, std::uint64_t length) {
  std::size_t schema_size;
  return length <= qualified_head && may_start_type_line(p, static_cast<std::size_t>(length)) &&
         qualified_trigger({p, static_cast<std::size_t>(length)}, schema_size) >= 0;
}

// A near miss for nothing but the schema or quotes of its names.
bool qualified_form_only(const near_miss& m) {
  return m.mark < 0 && (m.reasons & ~unsigned{schema_qualified | quoted_name}) == 0;
}

// The shortest line only a patch writes, with its line feed.
constexpr std::size_t shortest_mark = [] {
  std::size_t n = ~std::size_t{0};
  for (std::string_view mark : patched_marks) n = mark.size() < n ? mark.size() : n;
  return n;
}();

// Whether a whole line (with its line feed) is one the pass stops at as a
// line only a patch writes, as pg_dump writes it: the pass's own test, as
// lines that merely begin so (other functions) are common.
inline bool is_dumped_mark_line(const char* text, std::uint64_t length) {
  return length >= shortest_mark && length <= dumped_mark_head && may_start_dumped_mark(text, length) &&
         dumped_mark({text, static_cast<std::size_t>(length)}) >= 0;
}

// The opening of a line in code (with its line feed) that may be a near
// miss of it, or 0. Most lines of an opening are unlike each of its lines
// (privileges on tables, other functions): they are none.
inline unsigned near_miss_opening(const char* text, std::uint64_t length) {
  const unsigned opening = opening_of(text, length);
  if (opening == 0 || length <= opening_shortest[opening] ||
      !may_be_like(text, length, line_openings[opening - 1].lines))
    return 0;
  return opening;
}

// A line whose last chunk may be compared, or that asked for a look at its
// end: the line feed at `lf` ends it, its first byte is at `start`, and it
// began in `kind`; `opening` is its opening where already known and the
// line may be like one of its lines (0 where it is like none), or
// unknown_opening. True where table data ended.
constexpr unsigned unknown_opening = ~0u;
[[gnu::noinline]] bool check_line(lexing& L, std::size_t lf, std::uint64_t start, unsigned kind,
                                  unsigned look, unsigned opening) {
  sql_lexer& x = L.x;
  const lex_span& s = L.s;
  const std::uint64_t next = L.offset(lf) + 1;
  const std::uint64_t length = next - start;
  const unsigned last = static_cast<unsigned>((length - 1) % chunk_limit) + 1;
  const std::int64_t line = L.line_at(lf);  // the line ended
  const bool whole = start >= s.base;
  const char* text = whole ? s.p + (start - s.base) : nullptr;
  // A line only a patch writes, as pg_dump writes it: the pass stops there.
  if (look != look_at_none && whole && is_dumped_mark_line(text, length)) add_candidate(L, start, start, line);
  if (x.qualified && whole && is_qualified_type_line(text, length)) add_candidate(L, start, start, line);
  // The chunk a patch compares is the line's last; it is always at hand.
  if ((candidate_sizes >> last & 1) != 0 && stops_fast_ways(s.p + (lf + 1 - last), last))
    add_candidate(L, next - last, start, line);
  if (look != look_at_line || !whole) return false;
  std::string_view content(text, length - 1);
  if (kind == line_in_data) {
    if (content != "\\." && content != "\\.\r") return false;
    back_to_code(L, lf + 1);
    x.statement_start = true;
    return true;
  }
  if (kind != line_in_code || content.size() > near_miss_room) return false;
  if (opening == unknown_opening) opening = near_miss_opening(text, length);
  if (opening != 0) {
    std::optional<near_miss> m = classify_line(content, true, line_openings[opening - 1].lines);
    if (m && !(x.qualified && qualified_form_only(*m) && is_qualified_type_line(text, length)))
      add_near_miss(L.r, *m, content, line, start);
  }
  return false;
}

// The shortest line that may be a near miss, by its first byte (a blank
// may begin any); with its line feed.
constexpr std::array<std::uint8_t, 256> shortest_near_miss = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = 255;
  for (const line_opening& o : line_openings) {
    const char first = folded(o.first[0]);
    for (unsigned char c : {static_cast<unsigned char>(first), static_cast<unsigned char>(first - 'a' + 'A'),
                            static_cast<unsigned char>(blank_bytes[0]), static_cast<unsigned char>(blank_bytes[1])})
      if (o.shortest + 1 < t[c]) t[c] = static_cast<std::uint8_t>(o.shortest + 1);
  }
  return t;
}();

// The shortest line (with its line feed) that a look may find anything in:
// a compared chunk, a near miss, a dumped mark; in table data, the line \.
constexpr unsigned shortest_looked = [] {
  std::size_t n = static_cast<std::size_t>(std::countr_zero(candidate_sizes));
  for (std::uint8_t shortest : shortest_near_miss) n = shortest < n ? shortest : n;
  return static_cast<unsigned>(shortest_mark < n ? shortest_mark : n);
}();
constexpr unsigned shortest_data_end = 3;
static_assert(shortest_looked >= 2, "a line of one byte asks for no look");

// The letters an opening's first word begins with.
constexpr auto opening_letter_bytes = [] {
  constexpr std::size_t n = [] {
    std::size_t k = 0;
    for (char c : opening_first_bytes) k += is_blank(c) ? 0 : 1;
    return k;
  }();
  std::array<char, n> t{};
  std::size_t k = 0;
  for (char c : opening_first_bytes)
    if (!is_blank(c)) t[k++] = c;
  return t;
}();

// Lines that begin with an R can be nothing looked at below the shortest
// compared line or near miss that begins so: pg_dump's privilege lines
// (REVOKE ... FROM PUBLIC;) are mostly shorter, and pass without a look.
// Only lines that begin with a C are marks or type lines.
constexpr std::array<char, 2> late_look_bytes = {'R', 'r'};
constexpr unsigned shortest_late_looked = [] {
  std::size_t n = 255;
  for (char c : late_look_bytes) {
    n = shortest_near_miss[static_cast<unsigned char>(c)] < n ? shortest_near_miss[static_cast<unsigned char>(c)] : n;
    for (std::size_t size = 0; size < fast_stop_line_by_size.size(); ++size)
      if (!fast_stop_line_by_size[size].empty() && fast_stop_line_by_size[size][0] == c && size < n) n = size;
  }
  return static_cast<unsigned>(n);
}();
static_assert([] {
  for (std::string_view mark : patched_marks)
    if (mark[0] != 'C') return false;
  for (std::string_view opening : dumped_mark_openings)
    if (opening[0] != 'C') return false;
  return type_opening[0] == 'C';
}(), "marks, dumped marks and type lines begin with a C");
static_assert(shortest_late_looked >= shortest_looked && shortest_late_looked <= 64);

// Whether the line that begins at `start` (of the backup) begins with such
// a byte; false where its first byte is no longer at hand.
inline bool is_late_look(const lexing& L, std::uint64_t start) {
  if (start < L.s.base) return false;
  const char c = L.s.p[start - L.s.base];
  return c == late_look_bytes[0] || c == late_look_bytes[1];
}

// Whether a line's last chunk of `size` bytes that begins with `first` may
// be a trigger line or a line only a patch writes.
inline bool may_be_candidate(unsigned size, char first) {
  return (candidate_sizes >> size & 1) != 0 && (first == candidate_bytes[0] || first == candidate_bytes[1]);
}

// Whether the line at `start`, at hand, is the end of a database's dump as
// a current pg_dump writes it: a line "--", then this one. The pass puts
// the operator classes before it with --schema-qualified, wherever it
// stands. (A "--" that ends a longer line is no line of its own to the
// pass: it looks for "--" only where a line begins.)
inline bool is_dump_end_line(const lexing& L, std::uint64_t start, std::uint64_t length) {
  const std::size_t i = static_cast<std::size_t>(start - L.s.base);
  static_assert(sizeof L.x.before > dump_end_first.size(), "the byte before the line -- is known");
  return length == dump_end_second.size() && std::memcmp(L.s.p + i, dump_end_second.data(), length) == 0 &&
         L.back(i, 1) == '\n' && L.back(i, 2) == '-' && L.back(i, 3) == '-' &&
         (start == dump_end_first.size() || L.back(i, 4) == '\n');
}

// A line ended at `lf`: a look where its last chunk may be compared, or
// where it may be what its first byte asked for a look at. True where table
// data ended.
inline bool line_ended(lexing& L, std::size_t lf, std::uint64_t start, unsigned kind, unsigned look) {
  const std::uint64_t length = L.offset(lf) + 1 - start;
  const unsigned last =
      length <= chunk_limit ? static_cast<unsigned>(length) : static_cast<unsigned>((length - 1) % chunk_limit) + 1;
  const char c = L.s.p[lf + 1 - last];
  bool worth = may_be_candidate(last, c);
  unsigned opening = unknown_opening;
  if (look == look_at_line && start >= L.s.base && !worth) {
    const char* text = L.s.p + (start - L.s.base);
    if (kind == line_in_data) {
      worth = length <= 4;
    } else if (kind == line_in_code && length >= shortest_near_miss[static_cast<unsigned char>(*text)]) {
      opening = near_miss_opening(text, length);
      worth = opening != 0;
    }
  }
  if (!worth && L.x.qualified && look != look_at_none && start >= L.s.base)
    worth = is_qualified_type_line(L.s.p + (start - L.s.base), length);
  if (!worth && look != look_at_none && start >= L.s.base)
    worth = is_dumped_mark_line(L.s.p + (start - L.s.base), length);
  // In code the end of a dump is the comment it is; elsewhere it is noted
  // at its "--" line, where the pass puts the operator classes.
  if (!worth && L.x.qualified && kind != line_in_code && look != look_at_none && start >= L.s.base &&
      is_dump_end_line(L, start, length)) {
    const std::uint64_t dashes = start - dump_end_first.size();
    add_candidate(L, dashes, dashes, L.line_at(lf) - 1);
  }
  return worth && check_line(L, lf, start, kind, look, opening);
}

// What a line's first byte asks for at its end, by what the line begins in
// (line_kinds): in code, a whole look where it may open like a compared
// line; in table data, where it may be the line \.; anywhere, a look at
// its last chunk where it begins like a compared line.
constexpr std::array<std::array<std::uint8_t, 256>, 3> first_byte_looks = [] {
  std::array<std::array<std::uint8_t, 256>, 3> t{};
  for (auto& kind : t)
    for (char c : candidate_bytes) kind[static_cast<unsigned char>(c)] = look_at_chunk;
  for (std::size_t c = 0; c < 256; ++c)
    if (opening_bytes[c]) t[line_in_code][c] = look_at_line;
  t[line_in_data]['\\'] = look_at_line;
  // The end of a dump that stands in a string, a body or table data.
  t[line_in_other][static_cast<unsigned char>(dump_end_second[0])] = look_at_chunk;
  t[line_in_data][static_cast<unsigned char>(dump_end_second[0])] = look_at_chunk;
  return t;
}();

// The bytes whose lines ask for a look, by what the line begins in, one by
// one: the lexer finds them in a block 64 at a time.
template <std::uint8_t kind>
constexpr auto look_bytes = [] {
  constexpr std::size_t n = [] {
    std::size_t k = 0;
    for (std::uint8_t look : first_byte_looks[kind]) k += look != look_at_none ? 1 : 0;
    return k;
  }();
  std::array<char, n> t{};
  std::size_t k = 0;
  for (std::size_t c = 0; c < 256; ++c)
    if (first_byte_looks[kind][c] != look_at_none) t[k++] = static_cast<char>(c);
  return t;
}();
static_assert(look_bytes<line_in_code>.size() <= 8, "few bytes ask for a look in code");

// Whether the three letters at p begin COPY, SET or RESET, in any case.
inline bool may_begin_statement(const char* p) {
  const unsigned a = static_cast<unsigned char>(p[0]) | 0x20, b = static_cast<unsigned char>(p[1]) | 0x20,
                 c = static_cast<unsigned char>(p[2]) | 0x20;
  return (a == 'c' && b == 'o' && c == 'p') || (a == 's' && b == 'e' && c == 't') ||
         (a == 'r' && b == 'e' && c == 's');
}

// What a line's first byte tells of a statement that may begin there: none
// yet (an empty line, a comment, a psql command), a look at its first word
// (a blank, or the first letter of COPY, SET or RESET), or one that is
// none of those.
enum class statement_opening : std::uint8_t { other, look, not_yet };
constexpr std::array<statement_opening, 256> statement_openings = [] {
  std::array<statement_opening, 256> t{};
  for (char c : std::string_view(" \t\r\f\vcCsSrR")) t[static_cast<unsigned char>(c)] = statement_opening::look;
  for (char c : std::string_view("\n-/\\")) t[static_cast<unsigned char>(c)] = statement_opening::not_yet;
  return t;
}();

// A statement may begin at i, where a line begins: its first word, unless
// it is none that matters.
inline void statement_at_line_start(lexing& L, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(L.s.p[i]);
  switch (statement_openings[c]) {
    case statement_opening::other:
      L.x.statement_start = false;
      break;
    case statement_opening::look:
      if (is_space(c) || (L.s.avail - i >= 3 && may_begin_statement(L.s.p + i)))
        find_statement(L, i);
      else
        L.x.statement_start = false;
      break;
    case statement_opening::not_yet:
      // A - or / that opens no comment begins a statement of code.
      if ((c == '-' && L.at(i + 1) != '-') || (c == '/' && L.at(i + 1) != '*')) L.x.statement_start = false;
      break;
  }
}

// The start of the line under way at i, the first byte of a block or of a
// span: what it begins in, whether it asks for a look, and the statement
// that may begin there.
void line_started(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  const char* p = L.s.p + i;
  const unsigned char c = static_cast<unsigned char>(*p);
  x.line_kind = x.state == sql_state::code         ? line_in_code
                : x.state == sql_state::table_data ? line_in_data
                                                   : line_in_other;
  x.line_look = first_byte_looks[x.line_kind][c];
  if (x.line_kind == line_in_code && x.statement_start) statement_at_line_start(L, i);
}

// The line feed at `lf` ends a state that a line feed ends.
void line_feed_ends(lexing& L, std::size_t lf) {
  sql_lexer& x = L.x;
  if (x.state == sql_state::psql_command) {
    if (x.reading_words) end_word(x);
    if (x.statement == statement_kind::psql_connect || x.statement == statement_kind::psql_reconnect) {
      if (x.statement == statement_kind::psql_connect) ++x.database;
      x.standard_strings = true;  // a new session
    }
    const bool copy = x.statement == statement_kind::psql_copy && x.copy.from_stdin;
    x.statement = statement_kind::other;
    x.reading_words = false;
    back_to_code(L, lf + 1);
    if (copy) begin_table_data(L, L.offset(lf) + 1);
  } else if (x.state == sql_state::rest_of_copy) {
    begin_table_data(L, L.offset(lf) + 1);
  } else {
    back_to_code(L, lf + 1);
  }
}

// The line feed at `lf` ends a state that a line feed ends, and the line
// under way; the next line is started where a byte of it is at hand.
void line_and_state_end(lexing& L, std::size_t lf, bool next_at_hand) {
  sql_lexer& x = L.x;
  line_ended(L, lf, x.line_start, x.line_kind, x.line_look);
  line_feed_ends(L, lf);
  x.line_start = L.offset(lf + 1);
  if (next_at_hand) line_started(L, lf + 1);
}

// The bytes of a dollar quote's tag past those kept, as FNV-1a hashes them.
constexpr std::uint64_t tag_hash_start = 0xcbf29ce484222325ull;
constexpr std::uint64_t tag_hash(std::uint64_t h, unsigned char c) { return (h ^ c) * 0x100000001b3ull; }

// A byte of code that matters at i.
std::size_t code_byte(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  const unsigned char c = static_cast<unsigned char>(L.s.p[i]);
  switch (c) {
    case '\'':
    case '"':
      if (x.reading_words) {
        end_word(x);
        copy_word_broken(x.copy);
      }
      enter(L, c == '"' ? sql_state::quoted_name : string_at(L, i), i);
      return i + 1;
    case '$':
      if (L.name_byte_back(i, 1)) break;
      if (x.reading_words) end_word(x);
      enter(L, sql_state::dollar_tag, i);
      x.tag_size = 0;
      x.tag_rest_hash = tag_hash_start;
      return i + 1;
    case '-':
      if (L.at(i + 1) != '-') break;
      if (x.reading_words) end_word(x);
      enter(L, sql_state::line_comment, i);
      return i + 2;
    case '/':
      if (L.at(i + 1) != '*') break;
      if (x.reading_words) end_word(x);
      enter(L, sql_state::block_comment, i);
      x.comment_depth = 1;
      return i + 2;
    case '\\':
      if (x.reading_words) end_word(x);
      enter(L, sql_state::psql_command, i);
      x.statement = psql_command_of(L.s.p + i + 1, L.s.avail - (i + 1));
      x.reading_words = x.statement == statement_kind::psql_copy;
      if (x.reading_words) start_copy(L, i, L.s.p + i + 1, L.s.avail - (i + 1));
      return i + 1;
    case ';':
      end_statement(L, i);
      return i + 1;
    default:
      break;
  }
  if (x.reading_words) word_byte(x, c);
  return i + 1;
}

// A byte of a dollar quote's tag, or the $ that ends it.
std::size_t tag_byte(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  const unsigned char c = static_cast<unsigned char>(L.s.p[i]);
  if (c == '$') {
    x.state = sql_state::dollar_body;
    return i + 1;
  }
  if (is_name_start(c) || (x.tag_size > 0 && c >= '0' && c <= '9')) {
    if (x.tag_size < sql_lexer::tag_kept)
      x.tag[x.tag_size] = static_cast<char>(c);
    else
      x.tag_rest_hash = tag_hash(x.tag_rest_hash, c);
    ++x.tag_size;
    return i + 1;
  }
  // No dollar quote: what came since the $ was code, and so is this byte.
  x.state = sql_state::code;
  return i;
}

// A byte after a $ inside a body: the tag, then the $ that closes it.
std::size_t tag_end_byte(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  const unsigned char c = static_cast<unsigned char>(L.s.p[i]);
  if (x.tag_matched < x.tag_size) {
    // Past the bytes kept of a very long tag, its bytes are told by their
    // hash at the closing $.
    bool same = x.tag_matched < sql_lexer::tag_kept ? c == static_cast<unsigned char>(x.tag[x.tag_matched])
                                                    : is_name_byte(c) && c != '$';
    if (same) {
      if (x.tag_matched >= sql_lexer::tag_kept) x.matched_rest_hash = tag_hash(x.matched_rest_hash, c);
      ++x.tag_matched;
      return i + 1;
    }
  } else if (c == '$' && x.matched_rest_hash == x.tag_rest_hash) {
    back_to_code(L, i + 1);
    return i + 1;
  }
  x.state = sql_state::dollar_body;
  return i;
}

// A byte that matters at i, in a state where bytes are looked at one by
// one or where a closing byte is sought. Never a line feed: the loop takes
// those.
std::size_t event(lexing& L, std::size_t i) {
  sql_lexer& x = L.x;
  const unsigned char c = static_cast<unsigned char>(L.s.p[i]);
  switch (x.state) {
    case sql_state::code:
      return code_byte(L, i);
    case sql_state::string:
    case sql_state::quoted_name:
      if (L.at(i + 1) == c) return i + 2;  // '' or "" stands for one
      back_to_code(L, i + 1);
      return i + 1;
    case sql_state::escape_string:
      // A character of several bytes whole, as psql reads it: a backslash
      // among them escapes nothing. psql reads line by line, so none runs
      // past a line feed.
      if (c >= 0x80 && x.encoding != client_encoding::safe) {
        const std::size_t size = character_size(x.encoding, reinterpret_cast<const unsigned char*>(L.s.p + i),
                                                 L.s.avail - i);
        std::size_t k = 1;
        while (k < size && L.at(i + k) != '\n') ++k;
        return i + k;
      }
      // An escaped line feed is left to the loop, which counts lines.
      if (c == '\\') return L.at(i + 1) == '\n' ? i + 1 : i + 2;
      if (L.at(i + 1) == '\'') return i + 2;
      back_to_code(L, i + 1);
      return i + 1;
    case sql_state::dollar_tag:
      return tag_byte(L, i);
    case sql_state::dollar_body:
      // The tag at once where it is at hand and short (what is passed
      // stays within the next block); else byte by byte.
      if (x.tag_size <= 62 && x.tag_size < sql_lexer::tag_kept && i + x.tag_size + 2 <= L.s.avail) {
        if (std::memcmp(L.s.p + i + 1, x.tag, x.tag_size) != 0 || L.s.p[i + 1 + x.tag_size] != '$') return i + 1;
        back_to_code(L, i + x.tag_size + 2);
        return i + x.tag_size + 2;
      }
      x.state = sql_state::dollar_end;
      x.tag_matched = 0;
      x.matched_rest_hash = tag_hash_start;
      return i + 1;
    case sql_state::dollar_end:
      return tag_end_byte(L, i);
    case sql_state::block_comment:
      if (c == '/') {
        ++x.comment_depth;
      } else if (--x.comment_depth == 0) {
        back_to_code(L, i + 2);
        if (x.statement_start) find_statement(L, i + 2);
      }
      return i + 2;
    case sql_state::psql_command:
      word_byte(x, c);
      return i + 1;
    case sql_state::line_comment:
    case sql_state::table_data:
    case sql_state::rest_of_copy:
      break;
  }
  return i + 1;
}

// The bytes that a backslash escapes, in a mask of backslashes: the byte
// after each run of odd length. A run of even length escapes only
// backslashes. `first_escaped`: the run before the block escapes its first
// byte; `escapes_next`: the last run escapes the byte after the block.
inline std::uint64_t escaped_bytes(std::uint64_t backslashes, bool first_escaped, bool& escapes_next) {
  const std::uint64_t first = first_escaped ? 1 : 0;
  backslashes &= ~first;  // an escaped backslash escapes nothing
  const std::uint64_t starts = backslashes & ~(backslashes << 1);
  constexpr std::uint64_t even = 0x5555555555555555ull;
  // Adding a run's first bit carries through the run to the byte after
  // it; the run is odd where that byte and the first differ in parity.
  const std::uint64_t after_even = (backslashes + (starts & even)) & ~backslashes;
  const std::uint64_t after_odd = (backslashes + (starts & ~even)) & ~backslashes;
  // A run that reaches the block's end carries out of it.
  escapes_next = (backslashes >> 63 & 1) != 0 && ((63 - std::countl_zero(starts)) & 1) != 0;
  return first | (after_even & ~even) | (after_odd & even);
}

// What one pass over a block's bytes found: where to go on, and whether a
// byte of code there matters.
struct step {
  unsigned at;
  bool event;
};

// The loop over the blocks, once for each form of the masks.
#if defined(SQLMEND_MASKS_X86)
namespace sse2_loop {
using block_bytes = sse2_bytes;
#include "check/lexer_loop.h"
}  // namespace sse2_loop
#if defined(SQLMEND_MASKS_AVX2)
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,lzcnt,pclmul")
namespace avx2_loop {
using block_bytes = avx2_bytes;
#include "check/lexer_loop.h"
}  // namespace avx2_loop
#pragma GCC pop_options
bool avx2_usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul");
}
const bool with_avx2 = avx2_usable();
#endif
#else
namespace portable_loop {
using block_bytes = portable_bytes;
#include "check/lexer_loop.h"
}  // namespace portable_loop
#endif

}  // namespace

std::size_t lex(sql_lexer& x, line_records& r, const lex_span& s) {
  lexing L{x, r, s};
#if defined(SQLMEND_MASKS_AVX2)
  const std::size_t reached = with_avx2 ? avx2_loop::lex_blocks(L) : sse2_loop::lex_blocks(L);
#elif defined(SQLMEND_MASKS_X86)
  const std::size_t reached = sse2_loop::lex_blocks(L);
#else
  const std::size_t reached = portable_loop::lex_blocks(L);
#endif
  // The last bytes lexed, for what follows them.
  const std::size_t lexed = reached - s.from;
  constexpr std::size_t n = sizeof x.before;
  unsigned char kept[n];
  for (std::size_t k = 0; k < n; ++k)
    kept[k] = k + lexed < n ? x.before[k + lexed] : static_cast<unsigned char>(s.p[reached - n + k]);
  std::memcpy(x.before, kept, n);
  return reached;
}

void lex_end(sql_lexer& x, line_records& r, const char* last_line, std::size_t last_line_size) {
  if (last_line != nullptr && last_line_size > 0 && last_line_size <= near_miss_room && x.line_look &&
      x.line_kind == line_in_code) {
    const unsigned opening = opening_of(last_line, last_line_size);
    std::string_view text(last_line, last_line_size);
    if (opening != 0)
      if (std::optional<near_miss> m = classify_line(text, false, line_openings[opening - 1].lines))
        add_near_miss(r, *m, text, x.line, x.line_start);
  }
  r.ended = true;
  switch (x.state) {
    case sql_state::string:
    case sql_state::escape_string:
    case sql_state::quoted_name:
    case sql_state::dollar_body:
    case sql_state::dollar_end:
    case sql_state::block_comment:
      r.unclosed = {inside_of(x.state), x.began_line, x.began_offset, 0, x.database};
      break;
    default:
      break;
  }
}
