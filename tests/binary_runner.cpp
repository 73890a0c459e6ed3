/*
 * Runs the sqlmend binary as a child process for the tests and collects its exit status and
 * output. A test makes a scratch directory, fills it with the file helpers and passes it to
 * run_sqlmend, which builds the command line, redirects the three standard streams, waits for the
 * child and reads the captured text back. Environment variables choose the binary and the program
 * that starts it. The terminal class supplies a pseudo-terminal whose slave side can stand in for
 * a stream, while the test reads from the master side.
 */
#include "binary_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

scratch_dir::scratch_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "sqlmend-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real name only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

scratch_dir::~scratch_dir() {
  // With an error code, remove_all reports failure there instead of throwing from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// A file that is missing or can't be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat doesn't follow links, so a dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

static std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset.
  return v && *v ? v : fallback;
}

bool testing_windows_binary() { return env_or("SQLMEND_TARGET", "") == "windows"; }

// For the Windows target "a\nb" becomes "a\r\nb". Text that already has "\r\n" would get a second
// '\r', so pass plain '\n' lines.
std::string platform_lines(const std::string& text) {
  if (!testing_windows_binary()) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// SQLMEND_BINARY names another binary to test, SQLMEND_RUNNER a program to
// start it with (wine for the Windows one, qemu for another processor).
std::string binary_runner() { return env_or("SQLMEND_RUNNER", ""); }

// Absolute, since the binary starts in a scratch directory.
std::string binary_under_test() {
  return std::filesystem::absolute(env_or("SQLMEND_BINARY", SQLMEND_DEFAULT_BINARY)).string();
}

binary_result run_sqlmend(const scratch_dir& dir, const std::vector<std::string>& args,
                          child_streams streams) {
  std::string binary = binary_under_test();
  std::string runner = binary_runner();
  // The order is prefix, runner, binary, arguments; whichever comes first is the program started.
  std::vector<std::string> argv_strings = streams.prefix;
  if (!runner.empty()) argv_strings.push_back(runner);
  argv_strings.push_back(binary);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_strings, which must not change until the spawn is done.
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Captured beside the scratch directory, so that it holds only what the tool made.
  std::string out_path = dir.path + ".stdout", err_path = dir.path + ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.close_input)
    posix_spawn_file_actions_addclose(&actions, 0);
  else if (streams.input_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, streams.input_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, streams.input_path ? streams.input_path : "/dev/null",
                                     O_RDONLY, 0);
  // Standard output is read back only when it goes to out_path; otherwise r.out stays empty.
  bool captured = !streams.output_path && !streams.close_output && streams.output_fd < 0;
  if (streams.close_output)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (streams.output_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, streams.output_fd, 1);
  else
    posix_spawn_file_actions_addopen(
        &actions, 1, streams.output_path ? streams.output_path : out_path.c_str(),
        O_WRONLY | O_CREAT | O_NOCTTY | (streams.append_output ? O_APPEND : O_TRUNC), 0600);
  posix_spawn_file_actions_addopen(
      &actions, 2, streams.error_path ? streams.error_path : err_path.c_str(),
      O_WRONLY | O_CREAT | O_NOCTTY | (streams.append_error ? O_APPEND : O_TRUNC), 0600);
  std::string cwd = std::filesystem::current_path().string();
  // The child inherits this directory, so relative stream paths also resolve inside it. The change
  // affects the whole process, so runs must not overlap in threads.
  std::filesystem::current_path(dir.path);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv_strings[0].c_str(), &actions, nullptr, argv.data(), environ);
  std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_strings[0]);
  // No test writes a file of 1 GiB: a run that writes on and on (into the
  // backup it reads, say) is stopped there rather than filling the disk.
  rlimit file_limit{1ul << 30, 1ul << 30};
  prlimit(pid, RLIMIT_FSIZE, &file_limit, nullptr);

  binary_result r;
  int wstatus;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  // A child killed by a signal, as when it passes the size limit, leaves r.status at its initial
  // value.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (captured) r.out = read_file(out_path);
  if (!streams.error_path) r.err = read_file(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

terminal::terminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  slave_path = ptsname(master);
  int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  termios t;
  if (slave < 0 || tcgetattr(slave, &t) != 0) throw std::runtime_error("no pseudo-terminal");
  // Raw mode stops echo and newline translation, so the master sees the bytes as written.
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  close(slave);
}

terminal::~terminal() {
  if (master >= 0) close(master);
}

// The wait restarts after each chunk: with quiet_ms at 100, output every 50 ms keeps the loop
// going until a gap of 100 ms. A failed read, as when the slave side has closed, also ends it and
// returns what has arrived.
std::string terminal::drain(int quiet_ms) {
  std::string got;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) return got;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

void terminal::set_size(int rows, int columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ioctl(master, TIOCSWINSZ, &ws);
}
