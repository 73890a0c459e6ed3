// The tool's driver: checks the command line, opens both files, runs the
// patching pass once and turns its result into a verdict and exit status.
#pragma once

#include "console.h"
#include "patching_pass.h"

// argv holds the program name, then the arguments. Returns 0 on success, 1
// on every failure.
int run_patch(int argc, char** argv);

// Prints the verdict that belongs to the pass's result and returns the exit
// status it means.
int print_verdict(console& con, const pass_result& r);
