/*
 * Turns floating-point values into decimal text and text back into numbers. For output, Decompose
 * rounds a magnitude to a given number of significant digits, and the formatters only place the
 * point, the padding zeros and the sign around them. For input, ParseNumber checks the whole text
 * in one pass while gathering an integer mantissa and a decimal scale, then combines them through
 * a table of exact powers of ten, or hands longer or larger numbers to the library reader.
 */
#include "quarn/number_text.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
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

// Needs a finite, non-zero magnitude and 1 to 17 digits, which fit Digits; no terminating null is
// written, so readers go by Count. For 150 the text 1.50...e+02 gives the digits 15 and Exponent
// 3, that is 0.15 x 10^3.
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
  // from_chars accepts a minus sign but no plus, so a plus is stepped over together with the e.
  std::from_chars(text.data() + mark + (text[mark + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  out.Exponent = exponent + 1;
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Digits outside 1 to 17 are clamped. Zero is answered early because it has no leading digit to
// place, and negative zero loses its sign there.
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
  // Here e is the number of digits before the point. 0.0001 has e = -3 and stays plain, 0.00001
  // has e = -4 and becomes 1E-5; 1e15 has e = 16 and becomes 1E15.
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
    // For 0.05, e is -1, so one zero goes between the point and the digit 5.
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
    // The exponent is taken after rounding, so 999.99999 counts as 1000 and prints as 1000.0000.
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
        // At least four of the seven digits stand before the point, so at most three are left and
        // resize only pads: 1234.567 gives 1234.5670.
        fraction.resize(4, '0');
        text += fraction;
      }
      return text;
    }
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

// Seven digits hide the noise of widening: 0.1f becomes 0.1 and not 0.100000001490116.
std::string FormatSingle(float value) { return FormatReal(static_cast<double>(value), 7); }

std::string FormatDouble(double value) { return FormatReal(value, 15); }

namespace {

// Decimal mantissas and powers of ten that a long double holds exactly: one
// multiplication or division of two exact values is then correctly rounded,
// the same result the library reader gives, at a fraction of its cost.
constexpr int kExactDigits = LDBL_MANT_DIG >= 64 ? 19 : 15;
constexpr int kExactPower = LDBL_MANT_DIG >= 64 ? 27 : 22;

struct PowersOfTen {
  long double Values[kExactPower + 1];
  constexpr PowersOfTen() : Values() {
    long double p = 1;
    for (int i = 0; i <= kExactPower; ++i, p *= 10) Values[i] = p;
  }
};
constexpr PowersOfTen kPowersOfTen;

}  // namespace

// Blanks around the number are allowed, but anything else left over fails. On failure value is
// left untouched.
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
  uint64_t mantissa = 0;
  int significantDigits = 0;
  int64_t fractionDigits = 0;
  size_t mantissaDigits = 0;
  bool inFraction = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '.' && !inFraction) {
      inFraction = true;
      continue;
    }
    if (!IsDigit(c)) break;
    ++mantissaDigits;
    if (inFraction) ++fractionDigits;
    // Leading zeros use up no significant digits, yet those after the point still count in
    // fractionDigits: 0.05 gives mantissa 5 and scale -2.
    if (significantDigits == 0 && c == '0') continue;
    if (++significantDigits <= kExactDigits) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
  }
  if (mantissaDigits == 0) return false;
  int64_t exponent = 0;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponentNegative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      exponentNegative = text[i] == '-';
      ++i;
    }
    size_t exponentDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits) {
      // Further exponent digits are read but no longer added, which keeps the sum far inside
      // int64_t.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentDigits == 0) return false;
    if (exponentNegative) exponent = -exponent;
  }
  if (i != end) return false;

  long double magnitude = 0;
  // For 1.25e1 the mantissa is 125 and the scale 1 - 2 = -1, so the result is 125 / 10 = 12.5.
  const int64_t scale = exponent - fractionDigits;
  if (significantDigits == 0) {
    magnitude = 0;
  } else if (significantDigits <= kExactDigits && scale >= -kExactPower && scale <= kExactPower) {
    const long double digits = static_cast<long double>(mantissa);
    magnitude = scale < 0 ? digits / kPowersOfTen.Values[-scale] : digits * kPowersOfTen.Values[scale];
  } else {
    // Reading starts after the sign, since from_chars takes no plus and the minus is applied at
    // the end.
    const auto result = std::from_chars(text.data() + numberStart, text.data() + end, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      // The decimal exponent of the leading digit tells an underflow, which
      // reads as zero, from an overflow, which is no number.
      if (scale + significantDigits - 1 >= 0) return false;
      magnitude = 0;
    } else if (result.ec != std::errc() || result.ptr != text.data() + end) {
      return false;
    }
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace quarn
