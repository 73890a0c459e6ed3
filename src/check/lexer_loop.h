// The lexer's loop over the bytes, 64 at a time, for one form of the
// masks (byte_masks.h). sql_lexer.cpp compiles it once for each form, each
// time in a namespace of its own that names the form `block_bytes` and
// holds the lexer's handlers; hence no include guard.

// The bits below n, for n up to 64, the fastest way the form has.
inline std::uint64_t below(unsigned n) { return block_bytes::low(n); }

// The bytes of a block whose lines ask for a look where they begin in
// `kind`.
template <std::uint8_t kind>
[[gnu::always_inline]] inline std::uint64_t looks_of(const block_bytes& b) {
  return b.eq_any(look_bytes<kind>);
}

// The bytes of a block that begin the first word of a line's opening.
[[gnu::always_inline]] inline std::uint64_t opening_letters(const block_bytes& b) {
  return b.eq_any(opening_letter_bytes);
}

// A block and its masks, each made when first asked for.
struct block {
  const char* p;  // 65 readable bytes: the block and the byte after it
  block_bytes bytes;
  std::uint64_t valid;  // the bits of the bytes to lex
  std::uint64_t feeds;  // line feeds among them
  unsigned made = 0;
  std::uint64_t code_mask = 0, quote_mask = 0, backslash_mask = 0, other_mask = 0;
  sql_state other_for = sql_state::code;  // the state the other mask is for
  char other_tag = 0;                     // and the first byte after a body's $

  block(const char* at, std::uint64_t v) : p(at), bytes(at), valid(v), feeds(bytes.eq('\n') & v) {}

  std::uint64_t code() {
    if ((made & 1) == 0) code_mask = bytes.code(), made |= 1;
    return code_mask;
  }
  std::uint64_t quotes() {
    if ((made & 2) == 0) quote_mask = bytes.eq('\''), made |= 2;
    return quote_mask;
  }
  std::uint64_t backslashes() {
    if ((made & 4) == 0) backslash_mask = bytes.eq('\\'), made |= 4;
    return backslash_mask;
  }
  // What matters in a state that is no string among code, nor ended by a
  // line feed: its closing bytes, or every byte where it is read byte by
  // byte.
  std::uint64_t events(const sql_lexer& x) {
    switch (x.state) {
      case sql_state::string:
        return quotes();
      case sql_state::escape_string:
        // In an encoding whose characters may hold a backslash, each
        // character of several bytes too.
        return quotes() | backslashes() | (x.encoding != client_encoding::safe ? bytes.high() : 0);
      case sql_state::code:
        return ~feeds;  // a COPY header, word by word
      case sql_state::dollar_tag:
      case sql_state::dollar_end:
        return ~std::uint64_t{0};
      case sql_state::table_data:
        return 0;
      default:
        break;
    }
    const char tag = x.tag_size == 0 ? '$' : x.tag[0];
    if ((made & 128) == 0 || other_for != x.state || (x.state == sql_state::dollar_body && other_tag != tag)) {
      other_for = x.state;
      other_tag = tag;
      made |= 128;
      // A body closes only where its tag follows a $ (a $ follows it for
      // an empty tag).
      other_mask = x.state == sql_state::quoted_name ? bytes.eq('"')
                   : x.state == sql_state::dollar_body
                       ? pair('$', tag)
                       : pair('/', '*') | pair('*', '/');  // a block comment
    }
    return other_mask;
  }
  // Where byte `first` is followed by byte `second`.
  std::uint64_t pair(char first, char second) const {
    std::uint64_t next = bytes.eq(second) >> 1 | static_cast<std::uint64_t>(p[64] == second) << 63;
    return bytes.eq(first) & next;
  }
};

// Whether nothing in the block at p matters in the lexer's state: no byte
// that ends it or begins something in it, no line feed.
inline bool quiet(const sql_lexer& x, const char* p) {
  const block_bytes b(p);
  switch (x.state) {
    case sql_state::code:
      return !x.reading_words && !b.any_in_code();
    case sql_state::string:
      return !b.any('\'', '\n');
    case sql_state::escape_string:
      return !b.any('\'', '\n') && b.eq('\\') == 0 && (x.encoding == client_encoding::safe || b.high() == 0);
    case sql_state::quoted_name:
      return !b.any('"', '\n');
    case sql_state::dollar_body:
      return !b.any('$', '\n');  // a body's $ may close it
    case sql_state::block_comment:
      return !b.any('*', '/') && b.eq('\n') == 0;
    case sql_state::psql_command:
      return !x.reading_words && b.eq('\n') == 0;
    case sql_state::line_comment:
    case sql_state::table_data:
    case sql_state::rest_of_copy:
      return b.eq('\n') == 0;
    case sql_state::dollar_tag:
    case sql_state::dollar_end:
      break;
  }
  return false;
}

// Whether code and its strings are lexed bit by bit: strings of the kind
// that plain strings are, with no COPY header being read word by word, and
// no characters of several bytes in them that may hold a backslash.
inline bool bit_by_bit(const sql_lexer& x) {
  if (x.reading_words || (!x.standard_strings && x.encoding != client_encoding::safe)) return false;
  return x.state == sql_state::code ||
         x.state == (x.standard_strings ? sql_state::string : sql_state::escape_string);
}

// The line feed at bit k of the block at pos ends the line under way, and
// another begins after it, in code where bit k of `code` is set, in table
// data where that of `data` is. A look at the line where its first byte
// asked for one or it is longer than a chunk; a statement may begin at the
// next. False where the lexer's state changed after it (table data ended,
// a COPY header began).
[[gnu::always_inline]] inline bool line_feed(lexing& L, const char* p, std::uint64_t valid, std::size_t pos,
                                             unsigned k, std::uint64_t code, std::uint64_t data,
                                             const block_strings* strings) {
  sql_lexer& x = L.x;
  const std::uint64_t next = L.offset(pos + k) + 1;
  if (x.line_look != look_at_none || next - x.line_start > chunk_limit) {
    // Where the line stands, should a chunk of it be compared: told by the
    // strings of the block, where the lexer asks.
    L.strings = strings;
    L.strings_feed = k;
    const bool ended = line_ended(L, pos + k, x.line_start, x.line_kind, x.line_look);
    L.strings = nullptr;
    if (ended) {
      // Table data ended: the next line is code.
      x.line_start = next;
      if (k + 1 < 64 && (valid >> (k + 1) & 1) != 0) line_started(L, pos + k + 1);
      return false;
    }
  }
  // The next line: what it begins in, and what its first byte asks for;
  // where it begins in the next block, or past the bytes at hand, it is
  // looked at there.
  x.line_start = next;
  x.line_kind = (code >> k & 1) != 0 ? line_in_code : (data >> k & 1) != 0 ? line_in_data : line_in_other;
  x.line_look = look_at_none;
  if (k + 1 >= 64 || (valid >> (k + 1) & 1) == 0) return true;
  const unsigned char c = static_cast<unsigned char>(p[k + 1]);
  x.line_look = first_byte_looks[x.line_kind][c];
  if (x.line_kind == line_in_code && x.statement_start) {
    if (strings != nullptr) x.state = sql_state::code;
    statement_at_line_start(L, pos + k + 1);
    if (x.reading_words) return false;
  }
  return true;
}

// The bits after which a line feed of `feeds` lies within n bytes.
template <unsigned n>
[[gnu::always_inline]] inline std::uint64_t within(std::uint64_t feeds) {
  std::uint64_t near = feeds << 1;
  unsigned covered = 1;
  for (; covered * 2 <= n; covered *= 2) near |= near << covered;
  if (covered < n) near |= near << (n - covered);
  return near;
}

// The line feeds among `feeds`, the block's from some bit on, that end a
// line that asks for a look (line_feed()): the first where the line under
// way does; each other where its line's first byte asks for one and the
// line is long enough for a look to find anything (the carry of the first
// byte runs to the line feed that ends it); or where the line is longer
// than a chunk.
struct feeds_asking {
  std::uint64_t look;    // by their line's first byte
  std::uint64_t longer;  // their line is longer than a chunk, whose last chunk is then looked at first
};
[[gnu::always_inline]] inline feeds_asking feeds_that_ask(const lexing& L, const block_bytes& bytes,
                                                           std::uint64_t valid, std::size_t pos, std::uint64_t feeds,
                                                           std::uint64_t code, std::uint64_t data) {
  if (feeds == 0) return {0, 0};
  const sql_lexer& x = L.x;
  feeds_asking ask{0, 0};
  const std::uint64_t first = feeds & (~feeds + 1);
  const std::uint64_t length = L.offset(pos + static_cast<unsigned>(std::countr_zero(feeds))) + 1 - x.line_start;
  if (x.line_look != look_at_none && length >= (x.line_kind == line_in_data ? shortest_data_end : shortest_looked) &&
      !(length < shortest_late_looked && is_late_look(L, x.line_start)))
    ask.look = first;
  else if (length > chunk_limit)
    ask.longer = first;
  const std::uint64_t rest = feeds & (feeds - 1);
  if (rest == 0) return ask;
  const std::uint64_t starts = feeds << 1 & valid;
  const std::uint64_t in_code = starts & code << 1, in_data = starts & data << 1 & ~in_code;
  std::uint64_t looked = (in_code & looks_of<line_in_code>(bytes)) |
                         (starts & ~in_code & looks_of<line_in_other>(bytes));
  // An indented line may be like a compared line only where its first word
  // begins like one: its look is carried from that word's first byte. (One
  // whose blanks run past the block ends in a later one, where the line
  // under way asks for a look by its first byte.)
  if (looked != 0) {
    if (const std::uint64_t blanks = bytes.eq_any(blank_bytes), indented = looked & blanks; indented != 0) {
      const std::uint64_t words = (blanks + indented) & ~blanks;
      looked = (looked & ~indented) | (words & opening_letters(bytes));
    }
    const std::uint64_t late = looked & bytes.eq_any(late_look_bytes);
    if ((looked & ~late) != 0) ask.look |= (~feeds + (looked & ~late)) & rest & ~within<shortest_looked - 1>(feeds);
    if (late != 0) ask.look |= (~feeds + late) & rest & ~within<shortest_late_looked - 1>(feeds);
  }
  if (in_data != 0) ask.look |= (~feeds + (in_data & bytes.eq('\\'))) & rest & ~within<shortest_data_end - 1>(feeds);
  ask.longer |= rest & ~within<chunk_limit>(feeds);
  return ask;
}

// Line feeds in order, most passed with a few bit operations where
// feeds_that_ask() found nothing to look at: the line under way is set
// once, after the last passed, or before a line feed that needs
// line_feed(). `code` and `data`: as for line_feed().
struct line_walk {
  lexing& L;
  const char* p;
  std::uint64_t valid;
  std::size_t pos;
  std::uint64_t code, data;
  feeds_asking ask;
  bool start;       // the lexer's statement_start, as the lines passed leave it
  int passed = -1;  // the last line feed passed

  line_walk(lexing& l, const char* bytes, std::uint64_t v, std::size_t at, std::uint64_t c, std::uint64_t d,
            feeds_asking a)
      : L(l), p(bytes), valid(v), pos(at), code(c), data(d), ask(a), start(l.x.statement_start) {}

  // Whether the line feed at bit k passes: its line asks for no look (a
  // longer line's last chunk is no candidate), and no statement may begin
  // after it, or the next line's first byte tells at once that none that
  // matters does.
  bool passes(unsigned k) {
    if ((ask.look >> k & 1) != 0) return false;
    if ((ask.longer >> k & 1) != 0) {
      const std::uint64_t start_offset = passed >= 0 ? L.offset(pos + static_cast<unsigned>(passed)) + 1 : L.x.line_start;
      const std::uint64_t length = L.offset(pos + k) + 1 - start_offset;
      const unsigned last = static_cast<unsigned>((length - 1) % chunk_limit) + 1;
      if (may_be_candidate(last, L.s.p[pos + k + 1 - last])) return false;
    }
    if (start && (code >> k & 1) != 0 && k + 1 < 64 && (valid >> (k + 1) & 1) != 0) {
      const unsigned char c = static_cast<unsigned char>(p[k + 1]);
      const statement_opening o = statement_openings[c];
      // A letter that begins none of COPY, SET and RESET begins a statement
      // that does not matter.
      if (o == statement_opening::look) {
        if (is_space(c) || (L.s.avail - (pos + k + 1) >= 3 && may_begin_statement(p + k + 1))) return false;
        start = false;
      }
      if (o == statement_opening::other || (c == '-' && p[k + 2] != '-') || (c == '/' && p[k + 2] != '*'))
        start = false;
    }
    passed = static_cast<int>(k);
    return true;
  }
  void settle() {
    sql_lexer& x = L.x;
    if (passed >= 0) {
      const unsigned k = static_cast<unsigned>(passed);
      x.line_start = L.offset(pos + k) + 1;
      x.line_kind = (code >> k & 1) != 0 ? line_in_code : (data >> k & 1) != 0 ? line_in_data : line_in_other;
      x.line_look = k + 1 < 64 && (valid >> (k + 1) & 1) != 0
                        ? first_byte_looks[x.line_kind][static_cast<unsigned char>(p[k + 1])]
                        : std::uint8_t{look_at_none};
      passed = -1;
    }
    x.statement_start = start;
  }
  // The line feed at k, which does not pass.
  bool feed(unsigned k, const block_strings* strings) {
    settle();
    const bool same = line_feed(L, p, valid, pos, k, code, data, strings);
    start = L.x.statement_start;
    return same;
  }
};

// The lines that end in bits [from, to) of the block at pos (line_feed()).
// Returns `to`, or the bit after which the lexer's state changed.
[[gnu::always_inline]] inline unsigned lines(lexing& L, const char* p, const block_bytes& bytes, std::uint64_t valid,
                                             std::uint64_t all_feeds, std::size_t pos, unsigned from, unsigned to,
                                             std::uint64_t code, std::uint64_t data, const block_strings* strings) {
  const std::uint64_t feeds = all_feeds & below(to) & ~below(from);
  if (feeds == 0) return to;
  line_walk w(L, p, valid, pos, code, data, feeds_that_ask(L, bytes, valid, pos, feeds, code, data));
  for (std::uint64_t todo = feeds; todo != 0; todo &= todo - 1) {
    const unsigned k = static_cast<unsigned>(std::countr_zero(todo));
    if (!w.passes(k) && !w.feed(k, strings)) return k + 1;
  }
  w.settle();
  return to;
}

// The bytes of a block that may make the quote after them open a string
// of another kind than the plain strings of the setting (string_at()): an
// E where plain strings take no backslash escapes; where they do, a B, an X
// and the & of U&. The byte before the block counts as bit 0's.
[[gnu::always_inline]] inline std::uint64_t other_kind_prefixes(const lexing& L, const block_bytes& b,
                                                                std::size_t pos, bool standard) {
  const unsigned char before = L.back(pos, 1);
  if (standard) return b.eq_any(std::array{'E', 'e'}) << 1 | ((before | 0x20) == 'e' ? 1 : 0);
  const unsigned char folded = before | 0x20;
  return b.eq_any(std::array{'B', 'b', 'X', 'x', '&'}) << 1 |
         (folded == 'b' || folded == 'x' || before == '&' ? 1 : 0);
}

// What code and its strings ask of a block: its bytes (and the byte after
// them), the bits to lex, line feeds, quotes, the bytes of code that
// matter, backslashes.
struct code_masks {
  const char* p;
  std::uint64_t valid, feeds, quotes, specials, backslashes;
  const block_bytes* bytes;  // for the prefixes of strings, where asked
};

// Code and its strings from bit i of the block at pos: the strings by the
// parity of the quotes before each byte (a doubled quote leaves a string
// and enters it again at once), backslash escapes by the parity of their
// runs. Stops at the first byte of code that matters, at a string of
// another kind, or where a line changed what is looked for.
[[gnu::always_inline]] inline step code_and_strings(lexing& L, const code_masks& b, std::size_t pos, unsigned i) {
  sql_lexer& x = L.x;
  const std::uint64_t from = b.valid & ~below(i);
  const sql_state kind = x.standard_strings ? sql_state::string : sql_state::escape_string;
  std::uint64_t quotes = b.quotes & from;
  std::uint64_t escaped = 0;
  bool escapes_next = false;
  if (!x.standard_strings && (b.backslashes & from) != 0)
    escaped = escaped_bytes(b.backslashes & from, i == 0 && x.escape_next, escapes_next);
  else if (i == 0 && x.escape_next)
    escaped = 1;
  quotes &= ~escaped;
  x.escape_next = false;
  block_strings strings{0, 0, kind, 0};
  std::uint64_t closings = 0;
  if (quotes != 0 || x.state != sql_state::code) {
    strings.inside = block_bytes::prefix_xor(quotes);
    if (x.state != sql_state::code) strings.inside ^= ~below(i);
    closings = quotes & ~strings.inside;
    const std::uint64_t carried = i == 0 && x.closed_last ? 1 : 0;
    strings.openings = quotes & strings.inside & ~(closings << 1 | carried);
  }
  const std::uint64_t inside = strings.inside, openings = strings.openings;
  std::uint64_t specials = b.specials & from & ~inside;
  // The bytes of code that change nothing of the strings after them are
  // taken here, the rest by the loop; the lines in between, at once before
  // a byte that may change what they ask for.
  const bool standard = x.standard_strings;
  const client_encoding encoding = x.encoding;
  auto unchanged = [&] {
    return x.state == sql_state::code && !x.reading_words && x.standard_strings == standard && x.encoding == encoding;
  };
  unsigned done = i, lined = i;
  unsigned stop = 64;
  std::uint64_t prefixed = 0;
  bool prefixed_made = false;
  auto lines_to = [&](unsigned to) __attribute__((always_inline)) {
    stop = lines(L, b.p, *b.bytes, b.valid, b.feeds, pos, lined, to, ~inside, 0, &strings);
    lined = to;
    return stop == to;
  };
  for (;;) {
    unsigned first = specials != 0 ? static_cast<unsigned>(std::countr_zero(specials)) : 64;
    bool opening = false;
    // An opening quote after a prefix may open another kind of string.
    if (!prefixed_made && (openings & below(first) & ~below(done)) != 0) {
      prefixed = openings & other_kind_prefixes(L, *b.bytes, pos, x.standard_strings);
      prefixed_made = true;
    }
    for (std::uint64_t o = prefixed & below(first) & ~below(done); o != 0; o &= o - 1) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(o));
      if (string_at(L, pos + k) != kind) {
        first = k;
        opening = true;
        break;
      }
    }
    if (first == 64) break;
    const char c = b.p[first];
    const char after = b.p[first + 1];
    if (c == '-' && after == '-') {
      // A line comment without quotes that ends in this block: to its line
      // feed at once, which the lines take.
      const std::uint64_t feeds = b.feeds & ~below(first + 2);
      const unsigned k = feeds != 0 ? static_cast<unsigned>(std::countr_zero(feeds)) : 64;
      if (k < 64 && !opening && (quotes & ~below(first) & below(k)) == 0) {
        strings.comments |= std::uint64_t{1} << first;
        specials &= ~below(k);
        done = k;
        continue;
      }
    } else if (!opening && (c == '-' || (c == '/' && after != '*'))) {
      // A lone - or /: an operator.
      specials &= ~below(first + 1);
      done = first + 1;
      continue;
    }
    if (!lines_to(first)) {
      x.closed_last = false;
      return {stop, false};
    }
    x.state = sql_state::code;
    x.closed_last = false;
    if (opening || c != ';') return {first, true};
    if (x.statement == statement_kind::other && !x.reading_words) {
      // The end of an ordinary statement: the next may begin on this line.
      x.statement_start = true;
      if (after != '\n') find_statement(L, pos + first + 1);
      if (x.reading_words) return {first + 1, false};
    } else {
      end_statement(L, pos + first);
      if (!unchanged()) return {first + 1, false};
    }
    specials &= ~below(first + 1);
    done = first + 1;
  }
  if (!lines_to(64)) {
    x.closed_last = false;
    return {stop, false};
  }
  // The end of the block (or of the span): in a string, or in code.
  const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(b.valid));
  x.closed_last = (closings >> last & 1) != 0;
  // A string that the block ends in, or that may go on past a doubled
  // quote across its end, began at its last opening.
  if (((inside >> last & 1) != 0 || x.closed_last) && openings != 0) {
    const unsigned o = 63 - static_cast<unsigned>(std::countl_zero(openings));
    x.began_offset = L.offset(pos + o);
    x.began_line = L.line_at(pos + o);
  }
  if ((inside >> last & 1) == 0) {
    x.state = sql_state::code;
    return {64, false};
  }
  x.state = kind;
  x.escape_next = last == 63 ? escapes_next : (escaped >> (last + 1) & 1) != 0;
  return {64, false};
}

// The common block of code and its strings, from bit i: strings of the
// plain kind of the setting (with backslash escapes where it has them), no
// prefix before their quotes that makes another kind, and of the bytes of
// code only the ; of ordinary statements, -- comments and lone - and /. Its statements' ends
// and line feeds are taken in one pass, in order. Returns 64 where it took
// the block, the bit where the loop goes on where something changed on the
// way, or 65 where the block is none such (nothing taken).
[[gnu::always_inline]] inline unsigned common_block(lexing& L, const code_masks& m, const block_bytes& bytes,
                                                    std::size_t pos, unsigned i) {
  sql_lexer& x = L.x;
  if (x.reading_words || x.statement != statement_kind::other || x.escape_next) return 65;
  const std::uint64_t from = m.valid & ~below(i);
  // Where strings take backslash escapes, an escaped quote is none (a
  // backslash in code is a byte that matters: the block is none such).
  std::uint64_t escaped = 0;
  bool escapes_next = false;
  if ((m.backslashes & from) != 0) escaped = escaped_bytes(m.backslashes & from, false, escapes_next);
  const std::uint64_t quotes = m.quotes & from & ~escaped;
  const sql_state kind = x.standard_strings ? sql_state::string : sql_state::escape_string;
  block_strings strings{0, 0, kind, 0};
  std::uint64_t closings = 0;
  if (quotes != 0 || x.state != sql_state::code) {
    strings.inside = block_bytes::prefix_xor(quotes);
    if (x.state != sql_state::code) strings.inside ^= ~below(i);
    closings = quotes & ~strings.inside;
    const std::uint64_t carried = i == 0 && x.closed_last ? 1 : 0;
    strings.openings = quotes & strings.inside & ~(closings << 1 | carried);
  }
  std::uint64_t specials = m.specials & from & ~strings.inside;
  std::uint64_t semicolons = 0;
  if (specials != 0) {
    const std::uint64_t ends = bytes.eq(';');
    if (std::uint64_t rest = specials & ~ends; rest != 0) {
      const std::uint64_t dashes = bytes.eq('-'), slashes = bytes.eq('/');
      const std::uint64_t next_dash = dashes >> 1 | static_cast<std::uint64_t>(m.p[64] == '-') << 63;
      const std::uint64_t next_star = bytes.eq('*') >> 1 | static_cast<std::uint64_t>(m.p[64] == '*') << 63;
      if ((rest & slashes & next_star) != 0) return 65;
      // A -- comment without a quote: to its line feed, with all it holds,
      // or on past the block (pg_dump's comment lines are longer than one).
      for (std::uint64_t d = rest & dashes & next_dash; d != 0;) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(d));
        const std::uint64_t after = m.feeds & ~below(k);
        const std::uint64_t span = after != 0
                                       ? below(static_cast<unsigned>(std::countr_zero(after))) & ~below(k)
                                       : m.valid & ~below(k);
        if ((m.quotes & span) != 0) return 65;
        strings.comments |= std::uint64_t{1} << k;
        specials &= ~span;
        rest &= ~span;
        d &= ~span;
      }
      if ((rest & ~(dashes | slashes)) != 0) return 65;
    }
    semicolons = ends & specials;
  }
  // An opening quote after a prefix may open another kind of string: all
  // the block's openings at once (rows of '' '' hold many).
  if (strings.openings != 0 &&
      (strings.openings & other_kind_prefixes(L, bytes, pos, x.standard_strings)) != 0)
    return 65;
  // The lines, in order with the statements' ends (line_walk).
  const std::uint64_t feeds = m.feeds & from;
  const std::uint64_t code = ~strings.inside;
  line_walk w(L, m.p, m.valid, pos, code, 0, feeds_that_ask(L, bytes, m.valid, pos, feeds, code, 0));
  for (std::uint64_t todo = semicolons | feeds; todo != 0; todo &= todo - 1) {
    const unsigned k = static_cast<unsigned>(std::countr_zero(todo));
    if ((semicolons >> k & 1) != 0) {
      if (x.statement != statement_kind::other) {
        w.settle();
        x.state = sql_state::code;
        x.closed_last = false;
        return k;
      }
      w.start = true;
      if (m.p[k + 1] != '\n') {
        w.settle();
        find_statement(L, pos + k + 1);
        w.start = x.statement_start;
        if (x.statement != statement_kind::other) {
          x.state = sql_state::code;
          x.closed_last = false;
          return k + 1;
        }
      }
      continue;
    }
    if (!w.passes(k) && !w.feed(k, &strings)) {
      x.closed_last = false;
      return k + 1;
    }
  }
  w.settle();
  // The last comment may go on past the block.
  if (strings.comments != 0) {
    const unsigned c = 63 - static_cast<unsigned>(std::countl_zero(strings.comments));
    if ((feeds & ~below(c)) == 0) {
      enter(L, sql_state::line_comment, pos + c);
      x.closed_last = false;
      return 64;
    }
  }
  // The end of the block (or of the span): in a string, or in code.
  const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(m.valid));
  x.closed_last = (closings >> last & 1) != 0;
  if (((strings.inside >> last & 1) != 0 || x.closed_last) && strings.openings != 0) {
    const unsigned o = 63 - static_cast<unsigned>(std::countl_zero(strings.openings));
    x.began_offset = L.offset(pos + o);
    x.began_line = L.line_at(pos + o);
  }
  if ((strings.inside >> last & 1) == 0) {
    x.state = sql_state::code;
    return 64;
  }
  x.state = kind;
  x.escape_next = last == 63 ? escapes_next : (escaped >> (last + 1) & 1) != 0;
  return 64;
}

// A -- comment that began in a block before, in the block at pos: to its
// line feed. Returns the bit after it, where code goes on in the block; 64
// where the block is passed whole (its lines counted); 65 where it is left
// to the loop (the last bytes at hand, without a line feed).
[[gnu::noinline]] unsigned comment_on(lexing& L, std::size_t pos, const block_bytes& bytes,
                                      std::size_t left) {
  sql_lexer& x = L.x;
  const std::uint64_t valid = left < mask_block ? below(static_cast<unsigned>(left)) : ~std::uint64_t{0};
  const std::uint64_t feeds = bytes.eq('\n') & valid;
  if (feeds == 0) return left < mask_block ? 65 : 64;
  const unsigned k = static_cast<unsigned>(std::countr_zero(feeds));
  L.block_pos = pos;
  L.block_feeds = feeds;
  L.block_line = x.line;
  const bool next_at_hand = k + 1 < 64 && (valid >> (k + 1) & 1) != 0;
  line_and_state_end(L, pos + k, next_at_hand);
  if (next_at_hand) return k + 1;
  x.line += std::popcount(feeds);
  return 64;
}

// Code and its strings, block after block from bit i of the block at pos,
// with the masks made at once and nothing else asked: the common run of a
// backup's statements. Returns where the loop goes on: a byte that matters
// at bit `at` of the block at `pos` (or where the state changed), or the
// start of a block it leaves to the loop (the last of the bytes at hand).
struct run_end {
  std::size_t pos;
  unsigned at;
};
[[gnu::noinline]] run_end code_run(lexing& L, std::size_t pos, unsigned i) {
  sql_lexer& x = L.x;
  const lex_span& s = L.s;
  while (pos < s.to && s.avail - pos > mask_block && bit_by_bit(x)) {
    const char* p = s.p + pos;
    const block_bytes bytes(p);
    const std::size_t left = s.to - pos;
    const std::uint64_t valid = left < mask_block ? below(static_cast<unsigned>(left)) : ~std::uint64_t{0};
    const code_masks m{p, valid, bytes.eq('\n') & valid, bytes.eq('\''), bytes.code(),
                       x.standard_strings ? 0 : bytes.eq('\\'), &bytes};
    // A block of code without a quote, a line feed or a byte of code that
    // matters, or of a string without its quote, backslash or line feed,
    // passes at once.
    if (i == 0 && !x.escape_next && ((m.quotes | m.feeds | m.backslashes | (x.state == sql_state::code ? m.specials : 0)) & valid) == 0) {
      x.closed_last = false;
      pos += mask_block;
      continue;
    }
    L.block_pos = pos;
    L.block_feeds = m.feeds;
    L.block_line = x.line;
    const unsigned common = common_block(L, m, bytes, pos, i);
    if (common < 64) return {pos, common};
    if (common > 64) {
      const step st = code_and_strings(L, m, pos, i);
      if (st.at < 64) return {pos, st.at};
    }
    x.line += std::popcount(m.feeds);
    pos += mask_block;
    i = 0;
    // A line that begins with the next block is the loop's to look at.
    if (x.line_start == s.base + pos) break;
    // A -- comment that goes on past the block: to its line feed, and code
    // on after it.
    while (x.state == sql_state::line_comment && !x.reading_words && pos < s.to &&
           s.avail - pos > mask_block) {
      const unsigned after = comment_on(L, pos, block_bytes(s.p + pos), s.to - pos);
      if (after > 64) return {pos, 0};
      if (after < 64) {
        i = after;
        break;
      }
      pos += mask_block;
      if (x.line_start == s.base + pos) return {pos, 0};
    }
  }
  return {pos, i};
}

std::size_t lex_blocks(lexing& L) {
  sql_lexer& x = L.x;
  const lex_span s = L.s;
  std::size_t pos = s.from;
  std::size_t reached = s.to;  // past `to` where a delimiter runs on
  unsigned i = 0;              // the bits of the block lexed before, where a delimiter ran into it
  bool was_quiet = true;       // the block before held nothing that matters
  while (pos < s.to) {
    if (i == 0) {
      // A line that begins with the block is looked at first.
      if (x.line_start == s.base + pos) {
        L.block_pos = pos;
        L.block_feeds = 0;
        L.block_line = x.line;
        line_started(L, pos);
      }
      // Code and its strings run block after block.
      if (bit_by_bit(x) && s.avail - pos > mask_block) {
        const run_end r = code_run(L, pos, i);
        was_quiet = false;
        if (r.pos != pos || r.at != i) {
          pos = r.pos;
          i = r.at;
          if (i == 0) continue;
          goto block;
        }
      }
      // Blocks where nothing matters in this state pass at once, where the
      // block before was one.
      if (was_quiet && pos + mask_block < s.avail && pos + mask_block <= s.to && quiet(x, s.p + pos)) {
        do {
          pos += mask_block;
        } while (pos + mask_block < s.avail && pos + mask_block <= s.to && quiet(x, s.p + pos));
        x.escape_next = x.closed_last = false;
        continue;
      }
    }
  block:
    // The block and the byte after it; near the end of the bytes at hand,
    // a copy with nothing after them.
    char padded[2 * mask_block];
    const char* bytes = s.p + pos;
    if (s.avail - pos <= mask_block) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, bytes, s.avail - pos);
      bytes = padded;
    }
    const std::size_t left = s.to - pos;
    const unsigned count = left < mask_block ? static_cast<unsigned>(left) : 64;
    block b(bytes, below(count));
    was_quiet = b.feeds == 0;
    L.block_pos = pos;
    L.block_feeds = b.feeds;
    L.block_line = x.line;
    unsigned carry = 0;
    for (;;) {
      std::size_t next;
      if (bit_by_bit(x)) {
        const code_masks m{b.p, b.valid, b.feeds, b.quotes(), b.code(), x.standard_strings ? 0 : b.backslashes(),
                           &b.bytes};
        const step st = code_and_strings(L, m, pos, i);
        if (!st.event) {
          if (st.at >= 64) break;
          i = st.at;
          continue;
        }
        next = code_byte(L, pos + st.at);
      } else if (x.state >= sql_state::line_comment) {
        // A state that a line feed ends.
        const std::uint64_t feeds = b.feeds & ~below(i);
        const unsigned k = feeds != 0 ? static_cast<unsigned>(std::countr_zero(feeds)) : count;
        // Words of \copy; a -- comment in a COPY header is a blank.
        if (x.reading_words && x.state == sql_state::psql_command)
          for (unsigned j = i; j < k; ++j) word_byte(x, static_cast<unsigned char>(b.p[j]));
        if (feeds == 0) break;
        line_and_state_end(L, pos + k, k + 1 < count);
        i = k + 1;
        continue;
      } else {
        const std::uint64_t ev = b.events(x) & b.valid & ~below(i);
        const unsigned e = ev != 0 ? static_cast<unsigned>(std::countr_zero(ev)) : 64;
        const std::uint64_t code = x.state == sql_state::code ? ~std::uint64_t{0} : 0;
        const std::uint64_t data = x.state == sql_state::table_data ? ~std::uint64_t{0} : 0;
        const unsigned stop = lines(L, b.p, b.bytes, b.valid, b.feeds, pos, i, e, code, data, nullptr);
        if (stop < e) {
          i = stop;
          continue;
        }
        // A line feed ends a word of a COPY header.
        if (x.reading_words && (b.feeds & below(e) & ~below(i)) != 0) end_word(x);
        if (e == 64) break;
        next = event(L, pos + e);
      }
      was_quiet = false;
      if (next > reached) reached = next;
      if (next >= pos + mask_block) {
        carry = static_cast<unsigned>(next - pos - mask_block);
        break;
      }
      i = static_cast<unsigned>(next - pos);
    }
    x.line = L.block_line + std::popcount(b.feeds);
    pos += mask_block;
    i = carry;
  }
  return reached;
}
