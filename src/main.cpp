#include "run/patch_run.h"

int main(int argc, char** argv) { return run_tool(argc, argv); }
