#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "streams/fd_file.h"
#include "streams/wtf8.h"

// Paths arrive as WTF-8 (main_windows.cpp) and are opened by their UTF-16
// names, so that no code page stands between the user and the file.
static std::wstring wide_path(const char* path) {
  std::u16string utf16 = utf16_from_wtf8(path);
  return {utf16.begin(), utf16.end()};
}

// Large requests are split so that a single call stays within what _read and
// _write accept.
static constexpr std::size_t max_io = 1u << 30;

// The system's own code where the C runtime kept one (it maps it to errno
// and keeps it in _doserrno), else -errno (see fault.h).
static int last_error() {
  unsigned long code = _doserrno;
  return code != 0 ? static_cast<int>(code) : -errno;
}

// A pipe's read cannot wait for two things at once here: stop_reads()
// cancels the read under way (CancelIoEx ends synchronous reads too), again
// until it has returned, since it may only be about to begin.
struct read_stop {
  HANDLE handle;
  std::atomic<bool> stopped{false};
  std::atomic<bool> reading{false};
};

fd_file::~fd_file() { close(); }

io_result fd_file::read(char* buf, std::size_t n) {
  if (stop != nullptr) {
    // Said before `stopped` is looked at: stop_reads sees one or the other.
    stop->reading = true;
    if (stop->stopped) {
      stop->reading = false;
      return io_failed_system(ERROR_OPERATION_ABORTED);
    }
  }
  _doserrno = 0;
  int got = ::_read(fd, buf, static_cast<unsigned>(n < max_io ? n : max_io));
  int e = errno;
  int error = got < 0 ? last_error() : 0;
  if (stop != nullptr) {
    stop->reading = false;
    if (stop->stopped) return io_failed_system(ERROR_OPERATION_ABORTED);
  }
  if (got >= 0) return io_ok(static_cast<std::size_t>(got));
  if (e == EINTR) return {io_code::interrupted, 0, {}};
  return io_failed_system(error);
}

io_result fd_file::write(const char* buf, std::size_t n) {
  _doserrno = 0;
  int put = ::_write(fd, buf, static_cast<unsigned>(n < max_io ? n : max_io));
  if (put >= 0) return io_ok(static_cast<std::size_t>(put));
  if (errno == EINTR) return {io_code::interrupted, 0, {}};
  return io_failed_system(last_error());
}

io_result fd_file::close() {
  delete stop;
  stop = nullptr;
  if (fd < 0) return io_ok(0);
  _doserrno = 0;
  int rc = ::_close(fd);
  int e = rc == 0 ? 0 : last_error();
  fd = -1;
  return rc == 0 ? io_ok(0) : io_failed_system(e);
}

// Moves a descriptor to 3 or above (see fd_file.h): _dup takes the lowest
// free number, so it is repeated while that is below 3.
static int above_standard(int fd) {
  int low[3], lows = 0;
  while (fd >= 0 && fd <= 2) {
    low[lows++] = fd;
    fd = ::_dup(fd);
  }
  for (int i = 0; i < lows; ++i) ::_close(low[i]);
  return fd;
}

static int open_above_standard(const char* path, int flags, int mode) {
  _doserrno = 0;
  return above_standard(::_wopen(wide_path(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode));
}

static void take(fd_file& f, fd_file& opened) {
  f.close();
  std::swap(f.fd, opened.fd);
}

fault open_for_read(fd_file& f, const char* path) {
  fd_file opened(open_above_standard(path, _O_RDONLY, 0));
  if (opened.fd < 0) return system_fault(last_error());
  // The 64-bit stat: the 32-bit one fails on files over 2 GiB.
  struct _stat64 st;
  if (::_fstat64(opened.fd, &st) != 0) return system_fault(-errno);
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return system_fault(ERROR_DIRECTORY);
  take(f, opened);
  return {};
}

// Windows files have no permission bits to carry over: as the console tools do.
fault open_for_write(fd_file& f, const char* path, const fd_file&) {
  fd_file opened(open_above_standard(path, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE));
  if (opened.fd < 0) return system_fault(last_error());
  take(f, opened);
  return {};
}

static fault copy_above_standard(fd_file& f, int standard_fd) {
  _doserrno = 0;
  int fd = ::_dup(standard_fd);
  if (fd < 0) return system_fault(last_error());
  fd_file copy(above_standard(fd));
  if (copy.fd < 0) return system_fault(last_error());
  ::_setmode(copy.fd, _O_BINARY);
  take(f, copy);
  return {};
}

fault open_standard_input_copy(fd_file& f) { return copy_above_standard(f, 0); }
fault open_standard_output_copy(fd_file& f) { return copy_above_standard(f, 1); }

static HANDLE handle_of(const fd_file& f) { return reinterpret_cast<HANDLE>(::_get_osfhandle(f.fd)); }

// Only a pipe waits for input without end: a file on disk never does, and a
// console is never the backup.
void allow_stopping_reads(fd_file& f) {
  HANDLE h = handle_of(f);
  if (f.stop != nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_PIPE) return;
  f.stop = new (std::nothrow) read_stop{h};
}

void stop_reads(fd_file& f) {
  if (f.stop == nullptr) return;
  f.stop->stopped = true;
  // Where cancelling has no effect (wine 8), this waits as a join would,
  // waking less and less often.
  for (DWORD pause = 1; f.stop->reading; pause = std::min<DWORD>(pause * 2, 64)) {
    ::CancelIoEx(f.stop->handle, nullptr);
    ::Sleep(pause);
  }
}

// Windows has no inode numbers in stat; a file is known by its volume and
// its id there. The id needs no access right on the handle, so standard
// streams opened for writing only have one too. Where the volume is not
// told (wine's standard streams), the ids of two files on disk are compared
// alone: a mistake there refuses a run, it never writes into a file.
struct file_identity {
  bool known;
  bool on_disk;
  ULONGLONG volume;
  FILE_ID_128 id;
};

static file_identity identity_of(HANDLE h) {
  file_identity who{};
  FILE_ID_INFO info{};
  if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info))
    return who;
  who.known = true;
  who.on_disk = ::GetFileType(h) == FILE_TYPE_DISK;
  who.volume = info.VolumeSerialNumber;
  who.id = info.FileId;
  return who;
}

static bool same_file_handles(HANDLE a_h, HANDLE b_h) {
  file_identity a = identity_of(a_h), b = identity_of(b_h);
  if (!a.known || !b.known || std::memcmp(&a.id, &b.id, sizeof a.id) != 0) return false;
  if (a.volume != 0 && b.volume != 0) return a.volume == b.volume;
  return a.on_disk && b.on_disk;
}

bool names_same_file(const fd_file& f, const char* path) {
  HANDLE path_h =
      ::CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (path_h == INVALID_HANDLE_VALUE) return false;
  bool same = same_file_handles(handle_of(f), path_h);
  ::CloseHandle(path_h);
  return same;
}

bool same_file(const fd_file& a, const fd_file& b) { return same_file_handles(handle_of(a), handle_of(b)); }

bool holds_data(const fd_file& f) {
  HANDLE h = handle_of(f);
  DWORD type = h == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : ::GetFileType(h);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

bool is_stream_of_data(const fd_file& f) {
  HANDLE h = handle_of(f);
  return h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_PIPE;
}

void open_standard_input(fd_file& f) {
  f.close();
  f.fd = 0;
  ::_setmode(f.fd, _O_BINARY);
}

void open_standard_output(fd_file& f) {
  f.close();
  f.fd = 1;
  ::_setmode(f.fd, _O_BINARY);
}

void open_standard_error(fd_file& f) {
  f.close();
  f.fd = 2;
  ::_setmode(f.fd, _O_BINARY);
}

// _isatty says only "a character device" (and with a flag value, not 1):
// NUL and a printer are that too. A console is what has a console mode.
bool is_terminal(const fd_file& f) {
  HANDLE h = handle_of(f);
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// A process has one console at most.
bool same_terminal(const fd_file& a, const fd_file& b) { return is_terminal(a) && is_terminal(b); }

int terminal_width(const fd_file& f) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(handle_of(f), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::uint64_t file_size(const fd_file& f) {
  struct _stat64 st;
  if (::_fstat64(f.fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// The Win32 interfaces call NUL, a console, a printer and a serial port all
// character devices (GetFileType); only the NT layer below them tells the
// device's type, which for NUL is FILE_DEVICE_NULL. What of that layer is
// needed here is declared here: the device information of a handle's volume.
namespace nt {

struct io_status_block {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};

struct fs_device_information {
  ULONG device_type;
  ULONG characteristics;
};

constexpr int file_fs_device_information = 4;  // the information class
constexpr ULONG file_device_null = 0x15;

using query_volume_information_file = LONG(WINAPI*)(HANDLE, io_status_block*, void*, ULONG, int);

}  // namespace nt

bool is_null_device(const fd_file& f) {
  HANDLE h = handle_of(f);
  if (h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_CHAR) return false;
  FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile");
  if (proc == nullptr) return false;
  auto query = reinterpret_cast<nt::query_volume_information_file>(reinterpret_cast<void (*)()>(proc));
  nt::io_status_block status{};
  nt::fs_device_information info{};
  // Anything but a clear answer of NUL keeps every byte going out.
  return query(h, &status, &info, sizeof info, nt::file_fs_device_information) >= 0 &&
         info.device_type == nt::file_device_null;
}
