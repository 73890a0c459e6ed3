// The streams of a run, put together in one place, from the file up: each
// stage is the stream interface over the one below it.
//   the backup:   file, progress counter, line ends, near misses (--check);
//                 the chunk reader reads the top
//   the new file: file, line ends; a buffered writer writes the top
//   standard output and error: the same as the new file
#pragma once

#include "near_miss.h"
#include "progress.h"
#include "stream.h"
#include "text_mode.h"

// The Windows console tools read and write in text mode, where a "\r\n"
// pair is a "\n"; the Windows build does the same, and elsewhere the bytes
// pass unchanged.
#ifdef _WIN32
inline constexpr bool translates_line_ends = true;
#else
inline constexpr bool translates_line_ends = false;
#endif

struct backup_stack {
  progress_reader counted;    // for the progress display
  crlf_reader text;           // where line ends are translated
  near_miss_scanner scanned;  // for --check
};

// `near_misses`: where the scanner reports, nullptr for no scanner.
sequential_file& build_backup_stack(backup_stack& s, sequential_file& file, progress_display& progress,
                                    near_miss_sink* near_misses = nullptr);

struct output_stack {
  crlf_writer text;  // where line ends are translated
};

writable_file& build_output_stack(output_stack& s, writable_file& file);
