/*
 * Turns what --check found into one JSON object, ended by a line feed. check_report_json() hands a
 * json_writer to walk_report(), whose calls fill string fragments for the trigger lines, the
 * patched object and the near misses. not_shown() then starts the output from those fragments,
 * verdict() appends to it and problems() closes the object. So the items must come before
 * not_shown(), and end_of_backup() and verdict() before problems(), which reads what they stored.
 * Text quoted from the backup goes through json_string(), so that its bytes cannot break the
 * syntax.
 */
#include "check/report_json.h"

namespace {

std::string_view without_line_feed(std::string_view line) { return line.substr(0, line.find('\n')); }

std::string json_position(backup_position at) {
  return "\"line\": " + std::to_string(at.line) + ", \"offset\": " + std::to_string(at.offset);
}


// For table data the lexer sets the beginning line to that of the COPY statement, but the offset
// to the first byte of the rows below it, so the two fields do not name the same place.
std::string json_inside(const line_context& c) {
  if (c.inside == sql_inside::nothing) return "null";
  return "{\"what\": \"" + std::string(inside_name(c.inside)) + "\", \"line\": " + std::to_string(c.began_line) +
         ", \"offset\": " + std::to_string(c.began_offset) + "}";
}

// Where a trigger line or a mark stands: the fields both have.
std::string json_standing(const where_met& m, backup_position at) {
  // Begins with a comma, as it continues an object that already has fields. Table data fills both
  // inside_table_data and inside; another enclosing state fills inside alone.
  std::string s = ", \"inside_table_data\": ";
  if (m.where.inside == sql_inside::table_data)
    s += "{\"table\": " + json_string(std::string_view(m.table, m.table_size)) +
         ", \"copy_line\": " + std::to_string(m.where.began_line) + "}";
  else
    s += "null";
  s += ", \"inside\": " + json_inside(m.where) + ", \"rest_of_line\": ";
  s += rest_of_a_line(m, at) ? "{\"line_offset\": " + std::to_string(m.line_offset) + "}" : std::string("null");
  return s;
}

std::string json_or_null(std::int64_t n) { return n != 0 ? std::to_string(n) : "null"; }

struct json_writer : report_writer {
  std::string_view backup;
  std::string triggers, near_misses, patched_object = "null", not_shown_fields, end_fields, verdict_fields;
  std::string out;
  // Set by verdict() and dereferenced by problems(), so the verdict must stay alive between the
  // two calls.
  const patch_verdict* said = nullptr;

  void trigger(const check_report::trigger_item& t) override {
    const patch_rule& rule = patch_rules[t.rule];
    using form = check_report::form;
    const std::string_view text = t.how == form::qualified  ? std::string_view(t.text, t.text_size)
                                  : t.how == form::dump_end ? without_line_feed(dump_end_first)
                                                            : without_line_feed(rule.trigger_line);
    const char* how = t.how == form::qualified ? "schema_qualified" : t.how == form::dump_end ? "dump_end" : "trigger_line";
    triggers += std::string(triggers.empty() ? "" : ", ") + "{" + json_position(t.at) +
                ", \"text\": " + json_string(text) + ", \"form\": " + json_string(how) +
                ", \"replaces_statement\": " + (rule.starts_skipping ? "true" : "false") +
                ", \"closes_at_line\": " + json_or_null(t.closes_at_line) + json_standing(t.met, t.at) +
                ", \"met_before_on_line\": " + json_or_null(t.met_before_line) + "}";
  }

  void patched(const check_report& r) override {
    std::string o = json_position(r.patched_at);
    o.append(", \"text\": ")
        .append(json_string(std::string_view(r.patched_text, r.patched_text_size)))
        .append(", \"like\": ")
        .append(json_string(without_line_feed(patched_marks[r.mark])))
        .append(json_standing(r.patched_met, r.patched_at))
        .append("}");
    patched_object = "{" + o;
  }

  void near_miss(const scanned_near_miss& m) override {
    near_misses += std::string(near_misses.empty() ? "" : ", ") + "{" + json_position({m.line, m.offset}) +
                   ", \"text\": " + json_string(std::string_view(m.text, m.text_size)) +
                   ", \"like\": " + json_string(without_line_feed(resembled_line(m.miss))) +
                   ", \"like_a_patched_line\": " + (m.miss.mark >= 0 ? "true" : "false") + ", \"why\": [";
    bool first = true;
    // Goes from the lowest bit up, so the names come in the order of near_miss_reason: reasons of
    // 5 gives those of bits 0 and 2.
    for (unsigned bit = 0; bit < near_miss_reason_count; ++bit)
      if (m.miss.reasons & (1u << bit)) {
        near_misses += std::string(first ? "" : ", ") + json_string(reason_name(1u << bit));
        first = false;
      }
    near_misses += "]}";
  }

  // Assigns the output rather than appending to it, so it would wipe what verdict() wrote before
  // it, and an item told after it would be missing from the lists.
  void not_shown(std::int64_t trigger_lines, std::int64_t misses) override {
    out = "{\"backup\": " + json_string(backup) + ", \"trigger_lines\": [" + triggers +
          "], \"trigger_lines_not_shown\": " + std::to_string(trigger_lines) +
          ", \"already_patched\": " + patched_object + ", \"near_misses\": [" + near_misses +
          "], \"near_misses_not_shown\": " + std::to_string(misses);
  }

  // Keeps its fields aside for problems() to add, so their place in the object is the same whether
  // this runs before or after verdict().
  void end_of_backup(const line_context* unclosed, std::string_view unverified_format) override {
    end_fields = ", \"unverified_format\": " +
                 (unverified_format.empty() ? std::string("null") : json_string(unverified_format)) +
                 ", \"unclosed\": " + (unclosed != nullptr ? json_inside(*unclosed) : std::string("null"));
  }

  void verdict(const patch_verdict& v) override {
    said = &v;
    out += ", \"verdict\": " + json_string(v.words) + ", \"exit_status\": " + std::to_string(v.status) +
           ", \"reason\": " + (v.reason.empty() ? std::string("null") : json_string(v.reason));
  }

  // Writes the closing brace, so nothing may be appended after it. Several problems become one
  // string, joined as "first; second"; none gives null.
  void problems(const restore_problem* p, std::size_t n, const check_report& r, int status) override {
    std::string words;
    for (std::size_t i = 0; i < n; ++i) words += (i == 0 ? "" : "; ") + p[i].words;
    const std::int64_t alone = classes_without_types(r, *said);
    out += ", \"restore_problems\": " + (n == 0 ? std::string("null") : json_string(words)) +
           ", \"operator_classes_before_types\": " +
           (classes_before_types(r) ? "{\"revoke_line\": " + std::to_string(r.revoke_line_before) +
                                          ", \"type_line\": " + std::to_string(r.type_line_after) + "}"
                                    : std::string("null")) +
           ", \"operator_classes_without_types\": " +
           (alone != 0 ? "{\"revoke_line\": " + std::to_string(alone) + "}" : std::string("null")) +
           ", \"operator_classes_before\": " +
           (r.classes_line != 0 ? "{\"line\": " + std::to_string(r.classes_line) +
                                      ", \"text\": " + json_string(r.classes_before) + "}"
                                : std::string("null")) +
           ", \"operator_classes_missing\": " + (classes_missing(r, *said) ? "true" : "false") + end_fields + ", \"check_exit_status\": " + std::to_string(status) + "}\n";
  }
};

}  // namespace

std::string json_string(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string s = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, as a plain char may be negative: bytes from 0x80 on would then pass the test for
    // control bytes and index hex out of its range.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      s += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
      ++i;
    } else if (c < 0x80) {
      s += static_cast<char>(c);
      ++i;
    } else {
      // The length of a well-formed UTF-8 sequence starting here, or 0.
      std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 0;
      // C0, C1 and F5 to FF got no length above, as they could begin only overlong forms or values
      // past U+10FFFF. The size is tested before the loop, so that a sequence cut off by the end
      // of the text is never read past it.
      bool ok = n != 0 && i + n <= text.size();
      for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok && n == 3) {
        auto c1 = static_cast<unsigned char>(text[i + 1]);
        // After E0, a second byte below A0 would encode a value under U+0800, which two bytes
        // hold; after ED, one from A0 on would give U+D800 to U+DFFF.
        ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
      }
      if (ok && n == 4) {
        auto c1 = static_cast<unsigned char>(text[i + 1]);
        // After F0, a second byte below 90 would encode a value under U+10000, which three bytes
        // hold; after F4, one from 90 on would pass U+10FFFF.
        ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
      }
      if (ok) {
        s.append(text.substr(i, n));
        i += n;
      } else {
        // Passes one byte, not the length expected, so that the bytes after it are tested afresh:
        // E2 82 41 gives two replacement characters, then the letter A.
        s += "\\ufffd";
        ++i;
      }
    }
  }
  return s + "\"";
}

std::string_view inside_name(sql_inside what) {
  switch (what) {
    case sql_inside::nothing:
      break;
    case sql_inside::string:
      return "string";
    case sql_inside::quoted_name:
      return "quoted_name";
    case sql_inside::dollar_body:
      return "dollar_body";
    case sql_inside::comment:
      return "comment";
    case sql_inside::psql_command:
      return "psql_command";
    case sql_inside::table_data:
      return "table_data";
  }
  return "nothing";
}

// The output is a whole object only once problems() has run, so walk_report() must call it even
// where there is no problem to tell.
std::string check_report_json(const check_report& r, const patch_verdict& v, std::string_view backup_name) {
  json_writer w;
  w.backup = backup_name;
  walk_report(r, v, w);
  return w.out;
}
