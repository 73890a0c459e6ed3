/*
 * Links stages held in the caller's struct from the file upwards and returns the top one to read
 * or write through. A stage that is not wanted is skipped by leaving `top` where it was. The links
 * are plain pointers, so the struct and the file must stay in place while the top is in use.
 */
#include "run/stream_stack.h"

#include "codecs/codec_error.h"

namespace {

// Puts `stage` over `below` and returns it, the new top.
template <class Stage, class Stream>
Stage& over(Stage& stage, Stream& below) {
  stage.raw = &below;
  return stage;
}

}  // namespace

sequential_file* build_backup_stack(backup_stack& s, sequential_file& file, read_observer& progress,
                                    backup_lexer* lexer, fault& why, thread_starter threads) {
  sequential_file* top = &file;
  top = &over(s.counted, *top);
  s.counted.observer = &progress;
  top = &over(s.peeked, *top);
  // Fills the head that the next two calls judge, so it has to come before them.
  s.peeked.peek();
  s.format = format_of_magic(s.peeked.head, s.peeked.head_size);
  s.refused.error = refusal_of(s.peeked, compression::plain);
  if (s.format != compression::plain) {
    s.decoded.start_thread = threads;
    if (!start_decoding(s.decoded, s.format, *top)) {
      why = codec_error(s.format, codec_failure::no_memory);
      return nullptr;
    }
    top = &s.decoded;
    // Without a thread the decoding is done by the pass's own.
    s.ahead.start_thread = threads;
    if (s.ahead.start(*top)) top = &s.ahead;
    top = &over(s.inside, *top);
    s.inside.peek();
    // Replaces the finding on the outer bytes: for a compressed backup, what it unpacks to
    // decides.
    s.refused.error = refusal_of(s.inside, s.format);
  }
  // Takes the top without being linked to the stages below, so a read ends here.
  if (s.refused.error) top = &s.refused;
  if (translates_line_ends) top = &over(s.text, *top);
  if (lexer != nullptr) {
    top = &over(*lexer, *top);
    // Beside the pass where a thread can be had; else as the reads come.
    lexer->start_beside(threads);
    s.lexer = lexer;
  }
  return top;
}

void stop_backup_stack(backup_stack& s) {
  // The lexer reads through the read-ahead, so it is stopped first, while that stage still runs
  // beneath it.
  if (s.lexer != nullptr) s.lexer->stop();
  s.ahead.stop();
}

writable_file& build_output_stack(output_stack& s, writable_file& file) {
  writable_file* top = &file;
  if (translates_line_ends) top = &over(s.text, *top);
  return *top;
}

writable_file* build_new_file_stack(output_stack& s, writable_file& file, compression format, int level,
                                    unsigned threads, fault& why, thread_starter starter) {
  writable_file* top = &file;
  if (format != compression::plain) {
    s.compressed.start_thread = starter;
    why = s.compressed.start(*top, format, level, threads);
    if (why) return nullptr;
    top = &s.compressed;
  }
  // Above the compressor, so line ends are translated in the text before it is packed.
  if (translates_line_ends) top = &over(s.text, *top);
  return top;
}
