/*
 * Puts the findings of --check into sentences for a person. check_report_text() passes a
 * text_writer to walk_report(), and the writer's methods append finished lines to one string, so
 * the order of the calls is the order of the report. Helper functions phrase what several messages
 * share, such as positions, enclosing constructs and the lines a patch drops. not_shown() must
 * follow the items, as it reads whether any came, and problems() must follow verdict(), whose line
 * it continues. Lines quoted from the backup pass through shown(), so their control bytes are not
 * printed raw.
 */
#include "check/report_text.h"

#include <cstring>

namespace {

std::string_view without_line_feed(std::string_view line) { return line.substr(0, line.find('\n')); }

std::string where(backup_position at) {
  return "line " + std::to_string(at.line) + ", byte " + std::to_string(at.offset) + ": ";
}

std::string count_word(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Takes the bits from the lowest up: reasons of 48 is 16 + 32, so the words for carriage_return
// come first, then a comma and those for trailing_blank.
std::string reasons_in_words(unsigned reasons) {
  std::string s;
  for (unsigned bit = 0; bit < near_miss_reason_count; ++bit)
    if (reasons & (1u << bit)) s += (s.empty() ? "" : ", ") + std::string(reason_words(1u << bit));
  return s;
}

// The line that closes a replaced statement, quoted.
std::string quoted_block_end() {
  std::string s = "'";
  s.append(without_line_feed(block_end_line)).append("'");
  return s;
}

// What a replaced statement's trigger line does to the lines after it.
std::string dropped_words(std::int64_t closes_at_line) {
  const std::string block_end = quoted_block_end();
  if (closes_at_line != 0) return "drop the lines up to its " + block_end + " on line " + std::to_string(closes_at_line);
  return "drop every line after it (no line " + block_end + " follows)";
}

// Where the part of a line that a patch takes for a trigger line or a mark
// stands: after the first bytes of a longer line, inside a string, a body,
// a comment or table data.
std::string standing_words(const where_met& m, backup_position at) {
  // A part at byte 1044 of a line that begins at byte 1000 stands "after the first 44 bytes of its
  // line". The result begins with a space, or is empty, so that a caller can append it straight to
  // its sentence.
  std::string s;
  if (rest_of_a_line(m, at))
    s += " after the first " + std::to_string(at.offset - m.line_offset) + " bytes of its line, which begins at byte " +
         std::to_string(m.line_offset);
  std::string inside = inside_words(m);
  if (!inside.empty()) s += (s.empty() ? " inside " : ", inside ") + inside;
  return s;
}

// The default serves block comments: besides the states named here, they are what lex_end()
// records as unclosed. A -- comment that the backup ends in is not recorded.
std::string_view opened_words(sql_inside what) {
  switch (what) {
    case sql_inside::string:
      return "a string constant";
    case sql_inside::quoted_name:
      return "a quoted name";
    case sql_inside::dollar_body:
      return "a dollar-quoted body";
    default:
      return "a comment";
  }
}

// Where a near miss is a type statement as a current pg_dump writes it:
// what patches it.
std::string in_current_form(const scanned_near_miss& m) {
  // Empty for a line like a mark, and for one that would not fit in the buffer with its line feed.
  // The size is tested before the copy, which would otherwise run past the end of the buffer.
  if (m.miss.mark >= 0 || m.text_size + 1 > qualified_head) return "";
  char whole[qualified_head];
  std::memcpy(whole, m.text, m.text_size);
  // The text of a near miss is kept without its line feed, while qualified_trigger() compares
  // whole lines, so it is put back here.
  whole[m.text_size] = '\n';
  std::size_t schema_size;
  if (qualified_trigger({whole, m.text_size + 1}, schema_size) < 0) return "";
  return "; sqlmend --schema-qualified patches a backup as a current pg_dump writes it";
}

struct text_writer : report_writer {
  std::string out;
  // Set by trigger(), patched() and near_miss(); while it is false, not_shown() says that nothing
  // was found.
  bool found = false;

  void trigger(const check_report::trigger_item& t) override {
    found = true;
    const std::string block_end = quoted_block_end();
    const patch_rule& rule = patch_rules[t.rule];
    if (t.how == check_report::form::dump_end)
      out += where(t.at) + "the end of a database's dump ('" + std::string(without_line_feed(dump_end_second)) + "')";
    else
      out += where(t.at) + "trigger line '" + std::string(without_line_feed(rule.trigger_line)) + "'";
    if (t.how == check_report::form::qualified)
      out += " as a current pg_dump writes it, '" + shown(std::string_view(t.text, t.text_size)) + "'";
    out += standing_words(t.met, t.at) + ": ";
    // The order of these cases matters. The rest of a longer line may also stand inside a string
    // or table data, and is told first, as the patch writes into the middle of that line. What a
    // replaced statement or the operator classes do is said only of a trigger line that stands
    // whole among statements.
    if (rest_of_a_line(t.met, t.at)) {
      out += "a patch reads 44 bytes at a time, takes these for a trigger line and writes its text into the line";
      if (rule.starts_skipping) out += ", then would " + dropped_words(t.closes_at_line);
    } else if (t.met.where.inside == sql_inside::table_data) {
      out += "a patch would replace table rows";
    } else if (t.met.where.inside != sql_inside::nothing) {
      out += "a patch would change it";
      if (rule.starts_skipping) out += " and " + dropped_words(t.closes_at_line);
    } else if (!rule.starts_skipping) {
      out += "the operator classes go before it";
    } else if (t.closes_at_line != 0) {
      out += "the statement is replaced, up to its " + block_end + " on line " + std::to_string(t.closes_at_line);
    } else {
      out += "the statement never closes: no line " + block_end + " follows, so a patch drops the rest";
    }
    // Zero means that the line was not met before in this database.
    if (t.met_before_line != 0)
      out += "; the same line came on line " + std::to_string(t.met_before_line) +
             " in this database, so the new file would create its objects twice";
    out += "\n";
  }

  void patched(const check_report& r) override {
    found = true;
    std::string_view mark = without_line_feed(patched_marks[r.mark]);
    std::string_view met(r.patched_text, r.patched_text_size);
    // Inside a string, a body or table data, or at the end of a longer line, the mark does not
    // show that the backup was patched. The message then says only that a patch stops here, and
    // returns before the words "already patched".
    if (r.patched_met.where.inside != sql_inside::nothing || rest_of_a_line(r.patched_met, r.patched_at)) {
      out += where(r.patched_at) + "'" + shown(met) + "', a line only a patch writes," +
             standing_words(r.patched_met, r.patched_at) + ": a patch stops here\n";
      return;
    }
    out += where(r.patched_at) + "already patched: '" + shown(met) + "' is ";
    if (met != mark) out += "as pg_dump writes '" + std::string(mark) + "', ";
    out += "a line only a patch writes; a patch stops here\n";
  }

  void near_miss(const scanned_near_miss& m) override {
    found = true;
    backup_position at{m.line, m.offset};
    std::string like = "'";
    like.append(without_line_feed(resembled_line(m.miss))).append("'");
    std::string met = "'";
    met.append(shown(std::string_view(m.text, m.text_size))).append("' has ").append(reasons_in_words(m.miss.reasons));
    if (m.miss.mark < 0)
      out += where(at) + "no trigger line, though like " + like + ": " + met + in_current_form(m) + "\n";
    else
      out += where(at) + "like " + like + ", a line only a patch writes: " + met +
             "; the backup seems patched already, and a restore of a new patch would create that twice\n";
  }

  // The counts are of items left out of the report, so a zero count writes no line.
  void not_shown(std::int64_t triggers, std::int64_t near_misses) override {
    if (triggers > 0) out += "and " + count_word(triggers, "more trigger line", "more trigger lines") + " not shown\n";
    if (near_misses > 0)
      out += "and " + count_word(near_misses, "more near miss", "more near misses") + " not shown\n";
    if (!found) out += "no trigger line and nothing like one\n";
  }

  void end_of_backup(const line_context* unclosed, std::string_view unverified_format) override {
    if (unclosed != nullptr)
      out += "line " + std::to_string(unclosed->began_line) + ", byte " + std::to_string(unclosed->began_offset) +
             ": " + std::string(opened_words(unclosed->inside)) +
             " begins here and never closes: the backup ends inside it\n";
    if (!unverified_format.empty())
      out += "the backup's " + std::string(unverified_format) +
             " data carries no check of its integrity (its writer gave it none): it is read unverified\n";
  }

  void verdict(const patch_verdict& v) override {
    out += "a patch would end with: " + v.words + " (exit status " + std::to_string(v.status) + ")\n";
  }

  // Writes nothing where there is no problem, so the verdict then stands as the last word.
  // Otherwise the line opens with "but", which makes sense only right after the verdict.
  void problems(const restore_problem* p, std::size_t n, const check_report&, int) override {
    if (n == 0) return;
    out += "but ";
    for (std::size_t i = 0; i < n; ++i) out += (i == 0 ? "" : "; ") + p[i].words;
    out += ": --check returns 1\n";
  }
};

}  // namespace

// Bytes from 0x80 on are copied as they stand, so names in UTF-8 stay readable. An escape byte,
// 0x1b, becomes the four characters \x1b and cannot steer a terminal.
std::string shown(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (char ch : text) {
    // Without the cast, a char that is signed would make bytes from 0x80 on negative, and they
    // would be taken for control bytes.
    auto c = static_cast<unsigned char>(ch);
    if (c == '\t')
      s += "\\t";
    else if (c == '\r')
      s += "\\r";
    else if (c < 0x20 || c == 0x7f)
      s += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else
      s += ch;
  }
  return s;
}

// For table data the line is that of the COPY statement, as the lexer records it, not that of the
// first row. The table's name comes from the backup, so it is escaped too.
std::string inside_words(const where_met& m) {
  const std::string line = std::to_string(m.where.began_line);
  switch (m.where.inside) {
    case sql_inside::nothing:
      break;
    case sql_inside::string:
      return "a string constant that begins on line " + line;
    case sql_inside::quoted_name:
      return "a quoted name that begins on line " + line;
    case sql_inside::dollar_body:
      return "a dollar-quoted body that begins on line " + line;
    case sql_inside::comment:
      return "a comment that begins on line " + line;
    case sql_inside::psql_command:
      return "a psql command on line " + line;
    case sql_inside::table_data:
      return "the data of table " + shown(std::string_view(m.table, m.table_size)) + " (COPY on line " + line + ")";
  }
  return {};
}

std::string check_report_text(const check_report& r, const patch_verdict& v) {
  text_writer w;
  walk_report(r, v, w);
  return w.out;
}
