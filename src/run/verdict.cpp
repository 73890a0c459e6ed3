/*
 * Turns the result of a pass into what the run reports, along two separate paths. One picks a
 * message, a count and an exit status, printed to the console or flattened into one line for the
 * progress display. The other builds a fault that says which file is concerned and why, worded
 * later through a domain of its own. Both paths test the result in much the same order, so a
 * change to one usually needs the same change in the other.
 */
#include "run/verdict.h"

#include "pass/patch_rules.h"

verdict judge(const pass_result& r) {
  switch (r.outcome) {
    case pass_outcome::write_error:
      return {1, run_message::error_past, r.found_count};
    case pass_outcome::stream_error:
      return {1, run_message::cannot_write, 0};
    case pass_outcome::already_patched:
      return {1, run_message::already_patched, 0};
    case pass_outcome::finished:
      break;
  }
  // Tested before the count, since a pass can find its trigger lines and still end inside a
  // statement it was replacing.
  if (r.skipping) return {1, run_message::unfinished, r.found_count};
  // The message carries how many are lacking, not how many were found: with none found it reads
  // "Can't find 2 cut", with one "Can't find 1 cut".
  if (r.found_count <= 1) return {1, run_message::not_found, 2 - r.found_count};
  return {0, run_message::all_success, 0};
}

int print_verdict(console& con, const pass_result& r) {
  verdict v = judge(r);
  if (v.said == run_message::all_success) {
    print_message(con, run_message::last_find, r.classes_line);
    print_message(con, run_message::read_count, r.pass_count);
  }
  // The two overloads differ in whether a number is passed, so the table entry decides which one
  // fits the message.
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
  // Keeps the display to one row: the table's texts end in line feeds, and the tail of error_past
  // even has a character after its own.
  return std::string(first_line(line));
}

namespace {

// Why a pass failed where no fault of a file stands behind it.
enum class shortfall : std::uint8_t {
  no_trigger,       // `text`: the backup's name, for where to look
  one_trigger,      // likewise
  unfinished,       // no line closes the last replaced statement
  patched,          // `code`: the line, `format`: the mark, `text`: the line as met
  patched_dumped,   // likewise, in the form pg_dump writes it
  read_failed,      // a file's failure of which nothing more is known
  write_failed,
  close_failed,
};

std::string trigger_lines_wanted() {
  std::string s = "a patch needs two of the lines";
  for (std::size_t i = 0; i < std::size(patch_rules); ++i) {
    // Each separator closes the quote before it and opens the next, and the return closes the
    // last. Two rules A and B give 'A' and 'B'; three would give 'A', 'B' and 'C'.
    s += i == 0 ? " '" : i + 1 == std::size(patch_rules) ? "' and '" : "', '";
    s += first_line(patch_rules[i].trigger_line);
  }
  return s + "', each alone on its line";
}

std::string shortfall_words(const fault& f) {
  const message_text& hint = text_of(run_message::check_hint);
  // Standard input is used up: --check is to read the same backup again.
  auto see_why = [&] {
    return f.text == "-" ? std::string("; run 'sqlmend --check' on the same backup to see why")
                         : "; " + std::string(hint.head) + f.text + std::string(hint.tail);
  };
  switch (static_cast<shortfall>(f.what)) {
    case shortfall::no_trigger:
      return "no trigger line found; " + trigger_lines_wanted() + see_why();
    case shortfall::one_trigger:
      return "only one trigger line found; " + trigger_lines_wanted() + see_why();
    case shortfall::unfinished:
      return "the backup ends inside a replaced statement: no line '" + std::string(first_line(block_end_line)) +
             "' closes it";
    case shortfall::patched:
    case shortfall::patched_dumped: {
      // Here `format` is an index into patched_marks, put there by short_of, and not a compression
      // format.
      const std::string mark(first_line(patched_marks[f.format]));
      std::string said = "line " + std::to_string(f.code) + " is '" + f.text + "', ";
      if (static_cast<shortfall>(f.what) == shortfall::patched_dumped)
        said += "which pg_dump writes for '" + mark +
                "', a line only a patch writes: the backup was patched and dumped again";
      else
        said += "which only a patch writes: the backup is already patched";
      return said + ", and patching it again would create that twice";
    }
    case shortfall::read_failed:
      return "read failed";
    case shortfall::write_failed:
      return "write failed";
    case shortfall::close_failed:
      return "close failed";
  }
  return "failed";
}

const fault_domain shortfalls{shortfall_words};

// Reuses the fault's fields for the shortfall's own data: `mark` goes where the format stands and
// `line` where the code stands. The mark is narrowed to a byte, so it must stay below 256 to index
// the table rightly.
fault short_of(shortfall what, std::string text = {}, std::int64_t line = 0, int mark = 0) {
  return {&shortfalls, static_cast<std::uint8_t>(mark), static_cast<std::uint8_t>(what), line, std::move(text)};
}

// The fault, or what failed where it has no words.
fault with_words(failure_cause cause, const fault& f) {
  // A fault that can already be worded is kept as it is, so the general words serve only as a
  // fallback.
  if (!failure_text(f).empty()) return f;
  switch (cause) {
    case failure_cause::read:
      return short_of(shortfall::read_failed);
    case failure_cause::close:
      return short_of(shortfall::close_failed);
    default:
      return short_of(shortfall::write_failed);
  }
}

}  // namespace

// A recorded cause wins over the outcome, as it holds the fault of the file itself. After that
// come the patched mark, an outcome with no known cause, the unfinished statement and the count of
// trigger lines. A result that passes them all gets an empty fault.
failure_reason reason_for(const pass_result& r, std::string_view backup_name) {
  if (r.cause != failure_cause::none) {
    failure_reason why{r.cause == failure_cause::read ? reason_about::backup : reason_about::new_file,
                       with_words(r.cause, r.error)};
    // Set only when a second failure followed, which is what reason_words tests before it adds ";
    // then".
    if (r.then_cause != failure_cause::none) why.then = with_words(r.then_cause, r.then);
    return why;
  }
  if (r.outcome == pass_outcome::already_patched)
    return {reason_about::backup, short_of(r.mark_dumped ? shortfall::patched_dumped : shortfall::patched,
                                           r.mark_text, r.mark_line, r.mark)};
  // Already patched was handled above, so what is left here is a failed write that recorded no
  // cause.
  if (r.outcome != pass_outcome::finished) return {reason_about::new_file, short_of(shortfall::write_failed)};
  if (r.skipping) return {reason_about::backup, short_of(shortfall::unfinished)};
  if (r.found_count == 0) return {reason_about::backup, short_of(shortfall::no_trigger, std::string(backup_name))};
  if (r.found_count == 1) return {reason_about::backup, short_of(shortfall::one_trigger, std::string(backup_name))};
  return {reason_about::backup, {}};
}

std::string reason_words(const failure_reason& r, std::string_view new_name) {
  std::string words = failure_text(r.why);
  if (r.then) words.append("; then ").append(new_name).append(": ").append(failure_text(r.then));
  return words;
}
