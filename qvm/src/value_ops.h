#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "quarn/opcodes.h"
#include "quarn/variant.h"

namespace quarn {

// Two-operand value semantics of the interpreter. Each picks the class of
// the operation from the operand kinds (null, integer, real, string,
// boolean; an Empty operand is the error class and throws VariantError
// "Invalid variant operation"). Failed conversions throw VariantError;
// floating-point faults throw FloatingPointFault. Each runs its fast path
// below first and the general definition for everything else.
Variant ValueAdd(const Variant& a, const Variant& b);
Variant ValueSub(const Variant& a, const Variant& b);
Variant ValueMul(const Variant& a, const Variant& b);
Variant ValueDiv(const Variant& a, const Variant& b);
Variant ValueAnd(const Variant& a, const Variant& b);
Variant ValueOr(const Variant& a, const Variant& b);

// Orders a against b for LT, GT, LTE, GTE and EQ: negative, 0 or positive.
int ValueCompare(const Variant& a, const Variant& b);

// Int(v) and CastTo(v, kind) of quarn/variant.h, their fast paths first.
int32_t ValueToInt(const Variant& v);
Variant ValueCastTo(const Variant& v, VariantKind kind);

// The String cells of FTOS, text(v) as ToStringVariant gives it, and of
// ITOS, the decimal text of Int(v); an Integer's digits go straight into
// the cell.
Variant ValueToText(const Variant& v);
Variant ValueIntText(const Variant& v);

// The general definitions: the one statement of each operation's semantics.
// The fast paths are checked against these, value for value.
Variant GeneralAdd(const Variant& a, const Variant& b);
Variant GeneralSub(const Variant& a, const Variant& b);
Variant GeneralMul(const Variant& a, const Variant& b);
Variant GeneralDiv(const Variant& a, const Variant& b);
Variant GeneralAnd(const Variant& a, const Variant& b);
Variant GeneralOr(const Variant& a, const Variant& b);
int GeneralCompare(const Variant& a, const Variant& b);

// ---------------------------------------------------------------------------
// Fast paths, inline for the interpreter's steps. Each gives true and sets
// [out] to exactly what the general definition gives, for the operand kinds
// programs use most; false when it does not know that answer without the
// general machinery. The caller then runs the Value or General function,
// which also raises every error and fault. None allocates or throws, none
// answers for a String operand and none gives a String, so a caller with an
// answer may copy operands and result as plain cells, without reference
// counts (the interpreter's steps do).

namespace value_fast {

inline bool BothIntegers(const Variant& a, const Variant& b) noexcept {
  return a.Kind() == VariantKind::Integer && b.Kind() == VariantKind::Integer;
}

// An Integer, Single or Double as a double, which holds each exactly, so the
// extended-precision reading of the general path has the same value.
inline bool Number(const Variant& v, double& x) noexcept {
  switch (v.Kind()) {
    case VariantKind::Integer:
      x = v.IntegerValue();
      return true;
    case VariantKind::Single:
      x = v.SingleValue();
      return true;
    case VariantKind::Double:
      x = v.DoubleValue();
      return true;
    default:
      return false;
  }
}

// The real class stores the extended-precision result rounded to a Double.
// Only a result within the Double range is taken here: faults, infinities,
// NaN and the rounding just beyond DBL_MAX are the general path's.
inline bool StoreExtended(long double r, Variant& out) noexcept {
  if (!(std::fabs(r) <= DBL_MAX)) return false;
  out = Variant::Double(static_cast<double>(r));
  return true;
}

// x + y when the rounded double sum is exact: then every precision gives
// the same value. The error term of the rounded sum is itself a double
// (Knuth's two-sum); it is zero exactly when no rounding happened, and NaN
// or infinite when the sum or a step left the finite range.
inline bool ExactSum(double x, double y, double& sum) noexcept {
  if constexpr (FLT_EVAL_METHOD != 0) return false;  // the steps must round to double
  sum = x + y;
  const double y_part = sum - x;
  const double x_part = sum - y_part;
  return (x - x_part) + (y - y_part) == 0;
}

// x + y, or x - y when [negate]: x - y is x + (-y) in every precision.
inline bool Sum(const Variant& a, const Variant& b, bool negate, Variant& out) noexcept {
  if (BothIntegers(a, b)) {
    const int64_t r = negate ? int64_t(a.IntegerValue()) - b.IntegerValue() : int64_t(a.IntegerValue()) + b.IntegerValue();
    // The integer class keeps what fits 32 bits; the rest is redone as
    // real, where the 33-bit result is exact.
    out = r == static_cast<int32_t>(r) ? Variant::Integer(static_cast<int32_t>(r)) : Variant::Double(static_cast<double>(r));
    return true;
  }
  double x, y;
  if (!Number(a, x) || !Number(b, y)) return false;
  if (negate) y = -y;
  double sum;
  if (ExactSum(x, y, sum)) {
    out = Variant::Double(sum);
    return true;
  }
  return StoreExtended(static_cast<long double>(x) + y, out);
}

// The real class rounds twice: the exact result to the extended format (64
// significant bits on x86), then that to a Double; a double operation
// rounds once. The midpoints between neighbouring Doubles are values of the
// extended format and rounding is monotone, so the extended result never
// passes a midpoint: the two roundings give the same Double unless the
// extended result lands on a midpoint that the exact result is not on. It
// can only do that when the exact result lies within half the extended
// spacing, 2^-12 units in the last place of the Double, of the midpoint.
// The tests below take the double result only when the exact one is
// farther than 2^-10 units from every midpoint (or is a Double itself); a
// wider extended format narrows that band and one as narrow as a Double
// rounds once, so they hold there too.
//
// A normal Double is M * 2^(E - 1075), M in [2^52, 2^53) with its leading
// bit and E its exponent field. Both operands must be normal and the double
// result p in [2^-1021, DBL_MAX]: then the exact result is normal too, so
// the same 53-bit grid lies on both sides of p, and it stays below the
// overflow limit DBL_MAX + 2^970, itself a midpoint, where the general path
// faults (between DBL_MAX and that limit both give DBL_MAX).
inline constexpr uint64_t kExponentBits = uint64_t(0x7FF) << 52;
inline constexpr uint64_t kFractionBits = (uint64_t(1) << 52) - 1;

inline uint64_t Significand(uint64_t bits) noexcept { return (bits & kFractionBits) | (uint64_t(1) << 52); }
inline int64_t ExponentField(uint64_t bits) noexcept { return static_cast<int64_t>((bits >> 52) & 0x7FF); }

inline bool NormalOperation(uint64_t x, uint64_t y, uint64_t p) noexcept {
  return (x & kExponentBits) != 0 && (y & kExponentBits) != 0 && static_cast<uint64_t>(ExponentField(p) - 2) <= 2044;
}

// x * y rounded once when that is the general result. The exact product is
// P = Mx * My (105 or 106 bits) times a power of two; its midpoints are
// where the s = 52 or 53 bits of P below its leading 53 are 1 followed by
// zeros, and the extended spacing there is 2^(s-11). With those s bits
// moved to the top of a word, a midpoint is 2^63 and 2^-10 units are 2^54.
inline bool RoundedProduct(double x, double y, double& product) noexcept {
#if defined(__SIZEOF_INT128__)
  if constexpr (FLT_EVAL_METHOD != 0) return false;  // x * y must round to double
  const double p = x * y;
  const uint64_t bx = std::bit_cast<uint64_t>(x), by = std::bit_cast<uint64_t>(y);
  if (!NormalOperation(bx, by, std::bit_cast<uint64_t>(p))) return false;
  if ((bx & kFractionBits) == 0 || (by & kFractionBits) == 0) {
    product = p;  // by a power of two into the normal range: exact
    return true;
  }
  const unsigned __int128 exact = static_cast<unsigned __int128>(Significand(bx)) * Significand(by);
  const unsigned top = static_cast<unsigned>(static_cast<uint64_t>(exact >> 64) >> 41);  // 1 when P >= 2^105
  const uint64_t below = static_cast<uint64_t>(exact) << (12 - top);
  constexpr uint64_t kNearFrom = (uint64_t(1) << 63) - (uint64_t(1) << 54);
  if (below - kNearFrom < (uint64_t(1) << 55)) return false;  // within 2^54 of 2^63
  product = p;
  return true;
#else
  (void)x, (void)y, (void)product;
  return false;
#endif
}

// x / y likewise. The residual R = x - p*y is, in units of 2^(Ep + Ey -
// 2150), Mx*2^k - Mp*My with k = Ex - Ep - Ey + 1075 (51 to 53); the exact
// quotient is p + (R/My) u, u the unit in the last place of p. |R| <= My/2
// < 2^52, so the terms may be taken modulo 2^64. The midpoints are p +- u/2
// and, below a power of two, p - u/4: a power of two is taken only when
// exact. |R| < floor(My/2) - floor(My/2^10) keeps the quotient more than
// 2^-10 units from p +- u/2, as My >= 2^52.
inline bool RoundedQuotient(double x, double y, double& quotient) noexcept {
  if constexpr (FLT_EVAL_METHOD != 0) return false;
  const double p = x / y;
  const uint64_t bx = std::bit_cast<uint64_t>(x), by = std::bit_cast<uint64_t>(y), bp = std::bit_cast<uint64_t>(p);
  if ((by & kFractionBits) == 0 && (by & kExponentBits) != 0 && static_cast<uint64_t>(ExponentField(bp) - 1) <= 2045) {
    // By a power of two the extended quotient is exact, so both paths round
    // the exact value once; a normal result keeps overflow and NaN out.
    quotient = p;
    return true;
  }
  if (!NormalOperation(bx, by, bp)) return false;
  const uint64_t my = Significand(by);
  const int64_t k = ExponentField(bx) - ExponentField(bp) - ExponentField(by) + 1075;
  const int64_t residual = static_cast<int64_t>((Significand(bx) << (k & 63)) - Significand(bp) * my);
  if (residual != 0) {
    if ((bp & kFractionBits) == 0) return false;
    const int64_t bound = static_cast<int64_t>(my >> 1) - static_cast<int64_t>(my >> 10);
    if (!(residual > -bound && residual < bound)) return false;
  }
  quotient = p;
  return true;
}

// Rounds x to the nearest integer, ties to the even one, as the general
// conversion does, in double arithmetic; false outside the 32-bit range
// (NaN included), where the general conversion fails.
inline bool RoundToInt32(double x, int32_t& out) noexcept {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
  if constexpr (FLT_EVAL_METHOD == 0) {
    // x + 1.5 * 2^52 lies in [2^52, 2^53), where the unit is 1: the sum
    // rounds x to a whole number, ties to even, and taking the constant
    // away again is exact.
    constexpr double kShift = 0x1.8p52;
    const int64_t r = static_cast<int64_t>((x + kShift) - kShift);
    if (r != static_cast<int32_t>(r)) return false;  // 2^31 - 0.5 and above round to 2^31
    out = static_cast<int32_t>(r);
    return true;
  }
  // Truncation is exact here, and so is the fraction x - t below 2^31.
  const int64_t t = static_cast<int64_t>(x);
  const double fraction = x - static_cast<double>(t);
  if (fraction == 0) {  // a whole number: in range, since |x| < 2^31 + 1
    out = static_cast<int32_t>(t);
    return true;
  }
  int64_t r = t;
  if (fraction > 0.5 || (fraction == 0.5 && (t & 1) != 0)) ++r;
  if (fraction < -0.5 || (fraction == -0.5 && (t & 1) != 0)) --r;
  if (r != static_cast<int32_t>(r)) return false;
  out = static_cast<int32_t>(r);
  return true;
}

inline int32_t Order(double x, double y) noexcept { return (x > y) - (x < y); }

}  // namespace value_fast

// Int(v) of a number or a Boolean: floats rounded to nearest, ties to even.
inline bool TryToInt(const Variant& v, int32_t& out) noexcept {
  switch (v.Kind()) {
    case VariantKind::Integer:
      out = v.IntegerValue();
      return true;
    case VariantKind::Boolean:
      out = v.BooleanValue() != 0 ? -1 : 0;
      return true;
    case VariantKind::Single:
      return value_fast::RoundToInt32(v.SingleValue(), out);
    case VariantKind::Double:
      return value_fast::RoundToInt32(v.DoubleValue(), out);
    default:
      return false;
  }
}

// CastTo(v, kind) between the number kinds, and a Boolean to Integer.
inline bool TryCastTo(const Variant& v, VariantKind kind, Variant& out) noexcept {
  const VariantKind from = v.Kind();
  if (from == kind && !v.IsString()) {
    out = v;
    return true;
  }
  switch (kind) {
    case VariantKind::Integer: {
      int32_t r;
      if (from == VariantKind::String || !TryToInt(v, r)) return false;
      out = Variant::Integer(r);
      return true;
    }
    case VariantKind::Single:
      // One rounding of the exact value, as from extended precision.
      if (from == VariantKind::Integer) {
        out = Variant::Single(static_cast<float>(v.IntegerValue()));
        return true;
      }
      if (from == VariantKind::Double && std::fabs(v.DoubleValue()) <= FLT_MAX) {
        out = Variant::Single(static_cast<float>(v.DoubleValue()));
        return true;
      }
      return false;
    case VariantKind::Double: {
      double x;
      if (!value_fast::Number(v, x)) return false;
      out = Variant::Double(x);
      return true;
    }
    default:
      return false;
  }
}

// Two Booleans are the boolean class; any other mix of numbers and Booleans
// works on Int() of both operands.
namespace value_fast {

inline bool Bitwise(const Variant& a, const Variant& b, bool isAnd, Variant& out) noexcept {
  if (a.Kind() == VariantKind::Boolean && b.Kind() == VariantKind::Boolean) {
    const bool x = a.BooleanValue() != 0;
    const bool y = b.BooleanValue() != 0;
    out = Variant::Boolean(isAnd ? (x && y) : (x || y));
    return true;
  }
  int32_t x, y;
  if (BothIntegers(a, b)) {
    x = a.IntegerValue();
    y = b.IntegerValue();
  } else if (!TryToInt(a, x) || !TryToInt(b, y)) {
    return false;
  }
  out = Variant::Integer(isAnd ? (x & y) : (x | y));
  return true;
}

}  // namespace value_fast

inline bool TryAdd(const Variant& a, const Variant& b, Variant& out) noexcept {
  return value_fast::Sum(a, b, false, out);
}

inline bool TrySub(const Variant& a, const Variant& b, Variant& out) noexcept {
  return value_fast::Sum(a, b, true, out);
}

inline bool TryMul(const Variant& a, const Variant& b, Variant& out) noexcept {
  if (value_fast::BothIntegers(a, b)) {
    // The 63-bit product is exact in extended precision, so a product that
    // does not fit 32 bits is its one rounding to a Double.
    const int64_t r = int64_t(a.IntegerValue()) * b.IntegerValue();
    out = r == static_cast<int32_t>(r) ? Variant::Integer(static_cast<int32_t>(r)) : Variant::Double(static_cast<double>(r));
    return true;
  }
  double x, y;
  if (!value_fast::Number(a, x) || !value_fast::Number(b, y)) return false;
  double product;
  if (value_fast::RoundedProduct(x, y, product)) [[likely]] {
    out = Variant::Double(product);
    return true;
  }
  return value_fast::StoreExtended(static_cast<long double>(x) * y, out);
}

// Division is real in every class, between Integers too.
inline bool TryDiv(const Variant& a, const Variant& b, Variant& out) noexcept {
  double x, y;
  if (!value_fast::Number(a, x) || !value_fast::Number(b, y) || y == 0) return false;
  double quotient;
  if (value_fast::RoundedQuotient(x, y, quotient)) [[likely]] {
    out = Variant::Double(quotient);
    return true;
  }
  return value_fast::StoreExtended(static_cast<long double>(x) / y, out);
}

inline bool TryAnd(const Variant& a, const Variant& b, Variant& out) noexcept {
  return value_fast::Bitwise(a, b, true, out);
}

inline bool TryOr(const Variant& a, const Variant& b, Variant& out) noexcept {
  return value_fast::Bitwise(a, b, false, out);
}

// The order of two numbers other than NaN, or of two Booleans.
inline bool TryCompare(const Variant& a, const Variant& b, int& order) noexcept {
  if (value_fast::BothIntegers(a, b)) {
    order = (a.IntegerValue() > b.IntegerValue()) - (a.IntegerValue() < b.IntegerValue());
    return true;
  }
  if (a.Kind() == VariantKind::Boolean && b.Kind() == VariantKind::Boolean) {
    order = int(a.BooleanValue() != 0) - int(b.BooleanValue() != 0);
    return true;
  }
  double x, y;
  if (!value_fast::Number(a, x) || !value_fast::Number(b, y) || std::isnan(x) || std::isnan(y)) return false;
  order = value_fast::Order(x, y);
  return true;
}

// The fast path of the instruction [kOp], ADD to OR, for callers that pick
// the operation by opcode.
template <Opcode kOp>
inline bool TryBinary(const Variant& a, const Variant& b, Variant& out) noexcept {
  if constexpr (kOp == Opcode::ADD) {
    return TryAdd(a, b, out);
  } else if constexpr (kOp == Opcode::SUB) {
    return TrySub(a, b, out);
  } else if constexpr (kOp == Opcode::MUL) {
    return TryMul(a, b, out);
  } else if constexpr (kOp == Opcode::DIV) {
    return TryDiv(a, b, out);
  } else if constexpr (kOp == Opcode::AND) {
    return TryAnd(a, b, out);
  } else {
    static_assert(kOp == Opcode::OR, "TryBinary takes ADD, SUB, MUL, DIV, AND or OR");
    return TryOr(a, b, out);
  }
}

// Whether a kOp b holds, for LT to EQ: what ValueCompare(a, b) kOp 0 gives.
template <Opcode kOp>
inline bool TryCompareHolds(const Variant& a, const Variant& b, bool& holds) noexcept {
  static_assert(kOp == Opcode::LT || kOp == Opcode::GT || kOp == Opcode::LTE || kOp == Opcode::GTE || kOp == Opcode::EQ);
  auto test = [](auto x, auto y) {
    if constexpr (kOp == Opcode::LT) return x < y;
    if constexpr (kOp == Opcode::GT) return x > y;
    if constexpr (kOp == Opcode::LTE) return x <= y;
    if constexpr (kOp == Opcode::GTE) return x >= y;
    return x == y;
  };
  if (value_fast::BothIntegers(a, b)) [[likely]] {
    holds = test(a.IntegerValue(), b.IntegerValue());
    return true;
  }
  // Without NaN the order of the doubles is the order of the values.
  double x, y;
  if (value_fast::Number(a, x) && value_fast::Number(b, y) && !std::isnan(x) && !std::isnan(y)) {
    holds = test(x, y);
    return true;
  }
  int order;
  if (!TryCompare(a, b, order)) return false;
  holds = test(order, 0);
  return true;
}

}  // namespace quarn
