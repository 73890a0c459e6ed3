/*
 * Converts names between UTF-16 and WTF-8 and compares both results with fixed tables. Surrogates
 * without a partner must survive the round trip, while malformed bytes convert one way only, since
 * U+FFFD does not keep what it replaced.
 */
#include "streams/wtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Wtf8, EveryWindowsNameGoesThereAndBack) {
  struct name_case {
    std::u16string utf16;
    std::string wtf8;
  };
  // A lone surrogate takes the ordinary three-byte form: 0xD83D splits into 1101, 100000 and
  // 111101, giving ED A0 BD.
  const std::vector<name_case> cases = {
      {u"backup.sql", "backup.sql"},
      {u"бэкап.sql", "\xD0\xB1\xD1\x8D\xD0\xBA\xD0\xB0\xD0\xBF.sql"},
      {u"备份 1.sql", "\xE5\xA4\x87\xE4\xBB\xBD 1.sql"},
      {u"\U0001F600.sql", "\xF0\x9F\x98\x80.sql"},                         // a surrogate pair
      {std::u16string{u'\xD83D', u'x'}, "\xED\xA0\xBDx"},                  // a high surrogate alone
      {std::u16string{u'x', u'\xDE00'}, "x\xED\xB8\x80"},                  // a low surrogate alone
      {std::u16string{u'\xDE00', u'\xD83D'}, "\xED\xB8\x80\xED\xA0\xBD"},  // the two in the wrong order
      {u"", ""},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(wtf8_from_utf16(c.utf16), c.wtf8);
    EXPECT_TRUE(utf16_from_wtf8(c.wtf8) == c.utf16) << c.wtf8;
  }
}

TEST(Wtf8, BytesThatAreNotWtf8BecomeReplacementCharacters) {
  struct bytes_case {
    std::string bytes;
    std::u16string utf16;
  };
  // Each bad byte here yields its own U+FFFD, so F4 90 80 80 gives four. The literal is split
  // before "b" because \xFF would otherwise take it as another hex digit.
  const std::vector<bytes_case> cases = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong slash
      {"\xD0", u"\uFFFD"},                                // cut short
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const bytes_case& c : cases) EXPECT_TRUE(utf16_from_wtf8(c.bytes) == c.utf16) << c.bytes;
}

}  // namespace
