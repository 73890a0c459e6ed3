// Lexes the fuzzer's bytes as a backup through the stage of --check, in
// reads of a size taken from the first byte, beside the plain model of the
// lexer, and stops on any place or end they tell differently; the same
// comparison as the lexer's test against the model (lexing.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "lexing.h"
#include "reference_lexer.h"

namespace {

// One byte at a time, around the look-ahead, the carried line and the
// first take of a read, and all at once; the first bytes '0' to '?' take
// them in order, for seeds written by hand.
constexpr std::size_t read_sizes[] = {1,   2,   3,   7,   63,  64,  65,   100,
                                      127, 128, 129, 256, 257, 513, 4096, std::size_t{1} << 20};

void differ(const std::string& backup, std::size_t max_read, const std::string& what,
            const std::string& lexer, const std::string& model) {
  std::fprintf(stderr,
               "difference in reads of %zu bytes, %zu bytes of backup: %s\n  lexer: %s\n  model: %s\n",
               max_read, backup.size(), what.c_str(), lexer.c_str(), model.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t max_read = read_sizes[data[0] % std::size(read_sizes)];
  const std::string backup(reinterpret_cast<const char*>(data + 1), size - 1);

  // One stage for every input, made fresh in the same memory: a new one
  // each time would cost more page faults than lexing.
  static backup_lexer* const stage = new backup_lexer();
  stage->~backup_lexer();
  new (stage) backup_lexer();
  // The high bit of the first byte: as with --schema-qualified, where the
  // lexer notes more lines (a current pg_dump's type lines, the end of a
  // dump inside something).
  stage->lexer.qualified = (data[0] & 0x80) != 0;

  const reference_lexing plain = reference_lex(backup);
  lexed l;
  read_through(*stage, backup, max_read, l);
  if (!l.reads_ok) differ(backup, max_read, "a read", "failed", "all ok");
  if (l.passed != backup) differ(backup, max_read, "the bytes passed on", l.passed, backup);
  for (const compared_place& p : compare_with_model(backup, plain, l.candidates, stage->records.unclosed)) {
    if (p.lexer == p.model) continue;
    const std::string what = p.at_end ? "what never closed at the end"
                                      : "the candidate at byte " + std::to_string(p.offset) + ", line " +
                                            std::to_string(line_of(backup, p.offset));
    differ(backup, max_read, what, p.lexer, p.model);
  }
  // The near misses, as far as the records keep them.
  std::vector<std::string> misses = model_near_misses(backup, plain, stage->lexer.qualified);
  const std::vector<std::string> found = lexer_near_misses(stage->records);
  if (misses.size() > line_records::kept) misses.resize(line_records::kept);
  if (found != misses) {
    std::string lexer, model;
    for (const std::string& m : found) lexer += "\n    " + m;
    for (const std::string& m : misses) model += "\n    " + m;
    differ(backup, max_read, "the near misses", lexer, model);
  }
  return 0;
}
