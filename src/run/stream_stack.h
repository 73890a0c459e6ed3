// The streams of a run, put together in one place, from the file up: each
// stage is the stream interface over the one below it.
//   the backup:   file, progress counter, format told by the first bytes,
//                 decompression (read ahead in a thread of its own), line
//                 ends, the lexer (--check); the chunk reader reads the top.
//                 A file whose first bytes, or those it holds, name a kind of
//                 file that is no backup is refused at its first read.
//   the new file: file, compression, line ends; a buffered writer writes the top
//   standard output and error: file, line ends
#pragma once

#include "check/backup_lexer.h"
#include "codecs/block_compressor.h"
#include "codecs/decoding_reader.h"
#include "streams/progress_reader.h"
#include "streams/stream.h"
#include "streams/text_mode.h"
#include "streams/threaded_reader.h"

// The Windows console tools read and write in text mode, where a "\r\n"
// pair is a "\n"; the Windows build does the same, and elsewhere the bytes
// pass unchanged. A compressed file holds the text as a plain one would.
#ifdef _WIN32
inline constexpr bool translates_line_ends = true;
#else
inline constexpr bool translates_line_ends = false;
#endif

struct backup_stack {
  progress_reader counted;  // for the progress display: the bytes of the file
  peeked_input peeked;      // its first bytes, which tell its format
  compression format = compression::plain;
  decoding_reader decoded;  // where it is compressed
  threaded_reader ahead;    // decompression beside the pass
  peeked_input inside;      // the first bytes decompressed, which tell what the format holds
  refused_input refused;    // where the file, or what it holds, is no backup the tool reads
  crlf_reader text;         // where line ends are translated
  backup_lexer* lexer = nullptr;  // --check's, on top
};

// Reads the backup's first bytes to tell its format. `lexer`: the stage of
// --check that reads the SQL, on top, or nullptr. `threads` starts the
// stages' threads: the decoder's own, the reading ahead's, the lexer's.
// nullptr, and `why`, where the decoder cannot be set up (no memory).
sequential_file* build_backup_stack(backup_stack& s, sequential_file& file, read_observer& progress,
                                    backup_lexer* lexer, fault& why, thread_starter threads = start_system_thread);

// Ends the reading ahead, if any, once the pass is done with the backup.
void stop_backup_stack(backup_stack& s);

// Whether the backup's compressed data was read without a check of its
// integrity, where its writer gave it none. Once the reading has stopped.
inline bool backup_unchecked(const backup_stack& s) {
  return s.format != compression::plain && read_unchecked(s.decoded);
}

struct output_stack {
  block_compressor compressed;  // where the new file is compressed
  crlf_writer text;             // where line ends are translated
};

// Standard output and error.
writable_file& build_output_stack(output_stack& s, writable_file& file);

// The new file, compressed as asked; nullptr, and `why`, where memory or
// threads for that cannot be had.
writable_file* build_new_file_stack(output_stack& s, writable_file& file, compression format, int level,
                                    unsigned threads, fault& why, thread_starter starter = start_system_thread);
