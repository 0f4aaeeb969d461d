#include "line_diff.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <vector>

namespace quarn::language {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  if (!text.empty() && text.back() != '\n') lines.back() += "  (no line end)";
  return lines;
}

// Beyond this many lines a side, the table below would grow too large; the
// two outputs are then shown whole.
constexpr size_t kMaxLines = 2000;

}  // namespace

std::string LineDiff(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const std::vector<std::string> a = Lines(expected);
  const std::vector<std::string> b = Lines(actual);
  std::string diff;
  if (a.size() > kMaxLines || b.size() > kMaxLines) {
    for (const std::string& line : a) diff += "- " + line + "\n";
    for (const std::string& line : b) diff += "+ " + line + "\n";
    return diff;
  }
  // common[i][j]: length of the longest common run of lines of a[i..] and b[j..].
  std::vector<std::vector<size_t>> common(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      diff += "  " + a[i++] + "\n";
      ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      diff += "- " + a[i++] + "\n";
    } else {
      diff += "+ " + b[j++] + "\n";
    }
  }
  return diff;
}

}  // namespace quarn::language
