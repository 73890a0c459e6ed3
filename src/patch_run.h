// The tool's driver: checks the command line, opens both files, runs the
// patching pass once and turns its result into a verdict and exit status.
#pragma once

#include "buffered_writer.h"
#include "chunk_reader.h"
#include "console.h"
#include "patching_pass.h"

// argv holds the program name, then the arguments. Returns 0 on success, 1
// on every failure.
int run_patch(int argc, char** argv);

// What follows the opening of the files: the pass from `input` into
// `output`, the close of the new file, and the verdict; returns the exit
// status. The verdict waits for the close, since only then is the new file
// known to be complete.
int patch_and_close(chunk_reader& input, buffered_writer& output, console& con);

// Prints the verdict that belongs to the pass's result and returns the exit
// status it means.
int print_verdict(console& con, const pass_result& r);
