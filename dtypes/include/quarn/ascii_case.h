#pragma once

#include <string_view>

namespace quarn {

// The upper case of an ASCII letter; every other byte as it is. Keywords and
// mnemonics are ASCII, and a byte of another script must not change.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when [a] and [b] differ at most in the case of ASCII letters.
constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace quarn
