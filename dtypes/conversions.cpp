/*
 * Converts Variant cells between kinds and compares them as hash keys. ToInt, ToText, ToTruth and
 * ToReal switch on the source kind; text is read through ParseNumber, and a value with no reading
 * ends in ThrowConversion. CastTo picks a conversion by target kind, building on those four and
 * narrowing real results with range checks. Floats become integers through RoundToInt32, which
 * rounds ties to even.
 */
#include <cfloat>
#include <charconv>
#include <cmath>

#include "quarn/number_text.h"
#include "quarn/variant.h"

namespace quarn {

namespace {

[[noreturn]] void ThrowConversion() { throw VariantError(kInvalidConversion); }

// Nearest integer value, ties to the even one, whatever the rounding mode.
long double RoundHalfEven(long double x) {
  const long double below = std::floor(x);
  const long double fraction = x - below;
  if (fraction > 0.5L) return below + 1;
  if (fraction < 0.5L) return below;
  // An exact tie: 2.5 has below 2, which is even, and gives 2; -2.5 has below -3, where fmod
  // leaves -1, and gives -2.
  return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

// [x] rounded to a 32-bit integer; false when it falls outside the range
// (NaN included).
bool RoundToInt32(long double x, int32_t& out) {
  const long double rounded = RoundHalfEven(x);
  // The test is on the rounded value, so 2147483647.4 still fits while 2147483647.5 rounds to
  // 2147483648 and fails. It is written as a negation because NaN makes both comparisons false,
  // and casting NaN would be undefined.
  if (!(rounded >= static_cast<long double>(INT32_MIN) && rounded <= static_cast<long double>(INT32_MAX))) return false;
  out = static_cast<int32_t>(rounded);
  return true;
}

long double ParseOrThrow(std::string_view text) {
  long double value = 0;
  if (!ParseNumber(text, value)) ThrowConversion();
  return value;
}

// Only [text] is folded, so [lowerWord] must be in lower case already.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// [x] as the nearest Single; a finite value beyond the Single range is a
// conversion error.
float NarrowToSingle(long double x) {
  // FLT_MAX plus half its unit in the last place rounds up to infinity.
  const long double limit = static_cast<long double>(FLT_MAX) + std::ldexp(1.0L, 103);
  if (std::isfinite(x) && std::fabs(x) >= limit) ThrowConversion();
  // What remains above FLT_MAX is less than half a unit over it and is set to FLT_MAX by hand, so
  // the cast never gets a finite value outside the Single range. Infinities and NaN pass through.
  if (std::isfinite(x) && std::fabs(x) > FLT_MAX) return x < 0 ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(x);
}

double NarrowToDouble(long double x) {
  // The same scheme: the last place of DBL_MAX is 2^971, so half of it is 2^970. Where long double
  // is no wider than double, the sum rounds to infinity and neither test below fires.
  const long double limit = static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 970);
  if (std::isfinite(x) && std::fabs(x) >= limit) ThrowConversion();
  if (std::isfinite(x) && std::fabs(x) > DBL_MAX) return x < 0 ? -DBL_MAX : DBL_MAX;
  return static_cast<double>(x);
}

// Takes the two float kinds itself so that one out of range ends in VariantError; ToInt would
// raise FloatingPointFault for it.
int32_t CastToInteger(const Variant& v) {
  int32_t result = 0;
  switch (v.Kind()) {
    case VariantKind::Single:
      if (!RoundToInt32(v.SingleValue(), result)) ThrowConversion();
      return result;
    case VariantKind::Double:
      if (!RoundToInt32(v.DoubleValue(), result)) ThrowConversion();
      return result;
    default:
      return ToInt(v);
  }
}

}  // namespace

bool SameKey(const Variant& a, const Variant& b) noexcept {
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case VariantKind::Empty:
    case VariantKind::Null:
      return true;
    case VariantKind::Integer:
      return a.IntegerValue() == b.IntegerValue();
    case VariantKind::Single:
      return a.SingleValue() == b.SingleValue();
    case VariantKind::Double:
      return a.DoubleValue() == b.DoubleValue();
    case VariantKind::Boolean:
      // Compares truth, not the stored 16 bits, so any two non-zero values match.
      return (a.BooleanValue() != 0) == (b.BooleanValue() != 0);
    case VariantKind::String:
      return a.StringValue() == b.StringValue();
  }
  return false;
}

int32_t ToInt(const Variant& v) {
  int32_t result = 0;
  switch (v.Kind()) {
    case VariantKind::Integer:
      return v.IntegerValue();
    case VariantKind::Single:
    case VariantKind::Double: {
      const long double x = v.Kind() == VariantKind::Single ? v.SingleValue() : v.DoubleValue();
      if (!RoundToInt32(x, result)) throw FloatingPointFault("Invalid floating point operation");
      return result;
    }
    case VariantKind::Boolean:
      return v.BooleanValue() != 0 ? -1 : 0;
    case VariantKind::String:
      // Text such as 3000000000 parses but does not fit; unlike a Double of that value, it gives a
      // VariantError.
      if (!RoundToInt32(ParseOrThrow(v.StringValue()), result)) ThrowConversion();
      return result;
    case VariantKind::Empty:
      return 0;
    case VariantKind::Null:
      break;
  }
  ThrowConversion();
}

std::string ToText(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Integer: {
      // The longest text, -2147483648, has 11 characters, so to_chars cannot run out of room. It
      // writes no closing 0 byte, hence the end pointer below.
      char buffer[16];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, v.IntegerValue());
      return std::string(buffer, result.ptr);
    }
    case VariantKind::Single:
      return FormatSingle(v.SingleValue());
    case VariantKind::Double:
      return FormatDouble(v.DoubleValue());
    case VariantKind::Boolean:
      return v.BooleanValue() != 0 ? "true" : "false";
    case VariantKind::String:
      return std::string(v.StringValue());
    case VariantKind::Empty:
      return std::string();
    case VariantKind::Null:
      break;
  }
  ThrowConversion();
}

Variant ToStringVariant(const Variant& v) {
  if (v.IsString()) return v;
  return Variant::String(ToText(v));
}

bool ToTruth(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Integer:
      return v.IntegerValue() != 0;
    case VariantKind::Single:
      return v.SingleValue() != 0;
    case VariantKind::Double:
      return v.DoubleValue() != 0;
    case VariantKind::Boolean:
      return v.BooleanValue() != 0;
    case VariantKind::String: {
      // ParseNumber skips blanks itself; the trim is for the two words, so that a padded True is
      // still recognised.
      const std::string_view text = TrimBlanks(v.StringValue());
      if (EqualsIgnoringCase(text, "true")) return true;
      if (EqualsIgnoringCase(text, "false")) return false;
      return ParseOrThrow(text) != 0;
    }
    case VariantKind::Empty:
      return false;
    case VariantKind::Null:
      break;
  }
  ThrowConversion();
}

long double ToReal(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Integer:
      return v.IntegerValue();
    case VariantKind::Single:
      return v.SingleValue();
    case VariantKind::Double:
      return v.DoubleValue();
    case VariantKind::Boolean:
      return v.BooleanValue() != 0 ? -1.0L : 0.0L;
    case VariantKind::String:
      return ParseOrThrow(v.StringValue());
    case VariantKind::Empty:
      return 0;
    case VariantKind::Null:
      break;
  }
  ThrowConversion();
}

Variant CastTo(const Variant& v, VariantKind kind) {
  // Comes before the Null test, so a cell already of the target kind returns unchanged, even Null.
  if (v.Kind() == kind) return v;
  if (v.Kind() == VariantKind::Null) ThrowConversion();
  switch (kind) {
    case VariantKind::Integer:
      return Variant::Integer(CastToInteger(v));
    case VariantKind::Single:
      return Variant::Single(NarrowToSingle(ToReal(v)));
    case VariantKind::Double:
      return Variant::Double(NarrowToDouble(ToReal(v)));
    case VariantKind::Boolean:
      return Variant::Boolean(ToTruth(v));
    case VariantKind::String:
      return ToStringVariant(v);
    case VariantKind::Empty:
      return Variant();
    case VariantKind::Null:
      break;
  }
  ThrowConversion();
}

}  // namespace quarn
