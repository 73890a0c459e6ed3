// Windows names files in UTF-16, which may hold unpaired surrogates; the tool
// carries names as bytes. WTF-8 is UTF-8 that also encodes unpaired
// surrogates (as the three bytes UTF-8 would give them), so that every
// Windows name survives the way there and back.
#pragma once

#include <string>
#include <string_view>

std::string wtf8_from_utf16(std::u16string_view text);

// Bytes that are not WTF-8 become U+FFFD; names that came from
// wtf8_from_utf16() never hold any.
std::u16string utf16_from_wtf8(std::string_view text);
