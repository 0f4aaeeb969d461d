#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn {

// Splits a text held in memory into lines without copying. A line ends at LF
// or at the end of the text; a CR right before that end belongs to the line
// end, so CR LF and LF files read alike.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // Sets [line] to the next line and returns true, or returns false at the end.
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const char* start = text_.data() + at_;
    size_t rest = text_.size() - at_;
    const void* newline = std::memchr(start, '\n', rest);
    size_t length = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : rest;
    at_ += newline ? length + 1 : length;
    if (length > 0 && start[length - 1] == '\r') --length;
    line = std::string_view(start, length);
    ++lineNumber_;
    return true;
  }

  // The 1-based number of the line last returned by Next.
  int64_t LineNumber() const { return lineNumber_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
  int64_t lineNumber_ = 0;
};

}  // namespace quarn
