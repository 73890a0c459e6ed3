/*
 * Collects what the patching pass meets in a backup and turns it into the --check report. The
 * observer methods store the triggers, the lines that close their statements and the mark of an
 * earlier patch, along with the first lines that decide where the operator classes land; near
 * misses are read straight from the scanner. From this state check_status derives the exit status,
 * and two functions write the findings as text and as JSON. Status and reports share the same
 * small tests, so they agree on what would spoil a restore.
 */
#include "run/check_report.h"

#include <algorithm>
#include <cstring>

#include "pass/patch_rules.h"

namespace {

// Callers read a copy_line of 0 as "outside table data", which is also the answer when no scanner
// is attached. The table's name is copied, so the result does not depend on the scanner's block
// afterwards.
in_table_data table_data_at(const check_report& r, std::uint64_t offset) {
  in_table_data d;
  const copy_block* b = r.scanner != nullptr ? block_holding(*r.scanner, offset) : nullptr;
  if (b == nullptr) return d;
  d.copy_line = b->copy_line;
  d.name_size = b->name_size;
  std::memcpy(d.name, b->name, b->name_size);
  return d;
}

}  // namespace

// Books one trigger for the three observer methods below. The counters and first lines are updated
// before the test for room, so the exit status also takes in triggers past the first `kept`; those
// are only counted, and the caller gets nullptr. A trigger inside table data raises data_triggers
// and leaves the first lines alone, since it is a row and no statement.
check_report::trigger_item* check_report::add(std::size_t rule, backup_position at, form met) {
  in_table_data data = table_data_at(*this, at.offset);
  if (data.copy_line != 0) {
    ++data_triggers;
  } else if (patch_rules[rule].starts_skipping) {
    if (first_type_line == 0) first_type_line = at.line;
  } else {
    // Only the plain line form sets first_revoke_line, so classes written at the end of a dump
    // never make classes_before_types true. classes_line is set by either form and tells that the
    // classes are written somewhere.
    if (first_revoke_line == 0 && met == form::line) first_revoke_line = at.line;
    if (classes_line == 0) {
      classes_line = at.line;
      classes_before = met == form::line ? first_line(revoke_line) : first_line(dump_end_second);
    }
  }
  if (trigger_count == kept) {
    ++triggers_not_kept;
    return nullptr;
  }
  // Stays at the first open statement. If triggers 3 and 4 both come before a block end, open_from
  // remains 3 and statement_closed fills in both.
  if (patch_rules[rule].starts_skipping && open_from == kept) open_from = trigger_count;
  trigger_item& item = triggers[trigger_count++];
  item.rule = rule;
  item.at = at;
  item.closes_at_line = 0;
  item.data = data;
  item.met = met;
  // Only qualified_trigger stores the line as met; the reports take the words of the other forms
  // from constants.
  item.text_size = 0;
  return &item;
}

void check_report::trigger(std::size_t rule, backup_position at) { add(rule, at, form::line); }

void check_report::qualified_trigger(std::size_t rule, backup_position at, std::string_view line) {
  if (trigger_item* item = add(rule, at, form::qualified)) {
    // A line longer than the item's buffer is cut, so text_size is always the number of bytes that
    // can be read back.
    item->text_size = std::min(line.size(), sizeof item->text);
    std::memcpy(item->text, line.data(), item->text_size);
  }
}

void check_report::classes_before_dump_end(backup_position at) {
  // The classes count as the REVOKE rule's do.
  constexpr std::size_t classes_rule = std::size(patch_rules) - 1;
  // The rule is picked by its position, so this stops the build if a reordering of patch_rules
  // puts a rule that replaces a statement last.
  static_assert(!patch_rules[classes_rule].starts_skipping, "the last rule writes the operator classes");
  add(classes_rule, at, form::dump_end);
}

void check_report::statement_closed(backup_position at) {
  // With nothing open, open_from equals `kept`, which trigger_count never exceeds, so the loop
  // does not run. Rules that replace no statement are passed over and keep 0 as their closing
  // line.
  for (std::size_t i = open_from; i < trigger_count; ++i)
    if (patch_rules[triggers[i].rule].starts_skipping) triggers[i].closes_at_line = at.line;
  open_from = kept;
}

// Keeps one mark, as an index into patched_marks, and beside it the line as the backup has it,
// because the two may be spelled differently. The line feed is taken off before the length is cut
// to the buffer.
void check_report::already_patched(std::size_t m, backup_position at, std::string_view line) {
  patched = true;
  mark = m;
  patched_at = at;
  if (line.ends_with('\n')) line.remove_suffix(1);
  patched_text_size = std::min(line.size(), sizeof patched_text);
  std::memcpy(patched_text, line.data(), patched_text_size);
  patched_data = table_data_at(*this, at.offset);
}

namespace {

bool classes_before_types(const check_report& r) {
  return r.first_revoke_line != 0 && r.first_type_line != 0 && r.first_revoke_line < r.first_type_line;
}

std::int64_t mark_misses(const check_report& r) { return r.scanner != nullptr ? r.scanner->mark_misses : 0; }

// A patch that succeeds, with type statements replaced and the operator
// classes that go with them written nowhere: a restore of the new file
// lacks them. (Where a patch fails, its verdict says enough; where it stops
// early, the rest of the backup is not known.)
bool classes_missing(const check_report& r, const verdict& v) {
  return v.status == 0 && r.first_type_line != 0 && r.classes_line == 0;
}

}  // namespace

// A finding that would spoil the restore outranks the verdict, so a patch that would end with 0
// still makes --check return 1. restore_problems tests the same four conditions; a condition added
// to one belongs in the other too, or the report's last line and the status would disagree.
int check_status(const check_report& r, const verdict& v) {
  return r.data_triggers > 0 || classes_before_types(r) || mark_misses(r) > 0 || classes_missing(r, v) ? 1
                                                                                                    : v.status;
}


namespace {

enum class kind { trigger, patched, miss };

// One finding, reduced to what sorting needs. index leads back to the full record, in triggers or
// in the scanner's near_misses depending on `what`; for the mark it is unused, as there is only
// one.
struct entry {
  std::uint64_t offset;
  kind what;
  std::size_t index;
};

// What was found, in the order of the backup.
std::size_t in_order(const check_report& r, entry* out) {
  // out must have room for every stored trigger and near miss and one mark, as nothing here checks
  // its size.
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.trigger_count; ++i) out[n++] = {r.triggers[i].at.offset, kind::trigger, i};
  const std::size_t misses = r.scanner != nullptr ? r.scanner->near_miss_count : 0;
  for (std::size_t i = 0; i < misses; ++i) out[n++] = {r.scanner->near_misses[i].offset, kind::miss, i};
  if (r.patched) out[n++] = {r.patched_at.offset, kind::patched, 0};
  // Being stable, the sort leaves findings at the same offset in the order they were added:
  // trigger, near miss, mark.
  std::stable_sort(out, out + n, [](const entry& a, const entry& b) { return a.offset < b.offset; });
  return n;
}

// Without a line feed, find returns npos and substr gives back the whole line.
std::string_view without_line_feed(std::string_view line) { return line.substr(0, line.find('\n')); }

// A line of the backup as a person can read it: control bytes escaped.
std::string shown(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (char ch : text) {
    // As unsigned, bytes from 0x80 up do not fall under the test for control bytes and pass
    // through unchanged, which keeps UTF-8 text readable. The byte 0x1b comes out as \x1b.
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

std::string where(backup_position at) {
  return "line " + std::to_string(at.line) + ", byte " + std::to_string(at.offset) + ": ";
}

// Each set bit is one reason. The value 5 has bits 0 and 2 set, so the words for 1 and for 4 are
// joined with a comma.
std::string reasons_in_words(unsigned reasons) {
  std::string s;
  for (unsigned bit = 0; bit < near_miss_reason_count; ++bit)
    if (reasons & (1u << bit)) s += (s.empty() ? "" : ", ") + std::string(reason_words(1u << bit));
  return s;
}

std::string count_word(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// JSON: text as a string, with bytes that are not UTF-8 as U+FFFD.
std::string json_string(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string s = "\"";
  // The index moves inside the branches, because a step covers one byte or a whole UTF-8 sequence.
  for (std::size_t i = 0; i < text.size();) {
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
      // The length is tested first, so a sequence cut off by the end of the text is not read past
      // it. Each following byte must have the form 10xxxxxx.
      bool ok = n != 0 && i + n <= text.size();
      for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok && n == 3) {
        auto c1 = static_cast<unsigned char>(text[i + 1]);
        ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
      }
      if (ok && n == 4) {
        auto c1 = static_cast<unsigned char>(text[i + 1]);
        // After F0 a second byte below 0x90 would be an overlong form, and after F4 one from 0x90
        // up would lie beyond U+10FFFF, the end of Unicode.
        ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
      }
      if (ok) {
        s.append(text.substr(i, n));
        i += n;
      } else {
        s += "\\ufffd";
        // Gives up one byte only and tries again at the next, so nothing after a bad byte is
        // swallowed: C3 followed by a quote gives U+FFFD and then the escaped quote.
        ++i;
      }
    }
  }
  return s + "\"";
}

std::string json_position(backup_position at) {
  return "\"line\": " + std::to_string(at.line) + ", \"offset\": " + std::to_string(at.offset);
}

// Called only where copy_line is set. The name comes from the backup, so it goes through shown
// like any other text from there.
std::string table_data_words(const in_table_data& d) {
  std::string s = " inside the data of table ";
  s.append(shown(std::string_view(d.name, d.name_size))).append(" (COPY on line ");
  return s + std::to_string(d.copy_line) + ")";
}

std::string json_table_data(const in_table_data& d) {
  if (d.copy_line == 0) return "null";
  return "{\"table\": " + json_string(std::string_view(d.name, d.name_size)) +
         ", \"copy_line\": " + std::to_string(d.copy_line) + "}";
}

// What a restore of the new file would meet, in words; empty where nothing.
std::string restore_problems(const check_report& r, const verdict& v) {
  // Problems are gathered in one string, joined by semicolons, as several can hold at once. The
  // text report prints its closing "but" line only when this is not empty, and the JSON writes
  // null instead.
  std::string s;
  auto add = [&](const std::string& problem) { s += (s.empty() ? "" : "; ") + problem; };
  if (r.data_triggers > 0)
    add("a patch would change table data (" + count_word(r.data_triggers, "trigger line", "trigger lines") +
        " inside it)");
  if (classes_before_types(r))
    add("the operator classes would come before their types (REVOKE on line " +
        std::to_string(r.first_revoke_line) + ", the first replaced statement on line " +
        std::to_string(r.first_type_line) + ")");
  if (classes_missing(r, v))
    add("a patch would add no operator classes: no line '" + std::string(first_line(revoke_line)) +
        "' outside table data takes them, so a restore of the new file lacks mchar_case_ops and "
        "mvarchar_case_ops");
  if (mark_misses(r) > 0)
    add("a restore of the new file would create objects twice (" +
        count_word(mark_misses(r), "line like a line only a patch writes",
                   "lines like lines only a patch writes") +
        ")");
  return s;
}

// Where a near miss is a type statement as a current pg_dump writes it:
// what patches it.
std::string in_current_form(const scanned_near_miss& m) {
  // Near misses of a mark are no type statements. The extra byte is for the line feed put back
  // below, since qualified_trigger is given a complete line; text that would not fit with it gets
  // no hint.
  if (m.miss.mark >= 0 || m.text_size + 1 > qualified_head) return "";
  char whole[qualified_head];
  std::memcpy(whole, m.text, m.text_size);
  whole[m.text_size] = '\n';
  std::size_t schema_size;
  // schema_size is an output the call requires; only whether a rule matched matters here.
  if (qualified_trigger({whole, m.text_size + 1}, schema_size) < 0) return "";
  return "; sqlmend --schema-qualified patches a backup as a current pg_dump writes it";
}

}  // namespace

std::string check_report_text(const check_report& r, const verdict& v) {
  std::string out;
  // Room for `kept` triggers, as many near misses, and the one mark.
  entry order[2 * check_report::kept + 1];
  std::size_t n = in_order(r, order);
  std::string block_end = "'";
  block_end.append(without_line_feed(block_end_line)).append("'");
  for (std::size_t k = 0; k < n; ++k) {
    const entry& e = order[k];
    if (e.what == kind::trigger) {
      const check_report::trigger_item& t = r.triggers[e.index];
      const patch_rule& rule = patch_rules[t.rule];
      // Handled before the other forms, because this one borrows the rule of the REVOKE line, and
      // the sentence below would quote a trigger line that was not met here.
      if (t.met == check_report::form::dump_end) {
        out += where(t.at) + "the end of a database's dump ('" + std::string(first_line(dump_end_second)) +
               "'): the operator classes go before it\n";
        continue;
      }
      out += where(t.at) + "trigger line '" + std::string(without_line_feed(rule.trigger_line)) + "'";
      if (t.met == check_report::form::qualified)
        out += " as a current pg_dump writes it, '" + shown(std::string_view(t.text, t.text_size)) + "'";
      // Inside table data it does not matter whether a statement closes, so the sentence ends
      // here.
      if (t.data.copy_line != 0) {
        out += table_data_words(t.data) + ": a patch would replace table rows\n";
        continue;
      }
      out += ": ";
      // A rule that replaces nothing has no closing line, so it is sorted out first. After that a
      // closes_at_line of 0 can only mean that no block end was met.
      if (!rule.starts_skipping)
        out += "the operator classes go before it\n";
      else if (t.closes_at_line != 0)
        out += "the statement is replaced, up to its " + block_end + " on line " +
               std::to_string(t.closes_at_line) + "\n";
      else
        out += "the statement never closes: no line " + block_end + " follows, so a patch drops the rest\n";
    } else if (e.what == kind::patched) {
      std::string_view mark = without_line_feed(patched_marks[r.mark]);
      std::string_view met(r.patched_text, r.patched_text_size);
      if (r.patched_data.copy_line != 0) {
        out += where(r.patched_at) + "'" + shown(met) + "', a line only a patch writes," +
               table_data_words(r.patched_data) + ": a patch stops here\n";
        continue;
      }
      out += where(r.patched_at) + "already patched: '" + shown(met) + "' is ";
      // The mark's own spelling is added only where the backup's line differs from it.
      if (met != mark) out += "as pg_dump writes '" + std::string(mark) + "', ";
      out += "a line only a patch writes; a patch stops here\n";
    } else {
      const scanned_near_miss& m = r.scanner->near_misses[e.index];
      backup_position at{m.line, m.offset};
      std::string like = "'";
      like.append(without_line_feed(resembled_line(m.miss))).append("'");
      std::string met = "'";
      met.append(shown(std::string_view(m.text, m.text_size))).append("' has ");
      met.append(reasons_in_words(m.miss.reasons));
      // A negative mark means the line resembles a trigger, which a patch would leave unreplaced;
      // otherwise it resembles a line of an earlier patch, which mark_misses counts towards the
      // status.
      if (m.miss.mark < 0)
        out += where(at) + "no trigger line, though like " + like + ": " + met + in_current_form(m) + "\n";
      else
        out += where(at) + "like " + like + ", a line only a patch writes: " + met +
               "; the backup seems patched already, and a restore of a new patch would create that twice\n";
    }
  }
  if (r.triggers_not_kept > 0)
    out +=
        "and " + count_word(r.triggers_not_kept, "more trigger line", "more trigger lines") + " not shown\n";
  if (r.scanner != nullptr && r.scanner->near_misses_not_kept > 0)
    out += "and " + count_word(r.scanner->near_misses_not_kept, "more near miss", "more near misses") +
           " not shown\n";
  // n counts stored findings. Triggers go uncounted by it only after `kept` of them are stored, so
  // they cannot be missed when n is 0.
  if (n == 0) out += "no trigger line and nothing like one\n";
  if (r.unchecked != compression::plain)
    out += "the backup's " + std::string(format_name(r.unchecked)) +
           " data carries no check of its integrity (its writer gave it none): it is read unverified\n";
  // This is how the patch itself would end. It can say exit status 0 while the line after it says
  // that --check returns 1.
  out += "a patch would end with: " + verdict_line(v) + " (exit status " + std::to_string(v.status) + ")\n";
  std::string problems = restore_problems(r, v);
  if (!problems.empty()) out += "but " + problems + ": --check returns 1\n";
  return out;
}

// Writes triggers, mark and near misses as separate fields, each list in its stored order, where
// the text report merges them by offset. Text taken from the backup passes through json_string, so
// odd bytes in it cannot break the object. Absent values are written as null, so the fields are
// the same for every backup.
std::string check_report_json(const check_report& r, const verdict& v, std::string_view backup_name,
                              std::string_view reason) {
  std::string out = "{\"backup\": " + json_string(backup_name) + ", \"trigger_lines\": [";
  for (std::size_t i = 0; i < r.trigger_count; ++i) {
    const check_report::trigger_item& t = r.triggers[i];
    const patch_rule& rule = patch_rules[t.rule];
    const std::string_view text = t.met == check_report::form::qualified ? std::string_view(t.text, t.text_size)
                                  : t.met == check_report::form::dump_end ? first_line(dump_end_first)
                                                                          : without_line_feed(rule.trigger_line);
    const char* form = t.met == check_report::form::qualified ? "schema_qualified"
                       : t.met == check_report::form::dump_end ? "dump_end"
                                                               : "trigger_line";
    // closes_at_line is null both for a statement that never closes and for a rule that replaces
    // none; replaces_statement tells the two apart.
    out += std::string(i == 0 ? "" : ", ") + "{" + json_position(t.at) + ", \"text\": " + json_string(text) +
           ", \"form\": " + json_string(form) +
           ", \"replaces_statement\": " + (rule.starts_skipping ? "true" : "false") +
           ", \"closes_at_line\": " + (t.closes_at_line != 0 ? std::to_string(t.closes_at_line) : "null") +
           ", \"inside_table_data\": " + json_table_data(t.data) + "}";
  }
  out += "], \"trigger_lines_not_shown\": " + std::to_string(r.triggers_not_kept) + ", \"already_patched\": ";
  if (r.patched)
    out.append("{")
        .append(json_position(r.patched_at))
        .append(", \"text\": ")
        .append(json_string(std::string_view(r.patched_text, r.patched_text_size)))
        .append(", \"like\": ")
        .append(json_string(without_line_feed(patched_marks[r.mark])))
        .append(", \"inside_table_data\": ")
        .append(json_table_data(r.patched_data))
        .append("}");
  else
    out += "null";
  out += ", \"near_misses\": [";
  const std::size_t misses = r.scanner != nullptr ? r.scanner->near_miss_count : 0;
  for (std::size_t i = 0; i < misses; ++i) {
    const scanned_near_miss& m = r.scanner->near_misses[i];
    out += std::string(i == 0 ? "" : ", ") + "{" + json_position({m.line, m.offset}) +
           ", \"text\": " + json_string(std::string_view(m.text, m.text_size)) +
           ", \"like\": " + json_string(without_line_feed(resembled_line(m.miss))) +
           ", \"like_a_patched_line\": " + (m.miss.mark >= 0 ? "true" : "false") + ", \"why\": [";
    // Bits may be unset before the first reason, so the bit number cannot decide about the comma,
    // as i does for the outer lists.
    bool first = true;
    for (unsigned bit = 0; bit < near_miss_reason_count; ++bit)
      if (m.miss.reasons & (1u << bit)) {
        out += std::string(first ? "" : ", ") + json_string(reason_name(1u << bit));
        first = false;
      }
    out += "]}";
  }
  std::string problems = restore_problems(r, v);
  // exit_status belongs to the patch's verdict and check_exit_status to --check itself. With a
  // trigger inside table data and a verdict of 0, they are 0 and 1.
  out += "], \"near_misses_not_shown\": " +
         std::to_string(r.scanner != nullptr ? r.scanner->near_misses_not_kept : 0) +
         ", \"verdict\": " + json_string(verdict_line(v)) + ", \"exit_status\": " + std::to_string(v.status) +
         ", \"reason\": " + (reason.empty() ? std::string("null") : json_string(reason)) +
         ", \"restore_problems\": " + (problems.empty() ? "null" : json_string(problems)) +
         ", \"operator_classes_before_types\": " +
         (classes_before_types(r) ? "{\"revoke_line\": " + std::to_string(r.first_revoke_line) +
                                        ", \"type_line\": " + std::to_string(r.first_type_line) + "}"
                                  : std::string("null")) +
         ", \"operator_classes_before\": " +
         (r.classes_line != 0 ? "{\"line\": " + std::to_string(r.classes_line) +
                                    ", \"text\": " + json_string(r.classes_before) + "}"
                              : std::string("null")) +
         ", \"operator_classes_missing\": " + (classes_missing(r, v) ? "true" : "false") +
         ", \"unverified_format\": " +
         (r.unchecked != compression::plain ? json_string(format_name(r.unchecked)) : std::string("null")) +
         ", \"check_exit_status\": " + std::to_string(check_status(r, v)) + "}\n";
  return out;
}
