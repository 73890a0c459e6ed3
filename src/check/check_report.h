// The report of `sqlmend --check`, as one model: what the pass met (told
// through pass_observer), each with where it stands in the SQL as the
// lexer read it (line_records.h), the near misses, and what a restore of
// the new file would meet. The text and the JSON writers both walk it with
// walk_report(), in one order. Memory is fixed: the first lines of each
// kind are kept, the rest only counted.
//
// A new check is its rule (in the lexer or here), its field in the model,
// and a line in each writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "check/backup_lexer.h"
#include "check/line_records.h"
#include "pass/current_dump.h"
#include "pass/dumped_marks.h"
#include "pass/patching_pass.h"

// Where a trigger line or a patched mark stands.
struct where_met {
  line_context where;
  std::uint64_t line_offset = 0;  // its line's first byte: before the chunk where it is the rest of a longer line
  std::size_t table_size = 0;     // where it is table data: the table, as its COPY names it
  char table[sizeof(copy_block{}.name)];
};

inline bool rest_of_a_line(const where_met& w, backup_position at) { return w.line_offset != at.offset; }
// Whether a restore runs it as a statement of its own.
inline bool among_statements(const where_met& w, backup_position at) {
  return w.where.inside == sql_inside::nothing && !rest_of_a_line(w, at);
}

struct check_report : pass_observer {
  static constexpr std::size_t kept = 100;  // of each kind
  line_records* records = nullptr;          // the lexer's
  backup_lexer* lexer = nullptr;            // which the records wait for, where it lexes beside the pass

  // How a trigger was met: its trigger line, the line in the form a current
  // pg_dump writes it (--schema-qualified), or the end of a database's dump
  // that the operator classes go before.
  enum class form : std::uint8_t { line, qualified, dump_end };
  struct trigger_item {
    std::size_t rule;
    backup_position at;
    std::int64_t closes_at_line;  // 0: not closed (yet)
    where_met met;
    std::int64_t met_before_line;  // the same trigger line earlier in this database, or 0
    form how = form::line;
    std::size_t text_size = 0;  // of the qualified line as met
    char text[qualified_head];
  };
  trigger_item triggers[kept];
  std::size_t trigger_count = 0;
  std::int64_t triggers_not_kept = 0;
  std::size_t open_from = kept;  // the first trigger whose statement is being dropped, or `kept`

  // What a restore of the new file would meet, counted over all trigger lines.
  std::int64_t data_triggers = 0;     // inside table data
  std::int64_t text_triggers = 0;     // inside strings, names, bodies, comments, psql commands
  std::int64_t cut_triggers = 0;      // the rest of a longer line
  std::int64_t repeated_triggers = 0;  // met again in one database
  // The first database whose REVOKE line comes before its first replaced
  // statement: both lines.
  std::int64_t revoke_line_before = 0, type_line_after = 0;
  // The first database left behind whose REVOKE line took the operator
  // classes though none of its type statements is replaced (an old
  // pg_dumpall writes the line in every database): that line.
  std::int64_t revoke_line_alone = 0;
  // The first line the operator classes go before, outside table data, and
  // what it is; 0 where they go nowhere.
  std::int64_t classes_line = 0;
  std::int64_t first_type_line = 0;  // the first replaced statement, in any database
  std::string_view classes_before;

  // Per database, as the trigger lines come.
  std::uint32_t database = 0;
  std::int64_t first_line[std::size(patch_rules)] = {};
  std::int64_t first_revoke = 0, first_type = 0;

  bool patched = false;
  std::size_t mark = 0;
  backup_position patched_at{};
  char patched_text[dumped_mark_head];  // the line as met
  std::size_t patched_text_size = 0;
  where_met patched_met;

  // Lines the pass fired on that the lexer had not noted: none, where the
  // lexer follows the chunks as the pass reads them.
  std::int64_t unlocated = 0;

  // The compressed format whose data carried no check of its integrity,
  // or empty.
  std::string_view unverified_format;

  void trigger(std::size_t rule, backup_position at) override;
  void statement_closed(backup_position at) override;
  void already_patched(std::size_t mark, backup_position at, std::string_view line) override;
  void qualified_trigger(std::size_t rule, backup_position at, std::string_view line) override;
  void classes_before_dump_end(backup_position at) override;

 private:
  trigger_item* add(std::size_t rule, backup_position at, form how);
};

// What a patch of the backup would end with, in its words.
struct patch_verdict {
  int status;
  std::string words;   // the message it ends with
  std::string reason;  // why it fails, as it would give it; empty on success
};

bool classes_before_types(const check_report& r);

// A patch that succeeds and writes the operator classes into a database
// where it replaces no type statement, so that a restore cannot create
// them there: the REVOKE line that takes them, or 0.
std::int64_t classes_without_types(const check_report& r, const patch_verdict& v);

// A patch that succeeds, with type statements replaced and the operator
// classes that go with them written nowhere: a restore of the new file
// lacks them.
bool classes_missing(const check_report& r, const patch_verdict& v);

// The string, body or comment that the backup ends inside, or nullptr.
const line_context* unclosed_at_end(const check_report& r);

// What --check returns: the status a patch would end with, or 1 where the
// new file would not restore as the backup would, or the lexer could not
// follow the backup to its end.
int check_status(const check_report& r, const patch_verdict& v);

// What a restore of the new file would meet, in words, one by one.
struct restore_problem {
  std::string words;
};
std::size_t restore_problems(const check_report& r, const patch_verdict& v, restore_problem* out);
inline constexpr std::size_t max_restore_problems = 8;

// The model, walked in one order by both writers: what was found in the
// order of the backup, then what was not shown, the end of the backup, the
// verdict and what a restore would meet.
struct report_writer {
  virtual ~report_writer() = default;
  virtual void trigger(const check_report::trigger_item& t) = 0;
  virtual void patched(const check_report& r) = 0;
  virtual void near_miss(const scanned_near_miss& m) = 0;
  virtual void not_shown(std::int64_t triggers, std::int64_t near_misses) = 0;
  virtual void end_of_backup(const line_context* unclosed, std::string_view unverified_format) = 0;
  virtual void verdict(const patch_verdict& v) = 0;
  virtual void problems(const restore_problem* p, std::size_t n, const check_report& r, int status) = 0;
};

void walk_report(const check_report& r, const patch_verdict& v, report_writer& w);
