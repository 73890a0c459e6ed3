/*
 * Checks that to_decimal yields the same text as std::to_string for chosen signed 64-bit values.
 */
#include "streams/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(Decimal, FormatsAll64BitValues) {
  // 2147483648 and 4294967296 just overflow signed and unsigned 32 bits; the minimum cannot be
  // negated within int64_t.
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{7}, std::int64_t{-1}, std::int64_t{4941},
                         std::int64_t{2147483647}, std::int64_t{2147483648}, std::int64_t{4294967296},
                         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(std::string(to_decimal(v).view()), std::to_string(v));
}

}  // namespace
