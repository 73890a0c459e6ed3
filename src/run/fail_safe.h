// A new file that streams into a pipe (pg_dump | sqlmend - - | psql -1)
// cannot be taken back once a run fails, and psql would restore what came
// through as if it were whole. So a failed run ends such a stream with one
// SQL statement that the server rejects: psql -1 rolls the whole restore
// back, and -v ON_ERROR_STOP=1 stops it. A file keeps what was written and
// nothing more.
#pragma once

#include <string>
#include <string_view>

// The statement, on lines of its own, naming sqlmend, the verdict and the
// reason. It fails wherever the stream was cut: between statements, inside
// one, a string, a body or a comment (left open, the server rejects the
// input at its end), and as a row of table data (it has more columns than
// a table may have).
std::string failing_statement(std::string_view verdict, std::string_view reason);
