// How a fixed message is printed, and the pass's own: the texts are the
// tool's own, byte for byte (the spacing, the capitals and the byte 0xD3
// included), and scripts compare them. The run's messages are in
// run/run_messages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "streams/console.h"
#include "streams/decimal.h"

// What a message takes between its head and its tail.
enum class message_argument { none, count, text };

struct message_text {
  std::string_view head;
  message_argument argument;
  std::string_view tail;  // carries the line feeds
};

// The message without its line feeds and what follows them, as one line
// (for the progress display's last line).
constexpr std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

inline void print_message(console& c, const message_text& t) {
  print(c, t.head);
  print(c, t.tail);
  end_message(c);
}

inline void print_message(console& c, const message_text& t, std::int64_t n) {
  print(c, t.head);
  print(c, to_decimal(n).view());
  print(c, t.tail);
  end_message(c);
}

inline void print_message(console& c, const message_text& t, std::string_view text) {
  print(c, t.head);
  print(c, text);
  print(c, t.tail);
  end_message(c);
}

// What the pass prints as it goes.
enum class message {
  caught,        // a trigger line was met; its texts are being written
  passed,        // they are written
  trace_count,   // the trace line of a read attempt: its number,
  trace_buffer,  // then the chunk
};

inline constexpr message_text pass_messages[] = {
    {"catch ", message_argument::count, " of 2 \xD3ut\n"},
    {"past ", message_argument::count, " of 3 \xD3ut\n"},
    {"i = ", message_argument::count, "\n"},
    {"buffer ", message_argument::text, "\n"},
};

static_assert(std::size(pass_messages) == static_cast<std::size_t>(message::trace_buffer) + 1,
              "a text for each message, in the order of their ids");

constexpr const message_text& text_of(message m) { return pass_messages[static_cast<std::size_t>(m)]; }

inline void print_message(console& c, message m, std::int64_t n) { print_message(c, text_of(m), n); }
