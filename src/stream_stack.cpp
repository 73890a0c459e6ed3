#include "stream_stack.h"

namespace {

// Puts `stage` over `below` and returns it, the new top.
template <class Stage, class Stream>
Stage& over(Stage& stage, Stream& below) {
  stage.raw = &below;
  return stage;
}

}  // namespace

sequential_file& build_backup_stack(backup_stack& s, sequential_file& file, progress_display& progress) {
  sequential_file* top = &file;
  top = &over(s.counted, *top);
  s.counted.display = &progress;
  if (translates_line_ends) top = &over(s.text, *top);
  return *top;
}

writable_file& build_output_stack(output_stack& s, writable_file& file) {
  writable_file* top = &file;
  if (translates_line_ends) top = &over(s.text, *top);
  return *top;
}
