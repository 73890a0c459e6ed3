#include "streams/threaded_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_files.h"

namespace {

// What the thread reads below is handed out whole and in order, then the
// end or the failure that came after it.
TEST(ThreadedReader, HandsOutWhatCameFromBelowInOrderThenItsEnd) {
  std::string data;
  for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i * 7 % 26);
  for (std::size_t fail_at : {std::size_t{0}, std::size_t{123457}, data.size(), ~std::size_t{0}}) {
    for (auto [max_read, ask] :
         {std::pair{std::size_t{1000}, std::size_t{7}}, std::pair{~std::size_t{0}, std::size_t{1 << 20}}}) {
      SCOPED_TRACE("fail at " + std::to_string(fail_at) + ", reads of " + std::to_string(max_read));
      memory_input below(data);
      below.fail_at = fail_at;
      below.max_read = max_read;
      below.interrupt_every = 3;
      threaded_reader ahead;
      ASSERT_TRUE(ahead.start(below));
      std::string got;
      std::vector<char> buf(ask);
      io_result last;
      while ((last = ahead.read(buf.data(), ask)).code == io_code::ok && last.bytes > 0)
        got.append(buf.data(), last.bytes);
      EXPECT_EQ(got, data.substr(0, std::min(fail_at, data.size())));
      EXPECT_EQ(last.code, fail_at <= data.size() ? io_code::failed : io_code::ok);
      EXPECT_EQ(ahead.read(buf.data(), ask).code, last.code) << "the end stays";
    }
  }
}

TEST(ThreadedReader, StopsWhileTheReaderIsStillBehind) {
  memory_input below(std::string(10 << 20, 'x'));
  threaded_reader ahead;
  ASSERT_TRUE(ahead.start(below));
  char buf[10];
  EXPECT_EQ(ahead.read(buf, sizeof buf).bytes, sizeof buf);
  ahead.stop();  // with its buffers full: it must not wait for them to empty
  SUCCEED();
}

}  // namespace
