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

// argv after the program name; the binary runs with `dir` as its working directory.
binary_result run_sqlmend(const scratch_dir& dir, const std::vector<std::string>& args);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
