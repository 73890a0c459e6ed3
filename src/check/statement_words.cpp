#include "check/statement_words.h"

#include "check/client_encoding.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads the words of one line.
struct words_reader {
  const char* p;
  std::size_t n;
  std::size_t at = 0;

  void skip_blanks() {
    while (at < n && blank(p[at])) ++at;
  }
  // The word (in lower case in `w`) at the reading point, in any case, as a
  // whole word; moves past it.
  bool word(std::string_view w) {
    skip_blanks();
    if (n - at < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (lower(p[at + k]) != w[k]) return false;
    if (at + w.size() < n && is_name_byte(static_cast<unsigned char>(p[at + w.size()]))) return false;
    at += w.size();
    return true;
  }
  // The same, quoted as a name ("standard_conforming_strings").
  bool word_maybe_quoted(std::string_view w) {
    skip_blanks();
    if (at < n && p[at] == '"') {
      if (n - at < w.size() + 2 || p[at + w.size() + 1] != '"') return false;
      for (std::size_t k = 0; k < w.size(); ++k)
        if (p[at + 1 + k] != w[k]) return false;
      at += w.size() + 2;
      return true;
    }
    return word(w);
  }
  bool symbol(char c) {
    skip_blanks();
    if (at == n || p[at] != c) return false;
    ++at;
    return true;
  }
};

}  // namespace

statement_kind statement_of(const char* p, std::size_t n) {
  words_reader r{p, n};
  switch (lower(*p)) {
    case 'c':
      return r.word("copy") ? statement_kind::copy : statement_kind::other;
    case 's':
      return r.word("set") ? statement_kind::set : statement_kind::other;
    case 'r':
      return r.word("reset") ? statement_kind::set : statement_kind::other;
    default:
      return statement_kind::other;
  }
}

namespace {

// A boolean's true as psql and the server spell it, in any case.
bool reads_true(words_reader& r) { return r.word("on") || r.word("true") || r.word("yes") || r.word("1"); }

// After \connect: whether it keeps the database, its first argument being
// "-" (the previous connection's, as old pg_dumps wrote "\connect - user")
// or none on its line, after -reuse-previous=on if any, and no other
// command of psql's following on the line. Unknown where the line runs
// past the bytes at hand or the connect_looked_at looked at: then another
// database, as where reuse is off (psql then connects to the default
// database).
bool keeps_database(words_reader& r) {
  r.skip_blanks();
  constexpr std::string_view reuse = "-reuse-previous=";
  if (r.n - r.at > reuse.size() && std::string_view(r.p + r.at, reuse.size()) == reuse) {
    r.at += reuse.size();
    if (!reads_true(r)) return false;
    if (r.at < r.n && !blank(r.p[r.at]) && r.p[r.at] != '\n') return false;
    r.skip_blanks();
  }
  const bool dash = r.at + 1 < r.n && r.p[r.at] == '-' && (blank(r.p[r.at + 1]) || r.p[r.at + 1] == '\n');
  if (r.at == r.n || (r.p[r.at] != '\n' && !dash)) return false;
  for (std::size_t k = r.at; k < r.n; ++k) {
    if (r.p[k] == '\n') return true;
    if (r.p[k] == '\\') return false;
  }
  return false;
}

}  // namespace

statement_kind psql_command_of(const char* p, std::size_t n) {
  words_reader r{p, n < connect_looked_at ? n : connect_looked_at};
  if (r.word("connect") || r.word("c"))
    return keeps_database(r) ? statement_kind::psql_reconnect : statement_kind::psql_connect;
  if (r.word("copy")) return statement_kind::psql_copy;
  return statement_kind::other;
}

namespace {

// What a SET or RESET at the reader's start does to the parameter `name`:
// sets it (the reader then at its value), resets it, or neither.
enum class setting_of { none, set, reset };
setting_of read_setting(words_reader& r, std::string_view name) {
  if (r.word("reset")) return r.word_maybe_quoted(name) || r.word("all") ? setting_of::reset : setting_of::none;
  if (!r.word("set")) return setting_of::none;
  if (!r.word("session")) r.word("local");
  if (!r.word_maybe_quoted(name) || !(r.symbol('=') || r.word("to"))) return setting_of::none;
  return setting_of::set;
}

}  // namespace

int strings_setting(const char* p, std::size_t n) {
  words_reader r{p, n};
  const setting_of what = read_setting(r, "standard_conforming_strings");
  if (what != setting_of::set) return what == setting_of::reset ? 1 : -1;
  // The value, bare or as a string.
  bool quoted = r.symbol('\'');
  int value = reads_true(r) || r.word("default")                                ? 1
              : r.word("off") || r.word("false") || r.word("no") || r.word("0") ? 0
                                                                                : -1;
  if (quoted && !r.symbol('\'')) return -1;
  return value;
}

int encoding_setting(const char* p, std::size_t n) {
  words_reader r{p, n};
  const setting_of what = read_setting(r, "client_encoding");
  if (what != setting_of::set) return what == setting_of::reset ? static_cast<int>(client_encoding::safe) : -1;
  // The value, as a string or bare, up to its end, on the same line.
  r.skip_blanks();
  const bool quoted = r.symbol('\'');
  const std::size_t from = r.at;
  while (r.at < n && p[r.at] != '\n' &&
         (quoted ? p[r.at] != '\'' : is_name_byte(static_cast<unsigned char>(p[r.at])) || p[r.at] == '-'))
    ++r.at;
  if (quoted && !r.symbol('\'')) return -1;
  return static_cast<int>(encoding_named({p + from, r.at - from}));
}

std::string_view copied_table(const char* p, std::size_t n) {
  words_reader r{p, n};
  if (!r.word("copy")) return {};
  r.skip_blanks();
  std::size_t start = r.at, at = r.at;
  bool quoted = false;
  for (; at < n; ++at) {
    char c = p[at];
    if (c == '"') quoted = !quoted;
    if (!quoted && (blank(c) || c == '(' || c == ';' || c == '\n')) break;
  }
  return {p + start, at - start};
}

void next_copy_word(copy_words& w, std::string_view word_start, std::size_t word_size) {
  auto is = [&](std::string_view lower_word) {
    if (word_size != lower_word.size() || word_start.size() < word_size) return false;
    for (std::size_t k = 0; k < word_size; ++k)
      if (lower(word_start[k]) != lower_word[k]) return false;
    return true;
  };
  if (w.after_from && is("stdin")) w.from_stdin = true;
  w.after_from = is("from");
}
