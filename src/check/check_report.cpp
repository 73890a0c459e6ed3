/*
 * Collects what a patching pass meets and judges from it whether a restore of the new file would
 * go wrong. The observer methods run while the pass does: the trigger callbacks go through add(),
 * which asks met_at() for the place in the SQL, updates the counters and per-database state, and
 * keeps an item if there is room. The free functions read that state once the pass is over, since
 * what they say of the last database rests on fields that the next trigger could still change.
 * restore_problems() turns it into sentences, and both check_status() and walk_report() build on
 * its result.
 */
#include "check/check_report.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the line at `offset` stands, as the lexer noted it; `noted`: whether
// the lexer notes every such line, or only those inside something.
where_met met_at(check_report& r, std::uint64_t offset, bool noted = true) {
  where_met m;
  m.line_offset = offset;
  // Must come before the lookup: a lexer that runs beside the pass may not have recorded this line
  // yet.
  if (r.lexer != nullptr) r.lexer->caught_up();
  const line_candidate* c = r.records != nullptr ? candidate_at(*r.records, offset) : nullptr;
  // Without a candidate the line keeps its own offset as its start, so rest_of_a_line() is false
  // for it.
  if (c == nullptr) {
    r.unlocated += r.records != nullptr && noted ? 1 : 0;
    return m;
  }
  m.where = c->where;
  m.line_offset = c->line_offset;
  if (m.where.inside == sql_inside::table_data) {
    // The name is copied into the result, so a writer needs no lookup of the block later.
    const copy_block& b = block_of(*r.records, m.where.block);
    m.table_size = b.name_size;
    std::memcpy(m.table, b.name, b.name_size);
  }
  return m;
}

// Text without a line feed comes back whole, as find() then gives npos.
constexpr std::string_view first_line_of(std::string_view text) { return text.substr(0, text.find('\n')); }

std::string count_word(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Returns the kept item, or nullptr once `kept` items are stored. All counters and per-database
// fields are updated before that test, so they cover the triggers that are not kept too.
check_report::trigger_item* check_report::add(std::size_t rule, backup_position at, form how) {
  where_met met = met_at(*this, at.offset, how != form::dump_end);
  std::int64_t before = 0;
  // The end of a dump is pg_dump's own comment; the lexer notes it only
  // where it stands in something else (a string, a body, table data).
  if (met.where.inside == sql_inside::table_data) {
    ++data_triggers;
  } else if (met.where.inside != sql_inside::nothing) {
    ++text_triggers;
  }
  // Counted apart from the place: a trigger inside a string that is also the rest of a longer line
  // raises both text_triggers and cut_triggers.
  if (rest_of_a_line(met, at)) ++cut_triggers;
  if (among_statements(met, at)) {
    if (met.where.database != database) {
      if (first_revoke != 0 && first_type == 0 && revoke_line_alone == 0) revoke_line_alone = first_revoke;
      database = met.where.database;
      std::fill(std::begin(first_line), std::end(first_line), 0);
      first_revoke = first_type = 0;
    }
    if (how == form::dump_end) {
      // Once per database, where no REVOKE line took the classes.
    } else if (first_line[rule] != 0) {
      before = first_line[rule];
      ++repeated_triggers;
    } else {
      first_line[rule] = at.line;
    }
    // The operator classes go before the REVOKE line: the types they use
    // must come before it in the same database.
    if (!patch_rules[rule].starts_skipping) {
      if (first_revoke == 0 && how == form::line) first_revoke = at.line;
    } else if (first_type == 0) {
      first_type = at.line;
      // Unlike first_type, this is not reset with the database, as classes_missing() asks about
      // the whole backup.
      if (first_type_line == 0) first_type_line = at.line;
      if (first_revoke != 0 && revoke_line_before == 0) {
        revoke_line_before = first_revoke;
        type_line_after = first_type;
      }
    }
  }
  // Wherever the pass takes the classes' line outside table data, it
  // writes them.
  if (!patch_rules[rule].starts_skipping && met.where.inside != sql_inside::table_data && classes_line == 0) {
    classes_line = at.line;
    classes_before = how == form::line ? first_line_of(revoke_line) : first_line_of(dump_end_second);
  }
  if (trigger_count == kept) {
    ++triggers_not_kept;
    return nullptr;
  }
  // Set only by a kept trigger, and left alone while a statement is open, so that
  // statement_closed() starts at the first one.
  if (patch_rules[rule].starts_skipping && open_from == kept) open_from = trigger_count;
  trigger_item& item = triggers[trigger_count++];
  item.rule = rule;
  item.at = at;
  item.closes_at_line = 0;
  item.met = met;
  item.met_before_line = before;
  item.how = how;
  item.text_size = 0;
  return &item;
}

void check_report::trigger(std::size_t rule, backup_position at) { add(rule, at, form::line); }

void check_report::qualified_trigger(std::size_t rule, backup_position at, std::string_view line) {
  // A null item means the list is full: the trigger is counted, but its text is dropped.
  if (trigger_item* item = add(rule, at, form::qualified)) {
    item->text_size = std::min(line.size(), sizeof item->text);
    std::memcpy(item->text, line.data(), item->text_size);
  }
}

void check_report::classes_before_dump_end(backup_position at) {
  // The classes count as the REVOKE rule's do.
  constexpr std::size_t classes_rule = std::size(patch_rules) - 1;
  static_assert(!patch_rules[classes_rule].starts_skipping, "the last rule writes the operator classes");
  add(classes_rule, at, form::dump_end);
}

void check_report::statement_closed(backup_position at) {
  // With nothing open, open_from equals `kept`, which trigger_count cannot pass, so the loop does
  // not run. Triggers of other rules in between keep 0.
  for (std::size_t i = open_from; i < trigger_count; ++i)
    if (patch_rules[triggers[i].rule].starts_skipping) triggers[i].closes_at_line = at.line;
  open_from = kept;
}

void check_report::already_patched(std::size_t m, backup_position at, std::string_view line) {
  patched = true;
  mark = m;
  patched_at = at;
  if (line.ends_with('\n')) line.remove_suffix(1);
  // A longer line is cut to the buffer, and the size is stored because no terminator is written.
  patched_text_size = std::min(line.size(), sizeof patched_text);
  std::memcpy(patched_text, line.data(), patched_text_size);
  patched_met = met_at(*this, at.offset);
}

bool classes_before_types(const check_report& r) { return r.revoke_line_before != 0; }

std::int64_t classes_without_types(const check_report& r, const patch_verdict& v) {
  if (v.status != 0) return 0;
  // An earlier database was recorded by add() when a later one began. The last is never left that
  // way, so its own fields are tested below.
  if (r.revoke_line_alone != 0) return r.revoke_line_alone;
  // The last database.
  return r.first_revoke != 0 && r.first_type == 0 ? r.first_revoke : 0;
}

// Where a patch fails, its verdict says enough; where it stops early, the
// rest of the backup is not known.
bool classes_missing(const check_report& r, const patch_verdict& v) {
  return v.status == 0 && r.first_type_line != 0 && r.classes_line == 0;
}

const line_context* unclosed_at_end(const check_report& r) {
  // `unclosed` is read only once the lexer has ended. The pointer leads into the records and is
  // good only as long as they are.
  return r.records != nullptr && r.records->ended && r.records->unclosed.inside != sql_inside::nothing
             ? &r.records->unclosed
             : nullptr;
}

namespace {

std::int64_t mark_misses(const check_report& r) { return r.records != nullptr ? r.records->mark_misses : 0; }

std::string_view unclosed_words(sql_inside what) {
  switch (what) {
    case sql_inside::string:
      return "the string constant";
    case sql_inside::quoted_name:
      return "the quoted name";
    case sql_inside::dollar_body:
      return "the dollar-quoted body";
    default:
      return "the comment";
  }
}

}  // namespace

// `out` needs room for max_restore_problems entries: there are eight tests, and each adds at most
// one. Returns how many were written.
std::size_t restore_problems(const check_report& r, const patch_verdict& v, restore_problem* out) {
  std::size_t n = 0;
  if (r.data_triggers > 0)
    out[n++] = {"a patch would change table data (" +
                count_word(r.data_triggers, "trigger line", "trigger lines") + " inside it)"};
  if (r.text_triggers > 0)
    out[n++] = {"a patch would change strings, bodies or comments (" +
                count_word(r.text_triggers, "trigger line", "trigger lines") + " inside them)"};
  if (r.cut_triggers > 0)
    out[n++] = {"a patch would cut into longer lines (" +
                count_word(r.cut_triggers, "trigger line that is", "trigger lines that are") + " the rest of one)"};
  if (classes_before_types(r))
    out[n++] = {"the operator classes would come before their types (REVOKE on line " +
                std::to_string(r.revoke_line_before) + ", the first replaced statement on line " +
                std::to_string(r.type_line_after) + ")"};
  if (const std::int64_t alone = classes_without_types(r, v); alone != 0)
    out[n++] = {"a patch would write the operator classes into a database where it replaces no type statement "
                "(REVOKE on line " +
                std::to_string(alone) + "), and a restore cannot create them there without their types"};
  if (classes_missing(r, v))
    out[n++] = {"a patch would add no operator classes: no line '" + std::string(first_line_of(revoke_line)) +
                "' outside table data takes them, so a restore of the new file lacks mchar_case_ops and "
                "mvarchar_case_ops"};
  if (r.repeated_triggers > 0 || mark_misses(r) > 0) {
    // Both causes share one entry. Two repeats and one mark miss give "2 trigger lines met again
    // in one database, 1 line like a line only a patch writes".
    std::string why;
    if (r.repeated_triggers > 0)
      why = count_word(r.repeated_triggers, "trigger line", "trigger lines") + " met again in one database";
    if (mark_misses(r) > 0)
      why += (why.empty() ? "" : ", ") + count_word(mark_misses(r), "line like a line only a patch writes",
                                                    "lines like lines only a patch writes");
    out[n++] = {"a restore of the new file would create objects twice (" + why + ")"};
  }
  if (const line_context* u = unclosed_at_end(r))
    out[n++] = {std::string(unclosed_words(u->inside)) + " that begins on line " + std::to_string(u->began_line) +
                " never closes (the lexer reads the rest of the backup as part of it)"};
  return n;
}

int check_status(const check_report& r, const patch_verdict& v) {
  restore_problem problems[max_restore_problems];
  // Any problem gives 1, even where the verdict carries another nonzero status.
  return restore_problems(r, v, problems) > 0 ? 1 : v.status;
}

void walk_report(const check_report& r, const patch_verdict& v, report_writer& w) {
  // What was found, in the order of the backup.
  enum class kind { trigger, near_miss, patched };
  struct entry {
    std::uint64_t offset;
    kind what;
    std::size_t index;
  };
  // Room for both full lists and the single patched mark.
  entry order[check_report::kept + line_records::kept + 1];
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.trigger_count; ++i) order[n++] = {r.triggers[i].at.offset, kind::trigger, i};
  const std::size_t misses = r.records != nullptr ? r.records->near_miss_count : 0;
  for (std::size_t i = 0; i < misses; ++i) order[n++] = {r.records->near_misses[i].offset, kind::near_miss, i};
  if (r.patched) order[n++] = {r.patched_at.offset, kind::patched, 0};
  // Stable, so entries at the same offset stay as they were filled in: trigger, near miss, patched
  // mark.
  std::stable_sort(order, order + n, [](const entry& a, const entry& b) { return a.offset < b.offset; });
  for (std::size_t k = 0; k < n; ++k) {
    switch (order[k].what) {
      case kind::trigger:
        w.trigger(r.triggers[order[k].index]);
        break;
      case kind::near_miss:
        w.near_miss(r.records->near_misses[order[k].index]);
        break;
      case kind::patched:
        w.patched(r);
        break;
    }
  }
  // These closing calls are made even with zero counts, a null context or no problems, so a writer
  // must handle those.
  w.not_shown(r.triggers_not_kept, r.records != nullptr ? r.records->near_misses_not_kept : 0);
  w.end_of_backup(unclosed_at_end(r), r.unverified_format);
  w.verdict(v);
  restore_problem problems[max_restore_problems];
  std::size_t count = restore_problems(r, v, problems);
  w.problems(problems, count, r, check_status(r, v));
}
