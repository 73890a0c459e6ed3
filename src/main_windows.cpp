// The Windows entry point: the command line as UTF-16, so that any file name
// arrives whole whatever the system's code page; the run gets it as WTF-8
// and the file layer turns it back (fd_file_windows.cpp).
#include <cwchar>
#include <string>
#include <vector>

#include "run/driver.h"
#include "streams/real_env.h"
#include "streams/wtf8.h"

// Have the start-up expand wildcard patterns in the arguments, as the
// Windows console tools do.
extern "C" {
int _dowildcard = -1;
}

int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(wtf8_from_utf16({reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i])}));
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  real_env system;
  return run_tool(system, argc, pointers.data());
}
