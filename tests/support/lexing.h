// The lexer of --check run over a backup in reads of a given size, and what
// it tells compared with the plain model (reference_lexer.h): shared by the
// lexer's tests and its fuzzer, so that both compare the same things.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/backup_lexer.h"
#include "check/line_openings.h"
#include "check/near_miss.h"
#include "check/report_json.h"
#include "pass/current_dump.h"
#include "fake_files.h"
#include "reference_lexer.h"

struct lexed {
  std::vector<line_candidate> candidates;  // of every read
  std::unique_ptr<backup_lexer> stage;
  bool reads_ok = true;  // every read of the stage said ok
  std::string passed;    // what the stage passed on
};

// Runs `stage` (a fresh one) over `backup` in reads of at most `max_read`
// bytes, keeping what it passes on.
inline void read_through(backup_lexer& stage, const std::string& backup, std::size_t max_read, lexed& l) {
  memory_input in(backup);
  in.max_read = max_read;
  stage.raw = &in;
  // Room for the whole backup, so the reads are as with any larger buffer.
  std::vector<char> buf(std::min(backup.size() + 1, std::size_t{1} << 20));
  for (;;) {
    io_result got = stage.read(buf.data(), buf.size());
    l.reads_ok = l.reads_ok && got.code == io_code::ok;
    if (got.bytes == 0) break;
    // Each read's candidates, before the next read clears them.
    const line_records& r = stage.records;
    l.candidates.insert(l.candidates.end(), r.candidates, r.candidates + r.candidate_count);
    l.passed.append(buf.data(), got.bytes);
  }
  stage.raw = nullptr;
}

inline lexed lex_in_reads(const std::string& backup, std::size_t max_read) {
  lexed l;
  l.stage = std::make_unique<backup_lexer>();
  read_through(*l.stage, backup, max_read, l);
  return l;
}

inline std::int64_t line_of(const std::string& backup, std::uint64_t offset) {
  std::int64_t n = 1;
  for (std::uint64_t i = 0; i < offset; ++i) n += backup[i] == '\n';
  return n;
}

inline std::string name_of(sql_inside what) { return std::string(inside_name(what)); }

// Where a line stands, as the lexer and its plain model tell it.
inline std::string where(sql_inside inside, std::int64_t began_line, std::uint32_t database) {
  std::string s = name_of(inside);
  if (inside != sql_inside::nothing) s += " since " + std::to_string(began_line);
  return s + " in database " + std::to_string(database);
}

// One place both tell: a candidate line's, or what never closed at the end
// (the database left out there, which the records do not keep).
struct compared_place {
  bool at_end = false;
  std::uint64_t offset = 0;  // the candidate's
  sql_inside model_inside = sql_inside::nothing;
  std::string lexer, model;
};

// Each candidate's place in turn, then the end's. A candidate stands where
// its line ends, as the lexer notes it at the line feed: a line that opens
// a string or a body stands inside it.
inline std::vector<compared_place> compare_with_model(const std::string& backup,
                                                      const reference_lexing& plain,
                                                      const std::vector<line_candidate>& candidates,
                                                      const line_context& unclosed) {
  std::vector<compared_place> out;
  for (const line_candidate& c : candidates) {
    const std::string lexer = where(c.where.inside, c.where.began_line, c.where.database);
    if (c.offset >= plain.at.size()) {
      out.push_back({false, c.offset, sql_inside::nothing, lexer, "past the end of the backup"});
      continue;
    }
    const std::size_t line_end = std::min(backup.find('\n', c.offset), backup.size() - 1);
    const reference_place& h = plain.at[line_end];
    out.push_back({false, c.offset, h.inside, lexer, where(h.inside, h.began_line, h.database)});
  }
  const reference_place& h = plain.open_at_end;
  out.push_back(
      {true, 0, h.inside, where(unclosed.inside, unclosed.began_line, 0), where(h.inside, h.began_line, 0)});
  return out;
}

// The near misses among statements, line by line: "LINE@OFFSET rule R
// reasons X mark M: TEXT". A line among statements begins in code, with a
// blank or a letter; a near miss opens with the words of the lines it may
// resemble (read word by word) and fits the records' room.
inline std::string near_miss_text(std::int64_t line, std::uint64_t offset, const near_miss& m,
                                  std::string_view text) {
  return std::to_string(line) + "@" + std::to_string(offset) + " rule " + std::to_string(m.rule) + " reasons " +
         std::to_string(m.reasons) + " mark " + std::to_string(m.mark) + ": " + std::string(text);
}
// With --schema-qualified (`qualified`), a type line as a current pg_dump
// writes it is a trigger line, no near miss.
inline std::vector<std::string> model_near_misses(const std::string& backup, const reference_lexing& plain,
                                                  bool qualified = false) {
  std::vector<std::string> out;
  std::int64_t line = 1;
  for (std::size_t start = 0; start < backup.size(); ++line) {
    const std::size_t lf = backup.find('\n', start);
    const std::size_t end = lf == std::string::npos ? backup.size() : lf;
    const char first = backup[start];
    const bool word = first == ' ' || first == '\t' || ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
    const std::string_view text(backup.data() + start, end - start);
    const unsigned opening = opening_of_any(text.data(), text.size());
    if (word && opening != 0 && plain.at[start].inside == sql_inside::nothing &&
        text.size() <= sizeof(scanned_near_miss{}.text))
      if (std::optional<near_miss> m = classify_line(text, lf != std::string::npos, line_openings[opening - 1].lines)) {
        std::size_t schema_size;
        const bool type_line = qualified && lf != std::string::npos && m->mark < 0 &&
                               (m->reasons & ~unsigned{schema_qualified | quoted_name}) == 0 &&
                               text.size() + 1 <= qualified_head &&
                               qualified_trigger(std::string(text) + "\n", schema_size) >= 0;
        if (!type_line) out.push_back(near_miss_text(line, start, *m, text));
      }
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}
inline std::vector<std::string> lexer_near_misses(const line_records& r) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < r.near_miss_count; ++i) {
    const scanned_near_miss& m = r.near_misses[i];
    out.push_back(near_miss_text(m.line, m.offset, m.miss, std::string_view(m.text, m.text_size)));
  }
  return out;
}
