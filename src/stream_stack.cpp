/*
 * Links the stages for reading the backup and for writing output, from the file up, and returns
 * the top. The stages live in the caller's struct, which must outlast the use of that top.
 */
#include "stream_stack.h"

namespace {

// Puts `stage` over `below` and returns it, the new top.
template <class Stage, class Stream>
Stage& over(Stage& stage, Stream& below) {
  stage.raw = &below;
  return stage;
}

}  // namespace

sequential_file& build_backup_stack(backup_stack& s, sequential_file& file, progress_display& progress,
                                    near_miss_sink* near_misses) {
  sequential_file* top = &file;
  top = &over(s.counted, *top);
  s.counted.display = &progress;
  // Above the counter, so progress counts the file's own bytes, and below the scanner, which sees
  // translated text.
  if (translates_line_ends) top = &over(s.text, *top);
  if (near_misses != nullptr) {
    top = &over(s.scanned, *top);
    s.scanned.sink = near_misses;
  }
  return *top;
}

writable_file& build_output_stack(output_stack& s, writable_file& file) {
  writable_file* top = &file;
  if (translates_line_ends) top = &over(s.text, *top);
  return *top;
}
