#include "run/verdict.h"

#include "codecs/codec_error.h"
#include "pass/patch_rules.h"

verdict judge(const pass_result& r) {
  switch (r.outcome) {
    case pass_outcome::write_error:
      return {1, message::error_past, r.found_count};
    case pass_outcome::stream_error:
      return {1, message::cannot_write, 0};
    case pass_outcome::already_patched:
      return {1, message::already_patched, 0};
    case pass_outcome::finished:
      break;
  }
  if (r.skipping) return {1, message::unfinished, r.found_count};
  if (r.found_count <= 1) return {1, message::not_found, 2 - r.found_count};
  return {0, message::all_success, 0};
}

int print_verdict(console& con, const pass_result& r) {
  verdict v = judge(r);
  if (v.said == message::all_success) {
    print_message(con, message::last_find, r.classes_line);
    print_message(con, message::read_count, r.pass_count);
  }
  if (text_of(v.said).argument == message_argument::count)
    print_message(con, v.said, v.count);
  else
    print_message(con, v.said);
  return v.status;
}

std::string verdict_line(const verdict& v) {
  const message_text& t = text_of(v.said);
  std::string line(t.head);
  if (t.argument == message_argument::count) line += std::to_string(v.count);
  line += t.tail;
  return std::string(first_line(line));
}

namespace {

std::string trigger_lines_wanted() {
  std::string s = "a patch needs two of the lines";
  for (std::size_t i = 0; i < std::size(patch_rules); ++i) {
    s += i == 0 ? " '" : i + 1 == std::size(patch_rules) ? "' and '" : "', '";
    s += first_line(patch_rules[i].trigger_line);
  }
  return s + "', each alone on its line";
}

// The fault's words, or what failed where nothing more is known of it.
std::string words_of(failure_cause cause, const fault& f) {
  if (std::string said = failure_text(f); !said.empty()) return said;
  switch (cause) {
    case failure_cause::read:
      return "read failed";
    case failure_cause::close:
      return "close failed";
    default:
      return "write failed";
  }
}

}  // namespace

failure_reason reason_for(const pass_result& r, std::string_view backup_name) {
  if (r.cause != failure_cause::none) {
    failure_reason why{r.cause == failure_cause::read ? reason_about::backup : reason_about::new_file,
                       words_of(r.cause, r.error)};
    if (r.then_cause != failure_cause::none) why.then = words_of(r.then_cause, r.then);
    return why;
  }
  if (r.outcome == pass_outcome::already_patched) {
    const std::string mark(first_line(patched_marks[r.mark]));
    std::string said = "line " + std::to_string(r.mark_line) + " is '" + r.mark_text + "', ";
    if (r.mark_dumped)
      said += "which pg_dump writes for '" + mark +
              "', a line only a patch writes: the backup was patched and dumped again";
    else
      said += "which only a patch writes: the backup is already patched";
    return {reason_about::backup, said + ", and patching it again would create that twice"};
  }
  if (r.outcome != pass_outcome::finished) return {reason_about::new_file, "write failed"};
  const message_text& hint = text_of(message::check_hint);
  // Standard input is used up: --check is to read the same backup again.
  const std::string see_why =
      backup_name == "-" ? "; run 'sqlmend --check' on the same backup to see why"
                         : "; " + std::string(hint.head) + std::string(backup_name) + std::string(hint.tail);
  if (r.skipping)
    return {reason_about::backup, "the backup ends inside a replaced statement: no line '" +
                                      std::string(first_line(block_end_line)) + "' closes it"};
  if (r.found_count == 0)
    return {reason_about::backup, "no trigger line found; " + trigger_lines_wanted() + see_why};
  if (r.found_count == 1)
    return {reason_about::backup, "only one trigger line found; " + trigger_lines_wanted() + see_why};
  return {reason_about::backup, ""};
}
