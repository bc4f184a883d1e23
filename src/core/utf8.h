#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the UTF-8 sequence at s[i] and advances i past it. Returns the code point, or -1 for a
// byte that does not start a valid, shortest-form sequence; i then moves by that one byte, so
// every stray byte counts on its own.
long decodeUtf8(std::string_view s, size_t& i);
// Appends the UTF-8 form of a Unicode scalar value (no surrogates, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view s);

}  // namespace velkin
