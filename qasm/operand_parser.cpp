#include "qasm/operand_parser.h"

#include <charconv>
#include <system_error>

namespace quarn {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// Skips a run of digits starting at [at]; returns how many there were.
size_t SkipDigits(std::string_view text, size_t& at) {
  size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

}  // namespace

// The digits are checked first, so a malformed text is never out of range.
ParseStatus ParseInt32(std::string_view text, int32_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (!AllDigits(digits)) return ParseStatus::Malformed;
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  for (char d : digits) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(d - '0');
    if (magnitude > limit) return ParseStatus::OutOfRange;
  }
  value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
  return ParseStatus::Ok;
}

ParseStatus ParsePrefixedIndex(std::string_view text, char prefix, int32_t& value) {
  if (text.empty() || text[0] != prefix) return ParseStatus::Malformed;
  std::string_view digits = text.substr(1);
  if (!AllDigits(digits)) return ParseStatus::Malformed;
  return ParseInt32(digits, value);
}

ParseStatus ParseFloat32(std::string_view text, float& value) {
  // Check the form first: from_chars alone would also take "inf", "nan" and hex.
  size_t at = 0;
  bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  size_t integerStart = at;
  if (SkipDigits(text, at) == 0) return ParseStatus::Malformed;
  size_t integerEnd = at;
  size_t fractionStart = at, fractionEnd = at;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fractionStart = at;
    if (SkipDigits(text, at) == 0) return ParseStatus::Malformed;
    fractionEnd = at;
  }
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (SkipDigits(text, at) == 0) return ParseStatus::Malformed;
  }
  if (at != text.size()) return ParseStatus::Malformed;

  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size()) return ParseStatus::Ok;
  if (error != std::errc::result_out_of_range) return ParseStatus::Malformed;

  // Out of range is either overflow or underflow; the decimal exponent of the
  // leading nonzero digit tells which, as the two lie some 80 decades apart.
  long long leading = 0;  // exponent of the leading digit before the E part
  size_t firstNonZero = integerStart;
  while (firstNonZero < integerEnd && text[firstNonZero] == '0') ++firstNonZero;
  if (firstNonZero < integerEnd) {
    leading = static_cast<long long>(integerEnd - firstNonZero) - 1;
  } else {
    size_t f = fractionStart;
    while (f < fractionEnd && text[f] == '0') ++f;
    leading = -static_cast<long long>(f - fractionStart) - 1;
  }
  long long exponent = 0;
  size_t e = fractionEnd;
  if (e < text.size()) {
    ++e;  // the E
    bool exponentNegative = text[e] == '-';
    if (text[e] == '+' || text[e] == '-') ++e;
    for (; e < text.size(); ++e) {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (text[e] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }
  if (leading + exponent > 0) return ParseStatus::OutOfRange;
  value = negative ? -0.0f : 0.0f;
  return ParseStatus::Ok;
}

}  // namespace quarn
