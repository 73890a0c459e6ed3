// The built binary on compressed backups: each format read as the plain
// backup would be, whatever its name and from standard input too (a gzip
// header that a pipe delivers in pieces included); each written one written
// so that the format's own tool reads back the plain new file; a truncated or
// corrupt backup never ends in success; a file that holds no backup the tool
// reads named at once by a patch and by --check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "binary_runner.h"
#include "compressed_frames.h"
#include "expected_output.h"

namespace {

using namespace expected;

std::string suffix(compression c) { return std::string(row_of(c)->suffixes[0]); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

struct sample_files {
  std::string backup = read_file(SQLMEND_SOURCE_DIR "/examples/backup.sql");
  std::string patched = read_file(SQLMEND_SOURCE_DIR "/examples/backup.patched.sql");
};

TEST(SqlmendBinaryCompressed, EachFormatReadsAsThePlainBackup) {
  const sample_files sample;
  scratch_dir plain_dir;
  write_file(plain_dir / "backup.sql", sample.backup);
  const binary_result plain = run_sqlmend(plain_dir, {"backup.sql", "new.sql"});
  ASSERT_EQ(plain.status, 0);
  for (compression c : read_formats()) {
    // Two frames, cut inside a line: read as one backup.
    const std::size_t half = sample.backup.size() / 2 + 3;
    const std::string stream = frame(c, sample.backup.substr(0, half)) + frame(c, sample.backup.substr(half));
    for (const char* name : {"backup.sql.x", "backup.dump", "-"}) {
      SCOPED_TRACE(std::string(format_name(c)) + " as " + name);
      scratch_dir dir;
      write_file(dir / "backup.sql.x", stream);
      write_file(dir / "backup.dump", stream);
      const std::string in = dir / "backup.sql.x";
      binary_result r = run_sqlmend(dir, {name, "new.sql"}, {.input_path = in.c_str()});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.out == plain.out) << "the same messages and read count as for the plain backup";
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(read_file(dir / "new.sql") == read_file(plain_dir / "new.sql"));
    }
  }
}

// `gzip` stores the file's name in the header; a pipe may deliver the
// first bytes of it alone, which split the name between two reads.
TEST(SqlmendBinaryCompressed, AGzipHeaderThatComesInPiecesThroughAPipe) {
  const sample_files sample;
  scratch_dir plain_dir;
  write_file(plain_dir / "backup.sql", sample.backup);
  const binary_result plain = run_sqlmend(plain_dir, {"backup.sql", "new.sql"});
  ASSERT_EQ(plain.status, 0);
  const std::string stream = gzip_member(sample.backup, {.name = "backup.sql"});
  const std::size_t first = 12;
  scratch_dir dir;
  int in_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  std::thread feeder([&] {
    auto put = [&](std::size_t from, std::size_t to) {
      while (from < to) {
        ssize_t n = write(in_pipe[1], stream.data() + from, to - from);
        if (n <= 0) return;
        from += static_cast<std::size_t>(n);
      }
    };
    put(0, first);
    // The rest once the tool has taken those (a slow start under an
    // emulator included), so that they reach it on their own.
    for (int i = 0; i < 3000; ++i) {
      int queued = 0;
      if (ioctl(in_pipe[1], FIONREAD, &queued) != 0 || queued == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    put(first, stream.size());
    close(in_pipe[1]);
  });
  binary_result r = run_sqlmend(dir, {"-", "new.sql"}, {.input_fd = in_pipe[0]});
  feeder.join();
  close(in_pipe[0]);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == plain.out) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir / "new.sql") == read_file(plain_dir / "new.sql"));
}

// The format's own tool, where it is installed; the test is skipped for a
// format without it.
std::string unpack_command(compression c) {
  return c == compression::gzip ? "gzip -dc" : c == compression::zstd ? "zstd -dcq" : "lz4 -dcq";
}

bool have_tool(compression c) {
  std::string tool = unpack_command(c).substr(0, unpack_command(c).find(' '));
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string unpacked(compression c, const std::string& path) {
  const std::string out = path + ".unpacked";
  if (std::system((unpack_command(c) + " '" + path + "' > '" + out + "'").c_str()) != 0)
    return "(the tool failed)";
  return read_file(out);
}

TEST(SqlmendBinaryCompressed, EachFormatWrittenReadsBackWithItsOwnTool) {
  const sample_files sample;
  for (compression c : written_formats()) {
    {
      // No level given is the format's default level, byte for byte.
      SCOPED_TRACE(std::string(format_name(c)) + " at its default level");
      scratch_dir dir;
      write_file(dir / "backup.sql", sample.backup);
      const std::string standard = "-" + std::to_string(levels_of(c).standard);
      EXPECT_EQ(run_sqlmend(dir, {"backup.sql", "default.sql" + suffix(c)}).status, 0);
      EXPECT_EQ(run_sqlmend(dir, {standard, "backup.sql", "standard.sql" + suffix(c)}).status, 0);
      EXPECT_TRUE(read_file(dir / ("default.sql" + suffix(c))) == read_file(dir / ("standard.sql" + suffix(c))));
    }
    if (!have_tool(c)) {
      // Skipped where the tool is missing, but never under CI, which installs it.
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true")
        ADD_FAILURE() << unpack_command(c) << " is not installed";
      std::printf("skipped: %s is not installed\n", unpack_command(c).c_str());
      continue;
    }
    struct write_case {
      std::vector<std::string> options;
      std::string new_name;  // "-": standard output, into out.bin
    };
    const std::string name(format_name(c));
    const std::vector<write_case> cases = {
        {{}, "new.sql" + suffix(c)},
        {{}, "NEW.SQL" + upper(suffix(c))},
        {{"-1", "-T1"}, "new.sql" + suffix(c)},
        {{std::string("-").append(std::to_string(levels_of(c).highest)), "--threads=3"},
         "new.sql" + suffix(c)},
        {{std::string("--format=").append(name)}, "new.bin"},
        {{std::string("--format=").append(name), "-q"}, "-"},
    };
    for (const write_case& w : cases) {
      std::string line;
      for (const std::string& o : w.options) line += o + " ";
      SCOPED_TRACE(line + w.new_name);
      scratch_dir dir;
      write_file(dir / "backup.sql", sample.backup);
      std::vector<std::string> args = w.options;
      args.push_back("backup.sql");
      args.push_back(w.new_name);
      const std::string out_path = dir / "out.bin";
      binary_result r = run_sqlmend(dir, args, {.output_path = out_path.c_str()});
      EXPECT_EQ(r.status, 0);
      std::string written = w.new_name == "-" ? out_path : dir / w.new_name;
      EXPECT_TRUE(unpacked(c, written) == platform_lines(sample.patched));
    }
  }
  // Asked for plain, a compressed name stays plain.
  scratch_dir dir;
  write_file(dir / "backup.sql", sample.backup);
  EXPECT_EQ(run_sqlmend(dir, {"--format=plain", "backup.sql", "new.sql.gz"}).status, 0);
  EXPECT_TRUE(read_file(dir / "new.sql.gz") == platform_lines(sample.patched));
}

TEST(SqlmendBinaryCompressed, TruncatedOrCorruptBackupsNeverEndInSuccess) {
  const sample_files sample;
  for (compression c : read_formats()) {
    const std::string whole = frame(c, sample.backup);
    const std::string name(format_name(c));
    struct damage {
      const char* what;
      std::string stream;
      std::string reason;
    };
    std::string corrupt = whole;
    corrupt[whole.size() / 2] = static_cast<char>(corrupt[whole.size() / 2] ^ 0x40);
    for (const damage& d :
         {damage{"cut in the middle", whole.substr(0, whole.size() / 2), "truncated " + name + " data"},
          damage{"cut before its end", whole.substr(0, whole.size() - 1), "truncated " + name + " data"},
          damage{"a byte changed", corrupt, "corrupt " + name + " data"}}) {
      SCOPED_TRACE(name + ", " + d.what);
      scratch_dir dir;
      write_file(dir / "backup.sql.z", d.stream);
      binary_result r = run_sqlmend(dir, {"backup.sql.z", "new.sql"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.find("All success"), std::string::npos);
      EXPECT_TRUE(r.out.ends_with(platform_lines("can't open file for Write\n"))) << r.out;
      EXPECT_TRUE(r.err.starts_with("sqlmend: backup.sql.z: " + d.reason)) << r.err;
      // What was decoded before a cut is patched into the new file.
      if (d.reason.starts_with("truncated")) {
        EXPECT_TRUE(platform_lines(sample.patched).starts_with(read_file(dir / "new.sql")));
      }
    }
  }
}

TEST(SqlmendBinaryCompressed, FilesThatHoldNoBackupAreNamedAtOnceByAPatchAndByCheck) {
  const sample_files sample;
  struct case_ {
    const char* what;
    std::string file;
    std::string reason;  // the start of it
  };
  const std::string custom = "PGDMP\x01\x0e\x00\x04\x08\x01\x01\x01" + sample.backup;
  const std::string tar = tar_header("backup.sql", sample.backup.size()) + sample.backup;
  const std::vector<case_> cases = {
      {"pg_dump -Fc", custom,
       "a pg_dump custom-format archive (pg_dump -Fc), which sqlmend does not read; "
       "pg_restore writes it as plain text: pg_restore -f - FILE | sqlmend - NEW"},
      {"tar", tar, "a tar archive (pg_dump -Ft writes one), which sqlmend does not read"},
      {"lz4 -l", std::string("\x02\x21\x4c\x18") + "\x10\x00\x00\x00" + sample.backup,
       "lz4's legacy format (lz4 -l), which sqlmend does not read; lz4 -dc FILE | sqlmend - NEW reads it"},
      {"zip", "PK\x03\x04\x14\x00\x08\x00" + sample.backup, "a zip archive, which sqlmend does not read"},
      {"tar in xz", frame(compression::xz, tar),
       "a tar archive (pg_dump -Ft writes one), compressed with xz, which sqlmend does not read"},
      {"pg_dump -Fc in gzip", frame(compression::gzip, custom),
       "a pg_dump custom-format archive (pg_dump -Fc), compressed with gzip, which sqlmend does not read"},
      // Compressed twice: the inner format is named once the outer is decoded.
      {"gzip in xz", frame(compression::xz, frame(compression::gzip, sample.backup)),
       "gzip data, compressed again with xz, which sqlmend does not read in one go; xz -dc FILE | sqlmend - "
       "NEW reads it"},
      {"xz in bzip2", frame(compression::bzip2, frame(compression::xz, sample.backup)),
       "xz data, compressed again with bzip2, which sqlmend does not read in one go; bzip2 -dc FILE | "
       "sqlmend - NEW reads it"},
      {"zstd in gzip", frame(compression::gzip, frame(compression::zstd, sample.backup)),
       "zstd data, compressed again with gzip"},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "backup.dump", c.file);
    binary_result patched = run_sqlmend(dir, {"backup.dump", "new.sql"});
    EXPECT_EQ(patched.status, 1);
    EXPECT_TRUE(patched.err.starts_with("sqlmend: backup.dump: " + c.reason)) << patched.err;
    EXPECT_EQ(patched.out.find("i = "), std::string::npos) << "nothing of it read as text: " << patched.out;
    EXPECT_EQ(read_file(dir / "new.sql"), "");
    binary_result checked = run_sqlmend(dir, {"--check", "backup.dump"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.err.starts_with("sqlmend: backup.dump: " + c.reason)) << checked.err;
    binary_result piped = run_sqlmend(dir, {"--check", "-"}, {.input_path = (dir / "backup.dump").c_str()});
    EXPECT_TRUE(piped.err.starts_with("sqlmend: standard input: " + c.reason)) << piped.err;
  }
}

}  // namespace
