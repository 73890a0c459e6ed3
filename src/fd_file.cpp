/*
 * Gives file access over plain descriptors on both POSIX and Windows, with macros and constants
 * covering the differences in call names and flags. The open functions store a descriptor in the
 * fd_file only on success; read and write then make one system call each and report how much it
 * moved, and close_file gives the descriptor back.
 */
#include "fd_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define open_fd _open
#define read_fd _read
#define write_fd _write
#define close_fd _close
#define isatty_fd _isatty
// Binary mode keeps the C runtime from translating line ends, and _O_NOINHERIT keeps the
// descriptor out of child processes, as O_CLOEXEC does on POSIX.
constexpr int read_flags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
constexpr int write_flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
constexpr int new_file_mode = _S_IREAD | _S_IWRITE;
using io_count = unsigned;
#else
#include <unistd.h>
#define open_fd ::open
#define read_fd ::read
#define write_fd ::write
#define close_fd ::close
#define isatty_fd ::isatty
constexpr int read_flags = O_RDONLY | O_CLOEXEC;
constexpr int write_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
// The umask takes bits away from this: under 022 a new file gets 0644.
constexpr int new_file_mode = 0666;
using io_count = std::size_t;
#endif

// Large requests are split so that a single call stays within what every
// platform's read and write accept.
static constexpr std::size_t max_io = 1u << 30;

io_result fd_file::read(char* buf, std::size_t n) {
  // The cap comes before the cast: where io_count is 32 bits wide, a request of 4 GiB would
  // otherwise turn into 0. A 3 GiB request moves at most 1 GiB, so callers must expect short
  // counts.
  auto got = read_fd(fd, buf, static_cast<io_count>(n < max_io ? n : max_io));
  if (got >= 0) return {io_code::ok, static_cast<std::size_t>(got)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

io_result fd_file::write(const char* buf, std::size_t n) {
  auto put = write_fd(fd, buf, static_cast<io_count>(n < max_io ? n : max_io));
  if (put >= 0) return {io_code::ok, static_cast<std::size_t>(put)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

static int open_retrying(const char* path, int flags, int mode) {
  int fd;
  do fd = open_fd(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool open_for_read(fd_file& f, const char* path) {
  int fd = open_retrying(path, read_flags, 0);
  if (fd < 0) return false;
  struct stat st;
  // Asking the descriptor, not the path, makes sure the check is about the very file that was
  // opened.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close_fd(fd);
    return false;
  }
  f.fd = fd;
  return true;
}

bool open_for_write(fd_file& f, const char* path) {
  int fd = open_retrying(path, write_flags, new_file_mode);
  if (fd < 0) return false;
  f.fd = fd;
  return true;
}

#if defined(_WIN32)
// Windows has no inode numbers in stat; a file is known by its volume and index.
bool names_same_file(const fd_file& f, const char* path) {
  HANDLE open_h = reinterpret_cast<HANDLE>(_get_osfhandle(f.fd));
  // Access 0 is enough to query a file's identity, full sharing avoids conflicts with handles
  // already open, and FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
  HANDLE path_h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (path_h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = GetFileInformationByHandle(open_h, &a) && GetFileInformationByHandle(path_h, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(path_h);
  return same;
}
#else
bool names_same_file(const fd_file& f, const char* path) {
  struct stat open_st, path_st;
  if (::fstat(f.fd, &open_st) != 0 || ::stat(path, &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}
#endif

void close_file(fd_file& f) {
  if (f.fd >= 0) close_fd(f.fd);
  // Makes a second call do nothing, where the old number might by then belong to another file.
  f.fd = -1;
}

fd_file standard_output() {
#if !defined(_WIN32)
  // Fills closed standard descriptors with /dev/null, so that files opened later do not land on 0,
  // 1 or 2. open takes the lowest free number, so going upwards fills exactly the gap: with only 1
  // closed, the open returns 1.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) break;
#endif
  fd_file f;
  f.fd = 1;
#if defined(_WIN32)
  _setmode(f.fd, _O_BINARY);
#endif
  return f;
}

bool is_terminal(const fd_file& f) { return isatty_fd(f.fd) == 1; }

#if defined(_WIN32)
bool is_null_device(const fd_file&) { return false; }
#else
bool is_null_device(const fd_file& f) {
  struct stat open_st, null_st;
  return ::fstat(f.fd, &open_st) == 0 && S_ISCHR(open_st.st_mode) && ::stat("/dev/null", &null_st) == 0 &&
         S_ISCHR(null_st.st_mode) && open_st.st_rdev == null_st.st_rdev;
}
#endif
