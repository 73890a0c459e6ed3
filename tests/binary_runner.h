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

// The program that starts the binary under test (an emulator, wine), or "".
std::string binary_runner();

// The binary under test, as an absolute path.
std::string binary_under_test();

// Text as the binary under test writes it: on Windows every "\n" is "\r\n".
std::string platform_lines(const std::string& text);

// How the binary's standard streams are set up: input from the null device
// and output captured, unless said otherwise. Standard error is captured.
struct child_streams {
  bool close_input = false;
  bool close_output = false;
  const char* input_path = nullptr;      // standard input comes from there
  const char* output_path = nullptr;     // standard output goes there, not captured
  bool append_output = false;            // to output_path, as ">>" does
  const char* error_path = nullptr;      // standard error goes there, not captured
  bool append_error = false;             // to error_path, as "2>>" does
  int input_fd = -1;                     // standard input is this descriptor
  int output_fd = -1;                    // standard output is this descriptor, not captured
  std::vector<std::string> prefix = {};  // a command that starts the binary (setpriv, ...)
};

// A pseudo-terminal: the tool writes to `slave_path`, the test reads `master`.
// Raw, so that the bytes arrive as written (no "\r" added before "\n").
struct terminal {
  int master = -1;
  std::string slave_path;
  terminal();
  ~terminal();
  // What has arrived, waiting until nothing more comes for `quiet_ms`.
  std::string drain(int quiet_ms = 300);
  // Sets the size the terminal reports to the program on it.
  void set_size(int rows, int columns);
};

// argv after the program name; the binary runs with `dir` as its working directory.
binary_result run_sqlmend(const scratch_dir& dir, const std::vector<std::string>& args,
                          child_streams streams = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
