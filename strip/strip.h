#pragma once

#include <string>

namespace quarn {

// The text of [s] before the first [c]; all of [s] when [c] does not occur.
std::string StrBefore(const std::string& s, char c);

// The text of [s] after the first [c]; all of [s] when [c] does not occur.
std::string StrAfter(const std::string& s, char c);

}  // namespace quarn
