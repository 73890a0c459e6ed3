/*
 * Creates a real_env and returns run_tool's result as the exit status.
 */
#include "run/driver.h"
#include "streams/real_env.h"

int main(int argc, char** argv) {
  real_env system;
  return run_tool(system, argc, argv);
}
