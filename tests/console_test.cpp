// Standard output of the built binary: on a terminal each message appears as
// it happens; into a pipe it is held until the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "binary_runner.h"

extern char** environ;

namespace {

// Reads from fd until `want` has arrived or `ms` milliseconds have passed.
std::string read_until(int fd, const std::string& want, int ms) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.find(want) == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Opens the FIFO for writing once the tool has opened it for reading; -1 if
// the tool ends first or `ms` milliseconds pass.
int open_when_read(const std::string& fifo, pid_t tool, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO || waitpid(tool, nullptr, WNOHANG) != 0 || std::chrono::steady_clock::now() > deadline)
      return -1;
    usleep(10000);
  }
}

// Starts the binary on a backup that is a FIFO, with standard output on
// `out_path` (a terminal or a pipe given as /dev/fd/N), feeds it the first
// statement and returns what was printed meanwhile; then ends the backup.
struct fifo_run {
  std::string early, rest;
  int status = -1;
};

const std::string first_statement = "CREATE TYPE mchar (\n  x\n);\n";
const std::string second_statement = "CREATE TYPE mvarchar (\n);\n";

// `rows` go to the backup before the first statement.
fifo_run run_on_fifo(const scratch_dir& dir, int out_read_fd, int out_write_fd, const std::string& rows = "",
                     int early_ms = 2000) {
  std::string fifo = dir / "backup.sql";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string runner = binary_runner(), binary = binary_under_test(), new_path = dir / "new.sql";
  std::vector<char*> argv;
  if (!runner.empty()) argv.push_back(runner.data());
  for (std::string* arg : {&binary, &fifo, &new_path}) argv.push_back(arg->data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_write_fd, 1);
  posix_spawn_file_actions_addclose(&actions, out_read_fd);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_write_fd);

  fifo_run r;
  // Without the tool nobody opens the FIFO, and feeding it would wait forever.
  EXPECT_EQ(spawned, 0) << "cannot start " << binary;
  if (spawned != 0) return r;
  int feed = open_when_read(fifo, pid, 20000);
  EXPECT_GE(feed, 0) << "the tool never opened its backup";
  if (feed < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out_read_fd);
    return r;
  }
  std::string first = rows + first_statement;
  EXPECT_EQ(write(feed, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  r.early = read_until(out_read_fd, "past 1 of 3", early_ms);
  EXPECT_EQ(write(feed, second_statement.data(), second_statement.size()),
            static_cast<ssize_t>(second_statement.size()));
  close(feed);
  r.rest = read_until(out_read_fd, "All success", 10000);
  int wstatus;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  close(out_read_fd);
  return r;
}

TEST(Console, OnATerminalEachStepAppearsAsItHappens) {
  if (testing_windows_binary()) GTEST_SKIP() << "runs the native binary";
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_WRONLY | O_NOCTTY);
  ASSERT_GE(slave, 0);
  scratch_dir dir;
  fifo_run r = run_on_fifo(dir, master, slave);
  EXPECT_NE(r.early.find("catch 1 of 2 \xD3ut"), std::string::npos) << r.early;
  EXPECT_NE(r.early.find("past 1 of 3 \xD3ut"), std::string::npos) << r.early;
  EXPECT_NE(r.rest.find("All success"), std::string::npos) << r.rest;
  EXPECT_EQ(r.status, 0);
}

TEST(Console, OnATerminalTraceLinesComeInBlocksAndStepsAtOnce) {
  if (testing_windows_binary()) GTEST_SKIP() << "wine reads a FIFO as an empty file";
  // Enough rows for trace lines before the first statement.
  std::string rows;
  for (int i = 1; i <= 5000; ++i) rows += "row " + std::to_string(i) + "\n";
  terminal t;
  int slave = open(t.slave_path.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(slave, 0);
  scratch_dir dir;
  fifo_run r = run_on_fifo(dir, dup(t.master), slave, rows);
  // The catch line, and the trace lines before it, while the input is open.
  EXPECT_NE(r.early.find("i = 4941\nbuffer row 4941\n\n"), std::string::npos) << r.early;
  EXPECT_NE(r.early.find("i = 5000\nbuffer row 5000\n\ncatch 1 of 2 \xD3ut\n"), std::string::npos) << r.early;
  EXPECT_EQ(r.status, 0);
  // Byte for byte what a run into a file prints.
  scratch_dir file_dir;
  write_file(file_dir / "backup.sql", rows + first_statement + second_statement);
  binary_result into_file = run_sqlmend(file_dir, {"backup.sql", "new.sql"});
  EXPECT_TRUE(r.early + r.rest == into_file.out);
}

TEST(Console, ProgressOnATerminalWhileTheTraceGoesToAFile) {
  std::string backup = first_statement;
  for (int i = 1; i <= 20000; ++i) backup += "row " + std::to_string(i) + "\n";
  backup += second_statement;
  scratch_dir dir;
  write_file(dir / "backup.sql", backup);
  binary_result quiet = run_sqlmend(dir, {"backup.sql", "new.sql"});
  EXPECT_EQ(quiet.err, "") << "nothing on standard error when it is not a terminal";

  terminal t;
  const std::string out_path = dir.path + ".out";
  binary_result shown = run_sqlmend(dir, {"backup.sql", "new.sql"},
                                    {.output_path = out_path.c_str(), .error_path = t.slave_path.c_str()});
  std::string display = t.drain();
  EXPECT_EQ(shown.status, 0);
  // The final line: the size of the backup, in the display's units.
  char size[32];
  std::snprintf(size, sizeof size, "%.1f KiB read in ", static_cast<double>(backup.size()) / 1024);
  EXPECT_NE(display.find(size), std::string::npos) << display;
  EXPECT_NE(display.find('\r'), std::string::npos) << display;
  EXPECT_NE(display.find("/s: All success"), std::string::npos) << "the last line ends with the verdict";
  // Forced off; forced on where standard error is a file.
  const std::string err_path = dir.path + ".err";
  binary_result off = run_sqlmend(dir, {"--no-progress", "backup.sql", "new.sql"},
                                  {.output_path = out_path.c_str(), .error_path = t.slave_path.c_str()});
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(t.drain(), "");
  binary_result on = run_sqlmend(dir, {"--progress", "backup.sql", "new.sql"},
                                 {.output_path = out_path.c_str(), .error_path = err_path.c_str()});
  EXPECT_EQ(on.status, 0);
  EXPECT_NE(read_file(err_path).find(size), std::string::npos);
  std::filesystem::remove(err_path);
  EXPECT_TRUE(read_file(out_path) == quiet.out) << "standard output is the same with the display";
  std::filesystem::remove(out_path);

  // Where the messages go to that same terminal, they are the display. (A
  // small backup: the terminal is read only once the tool has ended.)
  write_file(dir / "backup.sql", first_statement + second_statement);
  terminal both;
  binary_result same =
      run_sqlmend(dir, {"backup.sql", "new.sql"},
                  {.output_path = both.slave_path.c_str(), .error_path = both.slave_path.c_str()});
  std::string screen = both.drain();
  EXPECT_EQ(same.status, 0);
  EXPECT_NE(screen.find("All success"), std::string::npos);
  EXPECT_EQ(screen.find("read in"), std::string::npos);
}

// At any width every redraw shows the same fields in the same room, within
// the width; the final line keeps the total, the time taken, the rate and
// the verdict, in rows broken between words where it is wider.
TEST(Console, ProgressFitsTheTerminal) {
  if (testing_windows_binary()) GTEST_SKIP() << "wine reads a FIFO as an empty file";
  for (int columns : {80, 40, 20, 12}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    scratch_dir dir;
    std::string fifo = dir / "backup.sql";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    terminal t;
    t.set_size(24, columns);
    const std::string out_path = dir.path + ".out";
    std::thread feeder([&] {
      int fd = open(fifo.c_str(), O_WRONLY);
      std::string rows;
      for (int i = 0; i < 20000; ++i) rows += "row " + std::to_string(i) + "\n";
      for (const std::string& piece : {first_statement, rows, rows, rows, second_statement}) {
        EXPECT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
      close(fd);
    });
    binary_result r = run_sqlmend(dir, {"backup.sql", "new.sql"},
                                  {.output_path = out_path.c_str(), .error_path = t.slave_path.c_str()});
    feeder.join();
    std::filesystem::remove(out_path);
    std::string shown = t.drain(), display;
    EXPECT_EQ(r.status, 0);
    // The terminal writes each line feed as a carriage return and a line feed.
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown.compare(i, 2, "\r\n") != 0) display.push_back(shown[i]);
    ASSERT_TRUE(display.ends_with("\n")) << display;
    std::size_t final_at = display.rfind('\r');
    ASSERT_NE(final_at, std::string::npos) << display;
    std::vector<std::string> redraws;
    for (std::size_t at = 0; at < final_at;) {
      std::size_t end = std::min(display.find('\r', at + 1), final_at);
      std::string line = display.substr(at + 1, end - at - 1);
      redraws.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
      at = end;
    }
    EXPECT_GE(redraws.size(), 3u) << "redrawn while the backup was read: " << display;
    for (const std::string& line : redraws) {
      EXPECT_NE(line.find("iB"), std::string::npos) << line;
      EXPECT_EQ(line.size(), redraws.front().size()) << line << "\n" << redraws.front();
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns - 1)) << line;
    }
    std::string joined;
    for (std::size_t at = final_at + 1; at < display.size();) {
      std::size_t end = display.find('\n', at);
      std::string row = display.substr(at, end - at);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_LE(row.size(), static_cast<std::size_t>(columns - 1)) << row;
      joined += (joined.empty() ? "" : " ") + row;
      at = end + 1;
    }
    // "351.7 KiB read in 0:01, 305.4 KiB/s: All success"
    EXPECT_NE(joined.find(" KiB read in 0:0"), std::string::npos) << joined;
    EXPECT_TRUE(joined.ends_with("iB/s: All success")) << joined;
  }
}

// With the display and the messages on one terminal, each message starts on
// a line the display has cleared, and the display goes on below it.
TEST(Console, NoMessageLandsOnTheDisplaysLine) {
  if (testing_windows_binary()) GTEST_SKIP() << "wine reads a FIFO as an empty file";
  scratch_dir dir;
  std::string fifo = dir / "backup.sql";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  terminal t;
  t.set_size(24, 80);
  std::thread feeder([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    std::string rows;
    for (int i = 0; i < 20000; ++i) rows += "row " + std::to_string(i) + "\n";
    // Pauses longer than the display's redraw, so that it is drawn before each statement.
    for (const std::string& piece : {rows, first_statement, rows, second_statement, rows}) {
      EXPECT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    close(fd);
  });
  binary_result r = run_sqlmend(dir, {"-q", "--progress", "backup.sql", "new.sql"},
                                {.output_path = t.slave_path.c_str(), .error_path = t.slave_path.c_str()});
  feeder.join();
  std::string screen = t.drain();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(screen.find("elapsed"), std::string::npos) << "the display was drawn: " << screen;
  std::size_t messages = 0;
  for (std::size_t row_start = 0; row_start < screen.size();) {
    std::size_t row_end = screen.find('\n', row_start);
    if (row_end == std::string::npos) row_end = screen.size();
    // The row as written: pieces that each begin at its first column.
    std::vector<std::string> pieces;
    for (std::size_t at = row_start; at <= row_end;) {
      std::size_t cr = screen.find('\r', at);
      if (cr == std::string::npos || cr > row_end) cr = row_end;
      pieces.push_back(screen.substr(at, cr - at));
      at = cr + 1;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      for (const char* m : {"catch ", "past ", "LastFindString", "i = ", "All success"}) {
        std::size_t found = pieces[i].find(m);
        if (found == std::string::npos || (found > 0 && pieces[i].substr(0, found).ends_with(": "))) continue;
        ++messages;
        EXPECT_EQ(found, 0u) << "a message glued to the display: " << pieces[i];
        // What stood on the row before is blanked out.
        std::size_t widest = 0;
        for (std::size_t j = 0; j + 1 < i; ++j) widest = std::max(widest, pieces[j].size());
        if (i > 0) {
          EXPECT_EQ(pieces[i - 1].find_first_not_of(' '), std::string::npos) << pieces[i - 1];
          EXPECT_GE(pieces[i - 1].size(), widest) << screen.substr(row_start, row_end - row_start);
        }
      }
    }
    row_start = row_end + 1;
  }
  EXPECT_EQ(messages, 7u) << screen;
  EXPECT_NE(screen.find("read in"), std::string::npos) << "the final line, below the messages";
}

TEST(Console, IntoAPipeOutputWaitsForTheEnd) {
  if (testing_windows_binary()) GTEST_SKIP() << "runs the native binary";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  scratch_dir dir;
  fifo_run r = run_on_fifo(dir, fds[0], fds[1], "", 500);
  EXPECT_EQ(r.early, "");
  EXPECT_EQ(r.rest,
            "open file for read ... success\nopen file for write ... success\nStart path backup file\n"
            "catch 1 of 2 \xD3ut\npast 1 of 3 \xD3ut\ncatch 2 of 2 \xD3ut\npast 2 of 3 \xD3ut\n"
            "LastFindString = REVOKE ALL ON SCHEMA public FROM PUBLIC;\n\ni = 6\nAll success\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
