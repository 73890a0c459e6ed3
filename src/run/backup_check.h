// The report of `sqlmend --check`: what the pass and the near-miss scanner
// met, in the order of the backup, in words a person reads at a glance or as
// one JSON object. Memory is fixed: the first lines of each kind are kept,
// the rest only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pass/dumped_marks.h"
#include "pass/near_miss.h"
#include "pass/patching_pass.h"
#include "run/verdict.h"

struct check_report : pass_observer, near_miss_sink {
  static constexpr std::size_t kept = 100;  // of each kind

  struct trigger_item {
    std::size_t rule;
    backup_position at;
    std::int64_t closes_at_line;  // 0: not closed (yet)
  };
  trigger_item triggers[kept];
  std::size_t trigger_count = 0;
  std::int64_t triggers_not_kept = 0;
  // The first trigger whose statement is being dropped, or `kept`.
  std::size_t open_from = kept;

  struct miss_item {
    near_miss miss;
    backup_position at;
    char text[near_miss_scanner::head_capacity];
    std::size_t text_size;
  };
  miss_item misses[kept];
  std::size_t miss_count = 0;
  std::int64_t misses_not_kept = 0;

  bool patched = false;
  std::size_t mark = 0;
  backup_position patched_at{};
  char patched_text[dumped_mark_head];  // the line as met
  std::size_t patched_text_size = 0;
  // Near misses of a mark: a restore of the new file would create what
  // they create twice.
  std::int64_t mark_misses = 0;

  void trigger(std::size_t rule, backup_position at) override;
  void statement_closed(backup_position at) override;
  void already_patched(std::size_t mark, backup_position at, std::string_view line) override;
  void near_miss_found(const near_miss& m, std::string_view line, std::int64_t line_number,
                       std::uint64_t offset) override;
};

// What --check returns: the status a patch would end with, or 1 where the
// new file would not restore.
int check_status(const check_report& r, const verdict& v);

// One line for each thing found, then the verdict a patch would give and its
// exit status.
std::string check_report_text(const check_report& r, const verdict& v);

// The same as one JSON object (the manual page names its fields).
std::string check_report_json(const check_report& r, const verdict& v, std::string_view backup_name);
