/*
 * Carries out the environment's calls on real files by unwrapping an env_file to its fd_file and
 * passing that to the free function that does the work. The constructor prepares the process
 * before it opens the standard streams, which the object owns and standard() lends by reference.
 * The open calls build a new real_file and give it away on success.
 */
#include "streams/real_env.h"

#include "streams/os.h"

namespace {

// The files of a real environment are real files.
const fd_file& fd_of(const env_file& f) { return static_cast<const real_file&>(f).fd; }

}  // namespace

real_env::real_env() {
  prepare_process();
  open_standard_input(in.fd);
  open_standard_output(out.fd);
  open_standard_error(err.fd);
}

fault real_env::open_for_read(const char* path, std::unique_ptr<env_file>& opened) {
  auto f = std::make_unique<real_file>();
  fault why = ::open_for_read(f->fd, path);
  // On failure `opened` keeps what it held, and the new real_file is destroyed here.
  if (!why) opened = std::move(f);
  return why;
}

fault real_env::open_for_write(const char* path, const env_file& like, std::unique_ptr<env_file>& opened) {
  auto f = std::make_unique<real_file>();
  // `like` must be a real_file too, as fd_of casts without a check.
  fault why = ::open_for_write(f->fd, path, fd_of(like));
  if (!why) opened = std::move(f);
  return why;
}

fault real_env::open_copy(standard_stream which, std::unique_ptr<env_file>& opened) {
  auto f = std::make_unique<real_file>();
  fault why = which == standard_stream::input ? open_standard_input_copy(f->fd) : open_standard_output_copy(f->fd);
  if (!why) opened = std::move(f);
  return why;
}

env_file& real_env::standard(standard_stream which) {
  switch (which) {
    case standard_stream::input:
      return in;
    case standard_stream::output:
      return out;
    case standard_stream::error:
      break;
  }
  return err;
}

file_facts real_env::facts(const env_file& f) {
  const fd_file& fd = fd_of(f);
  file_facts facts;
  // The first test that holds decides, so their order matters; width is set for a terminal alone,
  // size where holds_data is true, and where none holds the defaults stay.
  if (is_null_device(fd)) {
    facts.kind = file_kind::null_device;
  } else if (is_terminal(fd)) {
    facts.kind = file_kind::terminal;
    facts.width = terminal_width(fd);
  } else if (is_stream_of_data(fd)) {
    facts.kind = file_kind::pipe;
  } else if (holds_data(fd)) {
    facts.kind = file_kind::regular;
    facts.size = file_size(fd);
  }
  return facts;
}

bool real_env::same_file(const env_file& a, const env_file& b) {
  return ::same_file(fd_of(a), fd_of(b)) || same_terminal(fd_of(a), fd_of(b));
}

bool real_env::names_same_file(const env_file& f, const char* path) { return ::names_same_file(fd_of(f), path); }

std::string real_env::text_for_terminal(const env_file& f, std::string_view utf8) {
  return ::text_for_terminal(fd_of(f), utf8);
}
