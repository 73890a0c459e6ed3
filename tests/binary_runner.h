// Runs the built sqlmend binary in a scratch directory of its own.
#pragma once

#include <string>
#include <vector>

struct binary_result {
  int status = -1;  // exit status, or -1 if it did not exit normally
  std::string out;
  std::string err;
};

struct scratch_dir {
  std::string path;
  scratch_dir();
  ~scratch_dir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Whether the binary under test is the Windows one (run under wine): its
// streams translate line ends as the Windows console's text mode does.
bool testing_windows_binary();

// Text as the binary under test writes it: on Windows every "\n" is "\r\n".
std::string platform_lines(const std::string& text);

// argv after the program name; the binary runs with `dir` as its working directory.
// Standard output is captured, or goes to `stdout_path` if one is given, or
// is closed if that is "-".
binary_result run_sqlmend(const scratch_dir& dir, const std::vector<std::string>& args,
                          const char* stdout_path = nullptr);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
