// The report of `sqlmend --check`: what the pass and the line scanner met,
// in the order of the backup, in words a person reads at a glance or as one
// JSON object, and what a restore of the new file would meet. Memory is
// fixed: the first lines of each kind are kept, the rest only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/format.h"
#include "pass/dumped_marks.h"
#include "check/line_scanner.h"
#include "pass/patching_pass.h"
#include "run/verdict.h"

// Where a line stands in table data: the table and its COPY line.
struct in_table_data {
  std::int64_t copy_line = 0;  // 0: not in table data
  std::size_t name_size = 0;
  char name[sizeof(copy_block{}.name)];
};

struct check_report : pass_observer {
  static constexpr std::size_t kept = 100;  // of each kind
  const line_scanner* scanner = nullptr;    // where the lines of table data are known

  struct trigger_item {
    std::size_t rule;
    backup_position at;
    std::int64_t closes_at_line;  // 0: not closed (yet)
    in_table_data data;
  };
  trigger_item triggers[kept];
  std::size_t trigger_count = 0;
  std::int64_t triggers_not_kept = 0;
  // The first trigger whose statement is being dropped, or `kept`.
  std::size_t open_from = kept;
  std::int64_t data_triggers = 0;                           // trigger lines in table data
  std::int64_t first_revoke_line = 0, first_type_line = 0;  // outside table data

  bool patched = false;
  std::size_t mark = 0;
  backup_position patched_at{};
  char patched_text[dumped_mark_head];  // the line as met
  std::size_t patched_text_size = 0;
  in_table_data patched_data;

  // The format whose data carried no check of its integrity, or plain.
  compression unchecked = compression::plain;

  void trigger(std::size_t rule, backup_position at) override;
  void statement_closed(backup_position at) override;
  void already_patched(std::size_t mark, backup_position at, std::string_view line) override;
};

// What --check returns: the status a patch would end with, or 1 where the
// new file would not restore as the backup would.
int check_status(const check_report& r, const verdict& v);

// One line for each thing found, then the verdict a patch would give and its
// exit status, and what a restore would meet.
std::string check_report_text(const check_report& r, const verdict& v);

// The same as one JSON object (the manual page names its fields).
// `reason`: why a patch would fail, as it would give it; empty on success.
std::string check_report_json(const check_report& r, const verdict& v, std::string_view backup_name,
                              std::string_view reason);
