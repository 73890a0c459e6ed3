/*
 * Ignores SIGPIPE, words error codes with strerror and passes terminal text through unchanged.
 */
#include <csignal>
#include <cstring>

#include "streams/os.h"

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

std::string describe_error(int code) { return std::strerror(code); }

std::string text_for_terminal(const fd_file&, std::string_view utf8) { return std::string(utf8); }
