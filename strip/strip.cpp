/*
 * Cuts a string at its first separator: "a:b:c" at ':' gives "a" and "b:c".
 */
#include "strip/strip.h"

namespace quarn {

std::string StrBefore(const std::string& s, char c) {
  size_t at = s.find(c);
  return at == std::string::npos ? s : s.substr(0, at);
}

std::string StrAfter(const std::string& s, char c) {
  size_t at = s.find(c);
  return at == std::string::npos ? s : s.substr(at + 1);
}

}  // namespace quarn
