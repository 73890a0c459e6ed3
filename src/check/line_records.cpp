/*
 * Finds recorded candidates by offset with a cursor that only moves forward, and copies near
 * misses into a fixed array until it is full.
 */
#include "check/line_records.h"

#include <cstring>

const line_candidate* candidate_at(line_records& r, std::uint64_t offset) {
  while (r.taken < r.candidate_count && r.candidates[r.taken].offset < offset) ++r.taken;
  // A match is not passed, so asking its offset again finds it again.
  if (r.taken == r.candidate_count || r.candidates[r.taken].offset != offset) return nullptr;
  return &r.candidates[r.taken];
}

void add_near_miss(line_records& r, const near_miss& m, std::string_view line, std::int64_t number,
                   std::uint64_t offset) {
  // Counted before the room check, so it includes mark misses that are not kept.
  if (m.mark >= 0) ++r.mark_misses;
  if (r.near_miss_count == line_records::kept) {
    ++r.near_misses_not_kept;
    return;
  }
  scanned_near_miss& item = r.near_misses[r.near_miss_count++];
  item.miss = m;
  item.line = number;
  item.offset = offset;
  item.text_size = line.size();
  std::memcpy(item.text, line.data(), line.size());
}
