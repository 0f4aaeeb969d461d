#include "compiler/float_text.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quarn {

namespace {

constexpr int kSignificantDigits = 15;

// Decimal digits, most significant first, of an arbitrary-size natural number.
using Digits = std::vector<uint8_t>;

Digits ToDigits(uint32_t n) {
  Digits digits;
  do {
    digits.insert(digits.begin(), static_cast<uint8_t>(n % 10));
    n /= 10;
  } while (n != 0);
  return digits;
}

void MultiplyBy(Digits& digits, unsigned factor) {
  unsigned carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    unsigned product = digits[i] * factor + carry;
    digits[i] = static_cast<uint8_t>(product % 10);
    carry = product / 10;
  }
  while (carry != 0) {
    digits.insert(digits.begin(), static_cast<uint8_t>(carry % 10));
    carry /= 10;
  }
}

// Rounds [digits] to kSignificantDigits, half away from zero; a carry out of
// the first digit raises [exponent].
void Round(Digits& digits, int& exponent) {
  if (digits.size() <= kSignificantDigits) return;
  bool up = digits[kSignificantDigits] >= 5;
  digits.resize(kSignificantDigits);
  if (!up) return;
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == 9) digits[--i] = 0;
  if (i == 0) {
    digits.insert(digits.begin(), 1);
    digits.pop_back();
    ++exponent;
  } else {
    ++digits[i - 1];
  }
}

}  // namespace

std::string FloatText(float value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0f) return "0";

  // value = mantissa * 2^binaryExponent exactly, with a 24-bit mantissa.
  int binaryExponent = 0;
  float fraction = std::frexp(std::fabs(value), &binaryExponent);
  auto mantissa = static_cast<uint32_t>(std::ldexp(fraction, 24));
  binaryExponent -= 24;
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++binaryExponent;
  }

  // The exact decimal digits, and the count of them that lie after the point:
  // m * 2^-k = m * 5^k / 10^k.
  Digits digits = ToDigits(mantissa);
  int fractionDigits = 0;
  for (; binaryExponent > 0; --binaryExponent) MultiplyBy(digits, 2);
  for (; binaryExponent < 0; ++binaryExponent, ++fractionDigits) MultiplyBy(digits, 5);

  // value = 0.d1d2... x 10^exponent
  int exponent = static_cast<int>(digits.size()) - fractionDigits;
  Round(digits, exponent);
  while (digits.back() == 0) digits.pop_back();

  std::string text = value < 0 ? "-" : "";
  auto digit = [&](size_t i) { return static_cast<char>('0' + digits[i]); };
  if (exponent > 15 || exponent < -3) {
    text += digit(0);
    if (digits.size() > 1) {
      text += '.';
      for (size_t i = 1; i < digits.size(); ++i) text += digit(i);
    }
    text += 'E';
    text += std::to_string(exponent - 1);
  } else if (exponent <= 0) {
    text += "0.";
    text.append(static_cast<size_t>(-exponent), '0');
    for (size_t i = 0; i < digits.size(); ++i) text += digit(i);
  } else {
    for (size_t i = 0; i < static_cast<size_t>(exponent); ++i) text += i < digits.size() ? digit(i) : '0';
    if (digits.size() > static_cast<size_t>(exponent)) {
      text += '.';
      for (size_t i = static_cast<size_t>(exponent); i < digits.size(); ++i) text += digit(i);
    }
  }
  return text;
}

}  // namespace quarn
