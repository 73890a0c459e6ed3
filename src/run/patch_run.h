// The tool's driver: reads the command line, opens both files, runs the
// patching pass once and turns its result into a verdict, an exit status
// and, for a failure, the reason on standard error.
#pragma once

#include "pass/chunk_reader.h"
#include "pass/patching_pass.h"
#include "streams/buffered_writer.h"
#include "streams/console.h"

// argv holds the program name, then the arguments. Returns 0 on success, 1
// on every failure (and 0 for the help and the version).
int run_tool(int argc, char** argv);

// What follows the opening of the files: the pass from `input` into
// `output`, the close of the new file, and the verdict. The verdict waits
// for the close, since only then is the new file known to be complete; a
// failed close is the result's cause. Returns the result the verdict was
// printed for.
pass_result patch_and_close(chunk_reader& input, buffered_writer& output, console& con,
                            const pass_settings& settings = {});
