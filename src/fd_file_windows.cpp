#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <utility>

#include "fd_file.h"
#include "wtf8.h"

// Paths arrive as WTF-8 (main_windows.cpp) and are opened by their UTF-16
// names, so that no code page stands between the user and the file.
static std::wstring wide_path(const char* path) {
  std::u16string utf16 = utf16_from_wtf8(path);
  return {utf16.begin(), utf16.end()};
}

// Large requests are split so that a single call stays within what _read and
// _write accept.
static constexpr std::size_t max_io = 1u << 30;

fd_file::~fd_file() { close(); }

io_result fd_file::read(char* buf, std::size_t n) {
  int got = ::_read(fd, buf, static_cast<unsigned>(n < max_io ? n : max_io));
  if (got >= 0) return {io_code::ok, static_cast<std::size_t>(got)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

io_result fd_file::write(const char* buf, std::size_t n) {
  int put = ::_write(fd, buf, static_cast<unsigned>(n < max_io ? n : max_io));
  if (put >= 0) return {io_code::ok, static_cast<std::size_t>(put)};
  return {errno == EINTR ? io_code::interrupted : io_code::failed, 0};
}

bool fd_file::close() {
  if (fd < 0) return true;
  int rc = ::_close(fd);
  fd = -1;
  return rc == 0;
}

// Opens path and moves the descriptor to 3 or above (see fd_file.h): _dup
// takes the lowest free number, so it is repeated while that is below 3.
static int open_above_standard(const char* path, int flags, int mode) {
  int fd = ::_wopen(wide_path(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
  int low[3], lows = 0;
  while (fd >= 0 && fd <= 2) {
    low[lows++] = fd;
    fd = ::_dup(fd);
  }
  for (int i = 0; i < lows; ++i) ::_close(low[i]);
  return fd;
}

bool open_for_read(fd_file& f, const char* path) {
  fd_file opened(open_above_standard(path, _O_RDONLY, 0));
  // The 64-bit stat: the 32-bit one fails on files over 2 GiB.
  struct _stat64 st;
  if (opened.fd < 0 || ::_fstat64(opened.fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) return false;
  f.close();
  std::swap(f.fd, opened.fd);
  return true;
}

bool open_for_write(fd_file& f, const char* path) {
  int fd = open_above_standard(path, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  f.close();
  f.fd = fd;
  return true;
}

// Windows has no inode numbers in stat; a file is known by its volume and index.
bool names_same_file(const fd_file& f, const char* path) {
  HANDLE open_h = reinterpret_cast<HANDLE>(::_get_osfhandle(f.fd));
  HANDLE path_h =
      ::CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (path_h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = ::GetFileInformationByHandle(open_h, &a) && ::GetFileInformationByHandle(path_h, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  ::CloseHandle(path_h);
  return same;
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
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(f.fd));
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// A process has one console at most.
bool same_terminal(const fd_file& a, const fd_file& b) { return is_terminal(a) && is_terminal(b); }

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
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(f.fd));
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

// Text mode, done by the tool over binary streams (see text_mode.h).
sequential_file& backup_stream(run_files& files) {
  files.backup_text.raw = &files.backup_counted;
  return files.backup_text;
}

writable_file& new_file_stream(run_files& files) {
  files.new_text.raw = &files.new_file;
  return files.new_text;
}

writable_file& output_stream(run_files& files) {
  files.out_text.raw = &files.out;
  return files.out_text;
}
