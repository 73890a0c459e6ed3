#include "patching_pass.h"

#include <cstring>

#include "decimal.h"
#include "patch_rules.h"

using namespace std::string_view_literals;

static const patch_rule* matching_rule(chunk c) {
  for (const patch_rule& rule : patch_rules)
    if (c.size == rule.trigger_line.size() &&
        std::memcmp(c.data, rule.trigger_line.data(), c.size) == 0)
      return &rule;
  return nullptr;
}

static bool is_block_end(chunk c) {
  return c.size == block_end_line.size() &&
         std::memcmp(c.data, block_end_line.data(), c.size) == 0;
}

static void print_progress(console& con, std::string_view head, std::int64_t found_count,
                           std::string_view tail) {
  print(con, head);
  print(con, to_decimal(found_count).view());
  print(con, tail);
  end_message(con);
}

// "i = %d\nbuffer %s\n": the chunk shows up to its first zero byte.
static void print_trace(console& con, const decimal_text& count, chunk c) {
  const void* zero = std::memchr(c.data, '\0', c.size);
  std::size_t shown = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - c.data) : c.size;
  print(con, "i = "sv);
  print(con, count.view());
  print(con, "\nbuffer "sv);
  print(con, {c.data, shown});
  print(con, "\n"sv);
  end_message(con);
}

pass_result run_patching_pass(chunk_reader& input, buffered_writer& output, console& con) {
  pass_result r;
  decimal_text count = to_decimal(0);
  while (!input.eof) {
    ++r.pass_count;
    increment(count);
    chunk c = read_chunk(input);
    if (c.size != 0) {
      if (const patch_rule* rule = matching_rule(c)) {
        ++r.found_count;
        print_progress(con, "catch "sv, r.found_count, " of 2 \xD3ut\n"sv);
        for (std::string_view text : rule->texts) {
          if (!text.empty() && !write_text(output, text)) {
            r.outcome = pass_outcome::write_error;
            return r;
          }
        }
        print_progress(con, "past "sv, r.found_count, " of 3 \xD3ut\n"sv);
        if (rule->starts_skipping) r.skipping = true;
      }
      // A failed copy shows in the error test below.
      if (!r.skipping) write_bytes(output, c.data, c.size);
      if (is_block_end(c)) r.skipping = false;
    }
    // A read that fails delivers nothing and sets the reader's error, so this
    // test also ends the pass on a failed read.
    if (input.error || output.error) {
      r.outcome = pass_outcome::stream_error;
      return r;
    }
    if (r.pass_count > trace_threshold) print_trace(con, count, c.size != 0 ? c : input.last);
  }
  if (!flush(output)) r.outcome = pass_outcome::stream_error;
  return r;
}
