/*
 * Words error codes and re-encodes terminal text by way of UTF-16, calling each conversion twice,
 * first for the size and then to fill a buffer of it.
 */
#include <windows.h>

#include <cstring>

#include "streams/os.h"

void prepare_process() {}

static std::string utf8_from_wide(const wchar_t* text, int n) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, n, out.data(), size, nullptr, nullptr);
  return out;
}

// Negative values are errno where the C runtime gave no system code.
std::string describe_error(int code) {
  // The sign tells the two kinds apart: -2 is looked up as errno 2, while 5 goes to
  // FormatMessageW.
  if (code < 0) return std::strerror(-code);
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "system error " + std::to_string(code);
  // The system's texts end in a full stop and a line end, which a reason line does without.
  while (n > 0 &&
         (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.'))
    --n;
  // FormatMessageW allocated the text, so the trimmed part is copied out before LocalFree releases
  // it.
  std::string out = utf8_from_wide(text, static_cast<int>(n));
  ::LocalFree(text);
  return out;
}

std::string text_for_terminal(const fd_file& f, std::string_view utf8) {
  UINT page = ::GetConsoleOutputCP();
  // An empty text must leave here, as MultiByteToWideChar fails on a length of 0; page is 0 where
  // GetConsoleOutputCP fails.
  if (!is_terminal(f) || page == 0 || page == CP_UTF8 || utf8.empty()) return std::string(utf8);
  int wide_size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wide_size);
  int size = ::WideCharToMultiByte(page, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(page, 0, wide.data(), wide_size, out.data(), size, nullptr, nullptr);
  return out;
}
