// What the run needs of the operating system besides its files.
// os_posix.cpp and os_windows.cpp implement this header; the build picks one.
#pragma once

#include <string>
#include <string_view>

#include "streams/fd_file.h"
#include "streams/stream.h"

// Sets the process up as the tool needs it: on POSIX a write to a closed pipe
// fails with EPIPE ("Broken pipe") instead of ending the process, so that a
// reader of standard output that goes away early cannot stop the patch.
void prepare_process();

// The system's words for an error code (a system fault's, fault.h), as
// UTF-8: strerror on POSIX, the system's message text on Windows.
std::string describe_error(int code);

// UTF-8 text as the terminal that `f` is open on shows it: on Windows in the
// console's code page where that is not UTF-8; unchanged everywhere else.
std::string text_for_terminal(const fd_file& f, std::string_view utf8);
