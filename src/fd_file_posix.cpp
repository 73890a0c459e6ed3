/*
 * Implements the descriptor layer with POSIX calls, where each fd_file owns its descriptor and
 * closes it on destruction. Files opened by path go through open_above_standard and replace what
 * the fd_file held only once the open has succeeded. The stream selectors at the end return the
 * members of run_files directly, with no line-end stage between.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "fd_file.h"

// Large requests are split so that a single call stays within what read and
// write accept.
static constexpr std::size_t max_io = 1u << 30;

fd_file::~fd_file() { close(); }

io_result fd_file::read(char* buf, std::size_t n) {
  // May return fewer bytes than asked for; 0 for a nonzero request means end of input.
  ssize_t got = ::read(fd, buf, n < max_io ? n : max_io);
  if (got >= 0) return {io_code::ok, static_cast<std::size_t>(got)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

io_result fd_file::write(const char* buf, std::size_t n) {
  ssize_t put = ::write(fd, buf, n < max_io ? n : max_io);
  if (put >= 0) return {io_code::ok, static_cast<std::size_t>(put)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

bool fd_file::close() {
  if (fd < 0) return true;
  // The descriptor is released even when close reports an error (EINTR
  // included), so it is never closed twice.
  int rc = ::close(fd);
  fd = -1;
  return rc == 0;
}

// Opens path and moves the descriptor to 3 or above (see fd_file.h).
static int open_above_standard(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  // Passes on a failed open as well as a number that is already high enough.
  if (fd < 0 || fd > 2) return fd;
  // Takes the lowest free number from 3 up. If standard input was closed, open returns 0, the copy
  // gets 3 or more, and 0 is closed again. A failed copy gives -1, which callers treat as a failed
  // open.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool open_for_read(fd_file& f, const char* path) {
  // Held in a temporary owner so that the early return closes it and leaves f as it was.
  fd_file opened(open_above_standard(path, O_RDONLY, 0));
  struct stat st;
  if (opened.fd < 0 || ::fstat(opened.fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  f.close();
  // f.fd is -1 after close(), so the temporary is left with nothing to close.
  std::swap(f.fd, opened.fd);
  return true;
}

bool open_for_write(fd_file& f, const char* path) {
  // O_TRUNC empties an existing file at once, so a check against the input has to come before this
  // call.
  int fd = open_above_standard(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  f.close();
  f.fd = fd;
  return true;
}

bool names_same_file(const fd_file& f, const char* path) {
  struct stat open_st, path_st;
  // stat follows symbolic links, and hard links share an inode, so both count as the same file. A
  // path that does not exist gives false.
  if (::fstat(f.fd, &open_st) != 0 || ::stat(path, &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

void open_standard_output(fd_file& f) {
  f.close();
  f.fd = STDOUT_FILENO;
}

void open_standard_error(fd_file& f) {
  f.close();
  f.fd = STDERR_FILENO;
}

bool is_terminal(const fd_file& f) { return ::isatty(f.fd) == 1; }

bool same_terminal(const fd_file& a, const fd_file& b) {
  struct stat a_st, b_st;
  // st_rdev is the device a node stands for, unlike st_dev, the file system holding the node.
  return is_terminal(a) && is_terminal(b) && ::fstat(a.fd, &a_st) == 0 && ::fstat(b.fd, &b_st) == 0 &&
         a_st.st_rdev == b_st.st_rdev;
}

std::uint64_t file_size(const fd_file& f) {
  struct stat st;
  // Pipes and terminals have no useful size, so 0 can mean either unknown or empty.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool is_null_device(const fd_file& f) {
  struct stat open_st, null_st;
  return ::fstat(f.fd, &open_st) == 0 && S_ISCHR(open_st.st_mode) && ::stat("/dev/null", &null_st) == 0 &&
         S_ISCHR(null_st.st_mode) && open_st.st_rdev == null_st.st_rdev;
}

// Bytes pass unchanged.
sequential_file& backup_stream(run_files& files) { return files.backup_counted; }
writable_file& new_file_stream(run_files& files) { return files.new_file; }
writable_file& output_stream(run_files& files) { return files.out; }
