#pragma once

#include <bit>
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
    const size_t length = FindNewline(start, rest);
    at_ += length < rest ? length + 1 : length;
    line = std::string_view(start, length > 0 && start[length - 1] == '\r' ? length - 1 : length);
    ++lineNumber_;
    return true;
  }

  // The 1-based number of the line last returned by Next.
  int64_t LineNumber() const { return lineNumber_; }

 private:
  // The position of the first LF in [size] bytes at [text], or [size]. Lines
  // are short: eight bytes are tested at a time, without a library call.
  static size_t FindNewline(const char* text, size_t size) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    size_t at = 0;
    // The lowest marked byte is exact; higher ones may be false alarms.
    if constexpr (std::endian::native == std::endian::little)
      for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, text + at, 8);
        const uint64_t x = word ^ (kOnes * '\n');
        const uint64_t found = (x - kOnes) & ~x & kHighs;
        if (found != 0) return at + static_cast<size_t>(std::countr_zero(found)) / 8;
      }
    for (; at < size; ++at)
      if (text[at] == '\n') return at;
    return size;
  }

  std::string_view text_;
  size_t at_ = 0;
  int64_t lineNumber_ = 0;
};

}  // namespace quarn
