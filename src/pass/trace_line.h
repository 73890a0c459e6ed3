// The trace line of a read attempt, "i = %d\nbuffer %s\n", and the counter of
// read attempts behind it. A large backup prints one for nearly every chunk,
// so the counter keeps its text ready and counts up in place, and a line is
// assembled from fixed-size blocks rather than formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pass/chunk.h"
#include "pass/messages.h"
#include "streams/decimal.h"

// The count of read attempts and its text, "i = <count>\nbuffer ". Counting
// one by one keeps the text in step; adding many at once leaves it to be
// made when it is next needed, as runs that print nothing add many at a time.
// The last digit is kept apart and stored after the text is copied: changing
// a byte of `text` right before copying it as a block stalls the processor, so
// `text` changes only once in ten counts.
struct pass_counter {
  // The trace line's texts (messages.h): before the count, after it and
  // before the chunk, and after the chunk.
  static constexpr std::string_view before = text_of(message::trace_count).head;
  static constexpr std::string_view after_count = text_of(message::trace_count).tail;
  static constexpr std::string_view before_chunk = text_of(message::trace_buffer).head;
  static constexpr std::string_view after_chunk = text_of(message::trace_buffer).tail;
  static_assert(after_chunk.size() == 1, "one byte after the chunk");
  static constexpr std::size_t after_size = after_count.size() + before_chunk.size();

  std::int64_t value = 0;
  char text[before.size() + decimal_digits_max + after_size]{};
  std::size_t size = 0;      // of the text
  std::size_t units_at = 0;  // where the last digit goes
  char units = '0';
  bool text_stale = false;

  pass_counter() { set(0); }

  void set(std::int64_t count) {
    value = count;
    text_stale = false;
    decimal_text d = to_decimal(count);
    std::string_view digits = d.view();
    std::memcpy(text, before.data(), before.size());
    std::memcpy(text + before.size(), digits.data(), digits.size());
    char* after = text + before.size() + digits.size();
    std::memcpy(after, after_count.data(), after_count.size());
    std::memcpy(after + after_count.size(), before_chunk.data(), before_chunk.size());
    size = before.size() + digits.size() + after_size;
    units_at = before.size() + digits.size() - 1;
    units = text[units_at];
  }

  // On a stale text this changes bytes that are made anew before use.
  void add_one() {
    ++value;
    if (units != '9') {
      ++units;
      return;
    }
    units = '0';
    for (std::size_t d = units_at; d-- > before.size();) {
      if (text[d] != '9') {
        ++text[d];
        return;
      }
      text[d] = '0';
    }
    set(value);  // one digit more
  }

  void add(std::int64_t n) {
    value += n;
    text_stale = true;
  }

  void make_text() {
    if (text_stale) set(value);
  }
};

// The longest trace line, and what format_trace_line may write past its end.
inline constexpr std::size_t trace_line_room = sizeof pass_counter::text + chunk_window + 1;

// Writes the trace line of `count` showing `shown` to dst, which has
// trace_line_room bytes, and returns its length. The chunk shows up to its
// first zero byte; its window must be readable.
inline std::size_t format_trace_line(char* dst, pass_counter& count, chunk shown) {
  count.make_text();
  std::memcpy(dst, count.text, sizeof count.text);
  dst[count.units_at] = count.units;
  std::memcpy(dst + count.size, shown.data, chunk_window);
  dst[count.size + shown.text_size] = pass_counter::after_chunk[0];
  return count.size + shown.text_size + 1;
}
