/*
 * Carries out two-operand arithmetic, logic and comparison on variants, and their conversion to
 * integer, text or a requested kind. The Value functions mostly try an inline fast path from the
 * header first; when it declines, the general function or conversion decides the result or raises
 * the error. The general functions sort both operand kinds into classes, look up one class for the
 * whole operation and read both operands as that class asks. Arithmetic that has no integer or
 * string result ends in the extended-precision real path. No state is kept between calls.
 */
#include "value_ops.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace quarn {

namespace {

// The class of an operand, in the order of the rows of kClassTable.
enum class ValueClass : uint8_t { Null, Integer, Real, String, Boolean, Error };

constexpr ValueClass N = ValueClass::Null;
constexpr ValueClass I = ValueClass::Integer;
constexpr ValueClass R = ValueClass::Real;
constexpr ValueClass S = ValueClass::String;
constexpr ValueClass B = ValueClass::Boolean;

// The class an operation is carried out in, by the classes of left (row) and
// right (column).
constexpr ValueClass kClassTable[5][5] = {
    /* null    */ {N, N, N, N, N},
    /* integer */ {N, I, R, R, I},
    /* real    */ {N, R, R, R, R},
    /* string  */ {N, R, R, S, B},
    /* boolean */ {N, I, R, B, B},
};

// Empty leaves the switch and becomes Error, the one class without a row or column in kClassTable.
ValueClass ClassOf(VariantKind kind) noexcept {
  switch (kind) {
    case VariantKind::Null:
      return ValueClass::Null;
    case VariantKind::Integer:
      return ValueClass::Integer;
    case VariantKind::Single:
    case VariantKind::Double:
      return ValueClass::Real;
    case VariantKind::String:
      return ValueClass::String;
    case VariantKind::Boolean:
      return ValueClass::Boolean;
    case VariantKind::Empty:
      break;
  }
  return ValueClass::Error;
}

ValueClass OperationClass(const Variant& a, const Variant& b) {
  const ValueClass left = ClassOf(a.Kind());
  const ValueClass right = ClassOf(b.Kind());
  // This must come before the lookup: Error has the value 5, which would index past the 5x5 table.
  // It also means Null combined with Empty throws instead of giving Null.
  if (left == ValueClass::Error || right == ValueClass::Error) throw VariantError(kInvalidOperation);
  return kClassTable[static_cast<int>(left)][static_cast<int>(right)];
}

enum class Arith { Add, Sub, Mul, Div };

[[noreturn]] void ThrowInvalid() { throw FloatingPointFault("Invalid floating point operation"); }
[[noreturn]] void ThrowOverflow() { throw FloatingPointFault("Floating point overflow"); }

// The extended-precision result stored as a Double. The faults are those of
// an IEEE operation with the invalid, division-by-zero and overflow traps
// enabled: quiet NaN and infinite operands propagate without a fault.
Variant RealArithmetic(const Variant& a, const Variant& b, Arith op) {
  const long double x = ToReal(a);
  const long double y = ToReal(b);
  long double r = 0;
  switch (op) {
    case Arith::Add:
      r = x + y;
      break;
    case Arith::Sub:
      r = x - y;
      break;
    case Arith::Mul:
      r = x * y;
      break;
    case Arith::Div:
      // A zero divisor has three outcomes: 0/0 is invalid, finite/0 is division by zero, and
      // infinity/0 goes on to the division below and stays infinite. NaN/0 skips the block and
      // propagates.
      if (y == 0 && !std::isnan(x)) {
        if (x == 0) ThrowInvalid();
        if (std::isfinite(x)) throw FloatingPointFault("Floating point division by zero");
      }
      r = x / y;
      break;
  }
  if (std::isnan(r)) {
    // A NaN made from operands that were not NaN, such as infinity - infinity or 0 * infinity, is
    // a fault; a NaN operand just passes through.
    if (!std::isnan(x) && !std::isnan(y)) ThrowInvalid();
    return Variant::Double(static_cast<double>(r));
  }
  if (std::isinf(r)) {
    if (std::isfinite(x) && std::isfinite(y)) ThrowOverflow();
    return Variant::Double(static_cast<double>(r));
  }
  // DBL_MAX plus half its unit in the last place rounds up to infinity.
  const long double limit = static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 970);
  const long double magnitude = std::fabs(r);
  if (magnitude >= limit) ThrowOverflow();
  // Values between DBL_MAX and the limit round down to DBL_MAX, with the sign kept.
  if (magnitude > DBL_MAX) return Variant::Double(r < 0 ? -DBL_MAX : DBL_MAX);
  return Variant::Double(static_cast<double>(r));
}

// Every break leads to RealArithmetic, so the real class is also the fallback for integer
// division, integer overflow and the Boolean class.
Variant Arithmetic(const Variant& a, const Variant& b, Arith op) {
  switch (OperationClass(a, b)) {
    case ValueClass::Null:
      return Variant::Null();
    case ValueClass::Integer: {
      // Division never stays Integer: 7 / 2 gives the Double 3.5.
      if (op == Arith::Div) break;
      const int32_t x = ToInt(a);
      const int32_t y = ToInt(b);
      int32_t r = 0;
      bool overflow = false;
      if (op == Arith::Add) overflow = __builtin_add_overflow(x, y, &r);
      if (op == Arith::Sub) overflow = __builtin_sub_overflow(x, y, &r);
      if (op == Arith::Mul) overflow = __builtin_mul_overflow(x, y, &r);
      // On overflow the wrapped r is dropped and the operands are read again as reals: 2147483647
      // + 1 gives the Double 2147483648.
      if (!overflow) return Variant::Integer(r);
      break;
    }
    case ValueClass::String:
      // Only Add concatenates; the other operations on two Strings convert both to numbers below.
      if (op == Arith::Add) return Variant::StringConcat(a.StringValue(), b.StringValue());
      break;
    default:
      break;
  }
  return RealArithmetic(a, b, op);
}

Variant Bitwise(const Variant& a, const Variant& b, bool isAnd) {
  switch (OperationClass(a, b)) {
    case ValueClass::Null:
      return Variant::Null();
    case ValueClass::Boolean: {
      const bool x = ToTruth(a);
      // Both operands are converted before either is tested, so b goes through ToTruth even when a
      // already settles the answer.
      const bool y = ToTruth(b);
      return Variant::Boolean(isAnd ? (x && y) : (x || y));
    }
    // Real and String classes land here too, so 6.0 and 3 are combined as the integers 6 and 3:
    // And gives 2, Or gives 7.
    default: {
      const int32_t x = ToInt(a);
      const int32_t y = ToInt(b);
      return Variant::Integer(isAnd ? (x & y) : (x | y));
    }
  }
}

template <class T>
int Order(T x, T y) {
  // Gives -1, 0 or 1 without the overflow that x - y could have for distant integers. A NaN would
  // compare as equal to everything here, so OrderReal filters it out first.
  return (x > y) - (x < y);
}

// Numbers in ascending order with NaN below every number and equal to NaN,
// so that every pair has one answer.
int OrderReal(long double x, long double y) {
  const bool xNaN = std::isnan(x);
  const bool yNaN = std::isnan(y);
  // With only x NaN this is 0 - 1 = -1; with both NaN it is 0.
  if (xNaN || yNaN) return static_cast<int>(yNaN) - static_cast<int>(xNaN);
  return Order(x, y);
}

}  // namespace

Variant GeneralAdd(const Variant& a, const Variant& b) { return Arithmetic(a, b, Arith::Add); }
Variant GeneralSub(const Variant& a, const Variant& b) { return Arithmetic(a, b, Arith::Sub); }
Variant GeneralMul(const Variant& a, const Variant& b) { return Arithmetic(a, b, Arith::Mul); }
Variant GeneralDiv(const Variant& a, const Variant& b) { return Arithmetic(a, b, Arith::Div); }
Variant GeneralAnd(const Variant& a, const Variant& b) { return Bitwise(a, b, true); }
Variant GeneralOr(const Variant& a, const Variant& b) { return Bitwise(a, b, false); }

int GeneralCompare(const Variant& a, const Variant& b) {
  switch (OperationClass(a, b)) {
    case ValueClass::Null: {
      const bool aNull = a.Kind() == VariantKind::Null;
      const bool bNull = b.Kind() == VariantKind::Null;
      // At least one side is Null here. Null sorts below everything else: Null against 5 gives 0 -
      // 1 = -1, and two Nulls give 0.
      return static_cast<int>(bNull) - static_cast<int>(aNull);
    }
    case ValueClass::Integer:
      return Order(ToInt(a), ToInt(b));
    // Only two Strings reach this case; a String against a number has the real class and is
    // compared by value.
    case ValueClass::String:
      return OrderText(a, b);
    case ValueClass::Boolean:
      return Order(static_cast<int>(ToTruth(a)), static_cast<int>(ToTruth(b)));
    default:
      return OrderReal(ToReal(a), ToReal(b));
  }
}

// The fast path, else the definition.
#define QUARN_FAST_THEN_GENERAL(name, opcode)              \
  Variant Value##name(const Variant& a, const Variant& b) { \
    Variant r;                                             \
    if (TryBinary<Opcode::opcode>(a, b, r)) return r;      \
    return General##name(a, b);                            \
  }

// Add is not among these because it tests for two Strings before its fast path.
QUARN_FAST_THEN_GENERAL(Sub, SUB)
QUARN_FAST_THEN_GENERAL(Mul, MUL)
QUARN_FAST_THEN_GENERAL(Div, DIV)
QUARN_FAST_THEN_GENERAL(And, AND)
QUARN_FAST_THEN_GENERAL(Or, OR)
#undef QUARN_FAST_THEN_GENERAL

// Two Strings are the string class whatever their text: concatenation.
Variant ValueAdd(const Variant& a, const Variant& b) {
  // The fast path never answers for Strings, so testing here saves a failed attempt; GeneralAdd
  // would reach the same concatenation.
  if (a.IsString() && b.IsString()) return Variant::StringConcat(a.StringValue(), b.StringValue());
  Variant r;
  if (TryBinary<Opcode::ADD>(a, b, r)) return r;
  return GeneralAdd(a, b);
}

int ValueCompare(const Variant& a, const Variant& b) {
  if (a.IsString() && b.IsString()) return OrderText(a, b);
  int order;
  // order is unset until this returns true. A NaN operand is declined here and ordered by
  // OrderReal.
  if (TryCompare(a, b, order)) return order;
  return GeneralCompare(a, b);
}

int32_t ValueToInt(const Variant& v) {
  int32_t r;
  if (TryToInt(v, r)) return r;
  return ToInt(v);
}

namespace {

Variant DecimalText(int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room and
  // its error code needs no check.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // to_chars writes no terminating 0, so the length must come from the end pointer.
  return Variant::String(std::string_view(digits, static_cast<size_t>(end - digits)));
}

}  // namespace

Variant ValueToText(const Variant& v) {
  if (v.Kind() == VariantKind::Integer) return DecimalText(v.IntegerValue());
  return ToStringVariant(v);
}

Variant ValueIntText(const Variant& v) {
  int32_t r;
  // Rounding is to nearest with ties to even, so 2.5 gives "2" and 3.5 gives "4"; a true Boolean
  // gives "-1".
  if (TryToInt(v, r)) return DecimalText(r);
  return DecimalText(ToInt(v));
}

Variant ValueCastTo(const Variant& v, VariantKind kind) {
  Variant r;
  // A String source is always declined, even when the target is String, and goes to CastTo.
  if (TryCastTo(v, kind, r)) return r;
  return CastTo(v, kind);
}

}  // namespace quarn
