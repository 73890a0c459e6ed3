/*
 * Puts the program's file interface on POSIX descriptors. Each read or write makes a single system
 * call and reports the bytes it moved, so short counts and interruptions are left to the caller,
 * while the two opens retry on EINTR themselves and set the fd_file only on success.
 */
#include "posix_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Large requests are split so that a single call stays within what every
// platform's read and write accept.
static constexpr std::size_t max_io = 1u << 30;

io_result fd_file::read(char* buf, std::size_t n) {
  ssize_t got = ::read(fd, buf, n < max_io ? n : max_io);
  if (got >= 0) return {io_code::ok, static_cast<std::size_t>(got)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

io_result fd_file::write(const char* buf, std::size_t n) {
  ssize_t put = ::write(fd, buf, n < max_io ? n : max_io);
  if (put >= 0) return {io_code::ok, static_cast<std::size_t>(put)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

bool open_for_read(fd_file& f, const char* path) {
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  // open() accepts a directory for reading and the failure would only show at the first read, so
  // directories are refused here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  f.fd = fd;
  return true;
}

bool open_for_write(fd_file& f, const char* path) {
  int fd;
  do fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  f.fd = fd;
  return true;
}

bool names_same_file(const fd_file& f, const char* path) {
  struct stat open_st, path_st;
  if (::fstat(f.fd, &open_st) != 0 || ::stat(path, &path_st) != 0) return false;
  // Device and inode together identify a file, so a link or another spelling of its path still
  // matches.
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

void close_file(fd_file& f) {
  if (f.fd >= 0) ::close(f.fd);
  // With -1 stored, a second close does nothing.
  f.fd = -1;
}

bool is_terminal(const fd_file& f) { return ::isatty(f.fd) == 1; }
