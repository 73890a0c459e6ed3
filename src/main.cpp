#include "patch_run.h"

#if defined(_WIN32)
// Have the start-up expand wildcard patterns in the arguments, as the
// Windows console tools do.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv) { return run_patch(argc, argv); }
