#include "quarn/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "quarn/variant.h"

namespace quarn {

namespace {

// The significant digits of a finite, non-zero [magnitude] rounded to
// [digits], trailing zeros dropped, and its exponent e in 0.d1d2... x 10^e.
struct DecimalDigits {
  char Digits[24];
  int Count;
  int Exponent;
};

DecimalDigits Decompose(double magnitude, int digits) {
  char buffer[48];
  // "d.ddde[+-]xx", correctly rounded from the exact binary value.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, digits - 1);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t mark = text.find('e');
  DecimalDigits out{};
  out.Count = 0;
  for (size_t i = 0; i < mark; ++i) {
    if (text[i] != '.') out.Digits[out.Count++] = text[i];
  }
  while (out.Count > 1 && out.Digits[out.Count - 1] == '0') --out.Count;
  int exponent = 0;
  std::from_chars(text.data() + mark + (text[mark + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  out.Exponent = exponent + 1;
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string FormatReal(double value, int digits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  const DecimalDigits d = Decompose(std::fabs(value), digits);
  const std::string_view all(d.Digits, static_cast<size_t>(d.Count));
  std::string text;
  if (value < 0) text += '-';
  const int e = d.Exponent;
  if (e > 15 || e < -3) {
    text += all[0];
    if (d.Count > 1) {
      text += '.';
      text += all.substr(1);
    }
    text += 'E';
    text += std::to_string(e - 1);
  } else if (e <= 0) {
    text += "0.";
    text.append(static_cast<size_t>(-e), '0');
    text += all;
  } else if (e >= d.Count) {
    text += all;
    text.append(static_cast<size_t>(e - d.Count), '0');
  } else {
    text += all.substr(0, static_cast<size_t>(e));
    text += '.';
    text += all.substr(static_cast<size_t>(e));
  }
  return text;
}

std::string FormatFixed4(double value) {
  if (!std::isfinite(value)) return FormatReal(value, 7);
  char buffer[400];
  const double magnitude = std::fabs(value);
  if (magnitude != 0) {
    const DecimalDigits d = Decompose(magnitude, 7);
    // Seven significant digits leave fewer than four decimals from 1000 on.
    if (d.Exponent >= 4) {
      std::string text = value < 0 ? "-" : "";
      const std::string_view all(d.Digits, static_cast<size_t>(d.Count));
      if (d.Exponent >= d.Count) {
        text += all;
        text.append(static_cast<size_t>(d.Exponent - d.Count), '0');
        text += ".0000";
      } else {
        text += all.substr(0, static_cast<size_t>(d.Exponent));
        text += '.';
        std::string fraction(all.substr(static_cast<size_t>(d.Exponent)));
        fraction.resize(4, '0');
        text += fraction;
      }
      return text;
    }
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

std::string FormatSingle(float value) { return FormatReal(static_cast<double>(value), 7); }

std::string FormatDouble(double value) { return FormatReal(value, 15); }

bool ParseNumber(std::string_view text, long double& value) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t numberStart = i;
  // Where the first non-zero digit stands relative to the ".", to tell an
  // underflow from an overflow when the reading is out of range.
  int64_t leadingExponent = 0;
  bool seenNonZero = false;
  size_t mantissaDigits = 0;
  for (; i < end && IsDigit(text[i]); ++i, ++mantissaDigits) {
    if (seenNonZero) ++leadingExponent;
    if (text[i] != '0') seenNonZero = true;
  }
  if (i < end && text[i] == '.') {
    for (++i; i < end && IsDigit(text[i]); ++i, ++mantissaDigits) {
      if (seenNonZero) continue;
      --leadingExponent;
      if (text[i] != '0') seenNonZero = true;
    }
  }
  if (mantissaDigits == 0) return false;
  bool exponentNegative = false;
  int64_t exponentValue = 0;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      exponentNegative = text[i] == '-';
      ++i;
    }
    size_t exponentDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits) {
      if (exponentValue < 1000000000) exponentValue = exponentValue * 10 + (text[i] - '0');
    }
    if (exponentDigits == 0) return false;
  }
  if (i != end) return false;
  long double magnitude = 0;
  const auto result = std::from_chars(text.data() + numberStart, text.data() + end, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // A magnitude too small to represent reads as zero; too large is no number.
    const int64_t scale = leadingExponent + (exponentNegative ? -exponentValue : exponentValue);
    if (scale >= 0) return false;
    magnitude = 0;
  } else if (result.ec != std::errc() || result.ptr != text.data() + end) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace quarn
