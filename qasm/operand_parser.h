#pragma once

#include <cstdint>
#include <string_view>

namespace quarn {

enum class ParseStatus {
  Ok,
  Malformed,   // not of the expected form
  OutOfRange,  // of the form, but the value does not fit
};

// Blanks are spaces and tabs; they separate the parts of a line.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline std::string_view TrimLeadingBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

inline std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

inline std::string_view TrimBlanks(std::string_view text) { return TrimTrailingBlanks(TrimLeadingBlanks(text)); }

// Decimal signed 32-bit integer: an optional "-" and one or more digits.
ParseStatus ParseInt32(std::string_view text, int32_t& value);

// Decimal 0 to 2147483647 after the letter [prefix]: registers "R"n, labels "L"n.
ParseStatus ParsePrefixedIndex(std::string_view text, char prefix, int32_t& value);

// Decimal float text: an optional "-", digits, optionally "." and digits, and
// optionally "E" or "e", a sign and digits. The value is the nearest 32-bit
// float; a value too small for it becomes a zero of its sign, one too large
// is out of range.
ParseStatus ParseFloat32(std::string_view text, float& value);

}  // namespace quarn
