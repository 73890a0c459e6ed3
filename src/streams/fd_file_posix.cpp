#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "streams/fd_file.h"

// Large requests are split so that a single call stays within what read and
// write accept.
static constexpr std::size_t max_io = 1u << 30;

// A pipe of the process's own: stop_reads() writes into it, and a read that
// waits for input waits for this pipe too.
struct read_stop {
  int wake[2];
};

static void release(read_stop*& stop) {
  if (stop == nullptr) return;
  ::close(stop->wake[0]);
  ::close(stop->wake[1]);
  delete stop;
  stop = nullptr;
}

fd_file::~fd_file() { close(); }

// Waits until `fd` is ready for `events`; false where `stop_fd` (-1: none)
// became readable first. A descriptor in non-blocking mode (a pipe shared
// with a program that set it) says "try again" where a blocking one would
// wait: it waits here too, so that it is neither a failure nor lost output.
static bool wait_until_ready(int fd, short events, int stop_fd) {
  pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  int ready;
  while ((ready = ::poll(p, 2, -1)) < 0 && errno == EINTR) {
  }
  return ready <= 0 || p[1].revents == 0;
}

static io_result failure(int fd, short events, int stop_fd) {
  int e = errno;
  if (e == EINTR) return {io_code::interrupted, 0, {}};
  if (e == EAGAIN || e == EWOULDBLOCK) {
    if (!wait_until_ready(fd, events, stop_fd)) return io_failed_system(ECANCELED);
    return {io_code::interrupted, 0, {}};
  }
  return io_failed_system(e);
}

io_result fd_file::read(char* buf, std::size_t n) {
  // Where reads may be stopped, the wait for input is here, beside the stop.
  int stop_fd = stop != nullptr ? stop->wake[0] : -1;
  if (stop_fd >= 0 && !wait_until_ready(fd, POLLIN, stop_fd)) return io_failed_system(ECANCELED);
  ssize_t got = ::read(fd, buf, n < max_io ? n : max_io);
  if (got >= 0) return io_ok(static_cast<std::size_t>(got));
  return failure(fd, POLLIN, stop_fd);
}

io_result fd_file::write(const char* buf, std::size_t n) {
  ssize_t put = ::write(fd, buf, n < max_io ? n : max_io);
  if (put >= 0) return io_ok(static_cast<std::size_t>(put));
  return failure(fd, POLLOUT, -1);
}

io_result fd_file::close() {
  release(stop);
  if (fd < 0) return io_ok(0);
  // The descriptor is released even when close reports an error (EINTR
  // included), so it is never closed twice.
  int rc = ::close(fd);
  int e = errno;
  fd = -1;
  return rc == 0 ? io_ok(0) : io_failed_system(e);
}

// Moves an open descriptor to 3 or above (see fd_file.h); -1 with errno set
// on failure.
static int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int e = errno;
  ::close(fd);
  errno = e;
  return moved;
}

static int open_above_standard(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return above_standard(fd);
}

static void take(fd_file& f, fd_file& opened) {
  f.close();
  std::swap(f.fd, opened.fd);
}

void allow_stopping_reads(fd_file& f) {
  struct stat st;
  if (f.stop != nullptr || ::fstat(f.fd, &st) != 0 || S_ISREG(st.st_mode)) return;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return;
  // Never under a closed standard stream's number: the messages written
  // there would stop the reads.
  wake[0] = above_standard(wake[0]);
  wake[1] = above_standard(wake[1]);
  if (wake[0] >= 0 && wake[1] >= 0) f.stop = new (std::nothrow) read_stop{{wake[0], wake[1]}};
  if (f.stop == nullptr) {
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }
}

void stop_reads(fd_file& f) {
  if (f.stop == nullptr) return;
  char c = 0;
  while (::write(f.stop->wake[1], &c, 1) < 0 && errno == EINTR) {
  }
}

fault open_for_read(fd_file& f, const char* path) {
  fd_file opened(open_above_standard(path, O_RDONLY, 0));
  if (opened.fd < 0) return system_fault(errno);
  struct stat st;
  if (::fstat(opened.fd, &st) != 0) return system_fault(errno);
  if (S_ISDIR(st.st_mode)) return system_fault(EISDIR);
  take(f, opened);
  return {};
}

fault open_for_write(fd_file& f, const char* path, const fd_file& like) {
  struct stat st;
  mode_t mode = 0666;
  if (::fstat(like.fd, &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  fd_file opened(open_above_standard(path, O_WRONLY | O_CREAT | O_TRUNC, mode));
  if (opened.fd < 0) return system_fault(errno);
  take(f, opened);
  return {};
}

static fault copy_above_standard(fd_file& f, int standard_fd) {
  fd_file copy(::fcntl(standard_fd, F_DUPFD_CLOEXEC, 3));
  if (copy.fd < 0) return system_fault(errno);
  take(f, copy);
  return {};
}

fault open_standard_input_copy(fd_file& f) { return copy_above_standard(f, STDIN_FILENO); }
fault open_standard_output_copy(fd_file& f) { return copy_above_standard(f, STDOUT_FILENO); }

void open_standard_input(fd_file& f) {
  f.close();
  f.fd = STDIN_FILENO;
}

void open_standard_output(fd_file& f) {
  f.close();
  f.fd = STDOUT_FILENO;
}

void open_standard_error(fd_file& f) {
  f.close();
  f.fd = STDERR_FILENO;
}

bool names_same_file(const fd_file& f, const char* path) {
  struct stat open_st, path_st;
  if (::fstat(f.fd, &open_st) != 0 || ::stat(path, &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

bool same_file(const fd_file& a, const fd_file& b) {
  struct stat a_st, b_st;
  return ::fstat(a.fd, &a_st) == 0 && ::fstat(b.fd, &b_st) == 0 && a_st.st_dev == b_st.st_dev &&
         a_st.st_ino == b_st.st_ino;
}

bool holds_data(const fd_file& f) {
  struct stat st;
  return ::fstat(f.fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool is_stream_of_data(const fd_file& f) {
  struct stat st;
  return ::fstat(f.fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool is_terminal(const fd_file& f) { return ::isatty(f.fd) == 1; }

bool same_terminal(const fd_file& a, const fd_file& b) {
  struct stat a_st, b_st;
  return is_terminal(a) && is_terminal(b) && ::fstat(a.fd, &a_st) == 0 && ::fstat(b.fd, &b_st) == 0 &&
         a_st.st_rdev == b_st.st_rdev;
}

int terminal_width(const fd_file& f) {
  winsize ws{};
  if (::ioctl(f.fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

std::uint64_t file_size(const fd_file& f) {
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool is_null_device(const fd_file& f) {
  struct stat open_st, null_st;
  return ::fstat(f.fd, &open_st) == 0 && S_ISCHR(open_st.st_mode) && ::stat("/dev/null", &null_st) == 0 &&
         S_ISCHR(null_st.st_mode) && open_st.st_rdev == null_st.st_rdev;
}
