// Decimal text of the 64-bit counters the tool prints, without printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t decimal_digits_max = 20;  // "-9223372036854775808"

struct decimal_text {
  char digits[decimal_digits_max];
  std::size_t start;  // the text is digits[start, decimal_digits_max)
  std::string_view view() const { return {digits + start, decimal_digits_max - start}; }
};

inline decimal_text to_decimal(std::int64_t value) {
  decimal_text t;
  t.start = decimal_digits_max;
  std::uint64_t u = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    t.digits[--t.start] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (value < 0) t.digits[--t.start] = '-';
  return t;
}
