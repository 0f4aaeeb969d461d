#pragma once

#include <string>

namespace quarn::language {

// The lines of [expected] and [actual] as a diff: "  " before a line both
// have, "- " before one only [expected] has, "+ " before one only [actual]
// has. Empty when the two are equal.
std::string LineDiff(const std::string& expected, const std::string& actual);

}  // namespace quarn::language
