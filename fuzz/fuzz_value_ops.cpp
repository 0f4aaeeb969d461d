// libFuzzer harness: two values made from the input bytes go through every
// value operation and conversion; a fast path whose answer differs from the
// general definition, or a combined function that differs from it (errors
// included), stops the run with the mismatch on standard error.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fast_path_check.h"

namespace {

// One value from the front of [data]: a kind byte, then eight payload bytes
// or, for a String, a length byte and that many bytes (as many as are left).
quarn::Variant TakeValue(const uint8_t*& data, size_t& size) {
  auto take = [&](size_t n) {
    uint64_t bits = 0;
    const size_t have = n < size ? n : size;
    std::memcpy(&bits, data, have);
    data += have;
    size -= have;
    return bits;
  };
  const uint64_t kind = take(1) % 8;
  if (kind == 6) {
    size_t length = static_cast<size_t>(take(1));
    if (length > size) length = size;
    const quarn::Variant text = quarn::Variant::String(std::string_view(reinterpret_cast<const char*>(data), length));
    data += length;
    size -= length;
    return text;
  }
  const uint64_t bits = take(8);
  switch (kind) {
    case 0:
      return quarn::Variant();
    case 1:
      return quarn::Variant::Null();
    case 2:
      return quarn::Variant::Integer(static_cast<int32_t>(bits));
    case 3:
      return quarn::Variant::Single(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    case 4:
      return quarn::Variant::Boolean((bits & 1) != 0);
    case 5:
      // A whole number or a half near the input's: the values the fast
      // paths treat apart from the rest.
      return quarn::Variant::Double(static_cast<double>(static_cast<int64_t>(bits) >> 20) / 2);
    default:
      return quarn::Variant::Double(std::bit_cast<double>(bits));
  }
}

// A Double that puts a * b, or b / a, near a midpoint between two Doubles,
// where the extended result of the general path may land on the midpoint:
// [b] picks the Double near which the result falls.
quarn::Variant NearMidpoint(const quarn::Variant& a, const quarn::Variant& b, bool quotient) {
  double x = 0, y = 0;
  if (!quarn::value_fast::Number(a, x) || !quarn::value_fast::Number(b, y) || x == 0 || !std::isfinite(y)) return b;
  int exponent = 0;
  const double target = std::ldexp(std::frexp(y, &exponent) + std::ldexp(1.0, -54), exponent);
  return quarn::Variant::Double(quotient ? target * x : target / x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quarn::Variant a = TakeValue(data, size);
  quarn::Variant b = TakeValue(data, size);
  // A last byte, when there is one, may tie b to a.
  if (size > 0 && data[0] % 3 != 0) b = NearMidpoint(a, b, data[0] % 3 == 2);
  const std::string report = quarn::value_check::ConversionMismatches(a) + quarn::value_check::ConversionMismatches(b) +
                             quarn::value_check::PairMismatches(a, b) + quarn::value_check::PairMismatches(b, a);
  if (!report.empty()) {
    std::fputs(report.c_str(), stderr);
    __builtin_trap();
  }
  return 0;
}
