#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cell_access.h"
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

// The order of two Strings, the string class's: byte-wise and unsigned over
// the common length; then the shorter is smaller. A String's bytes are
// followed by a 0 byte, so the first byte of each may be read even when its
// text is empty: where they differ, they decide.
inline int OrderText(const Variant& a, const Variant& b) noexcept {
  const std::string_view x = a.StringValue(), y = b.StringValue();
  const unsigned char x0 = static_cast<unsigned char>(x.data()[0]), y0 = static_cast<unsigned char>(y.data()[0]);
  if (x0 != y0) return x0 < y0 ? -1 : 1;
  const size_t common = x.size() < y.size() ? x.size() : y.size();
  const int bytes = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  return (x.size() > y.size()) - (x.size() < y.size());
}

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

// The operands of the fast paths: a cell, an int32_t (a PUSHI constant, read
// as an Integer cell) or a double (a PUSHF constant widened, read as a Double
// cell). The constants never are Booleans or Strings.
inline bool IsInteger(const Variant& v) noexcept { return v.Kind() == VariantKind::Integer; }
constexpr bool IsInteger(int32_t) noexcept { return true; }
constexpr bool IsInteger(double) noexcept { return false; }
inline int32_t IntegerOf(const Variant& v) noexcept { return v.IntegerValue(); }
constexpr int32_t IntegerOf(int32_t k) noexcept { return k; }
constexpr int32_t IntegerOf(double) noexcept { return 0; }  // not an Integer: never asked
inline bool IsBoolean(const Variant& v) noexcept { return v.Kind() == VariantKind::Boolean; }
constexpr bool IsBoolean(int32_t) noexcept { return false; }
constexpr bool IsBoolean(double) noexcept { return false; }
inline bool BooleanOf(const Variant& v) noexcept { return v.BooleanValue() != 0; }
constexpr bool BooleanOf(int32_t) noexcept { return false; }
constexpr bool BooleanOf(double) noexcept { return false; }

// An Integer, Single or Double as a double, which holds each exactly, so the
// extended-precision reading of the general path has the same value.
[[gnu::always_inline]] inline bool Number(const Variant& v, double& x) noexcept {
  const VariantKind kind = v.Kind();
  if (kind == VariantKind::Double) {
    x = v.DoubleValue();
    return true;
  }
  if (kind == VariantKind::Integer) {
    x = v.IntegerValue();
    return true;
  }
  if (kind == VariantKind::Single) {
    x = v.SingleValue();
    return true;
  }
  return false;
}
constexpr bool Number(int32_t k, double& x) noexcept {
  x = k;
  return true;
}
constexpr bool Number(double k, double& x) noexcept {
  x = k;
  return true;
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

// x + y rounded once when that is the general result. The error term e of
// the rounded sum p is itself a double (Knuth's two-sum, exact without
// overflow): the exact sum is p + e, and e = 0 when no rounding happened, in
// every range. Otherwise the midpoints next to p lie half a unit in the
// last place away (a quarter below a power of two, but p is even there, so
// a tie of the extended sum goes to p as well); |e| short of half a unit by
// 2^-10 units keeps the exact sum more than 2^-10 units from them. p must
// be normal with its half unit normal too, and at most DBL_MAX.
inline bool RoundedSum(double x, double y, double& sum) noexcept {
  if constexpr (FLT_EVAL_METHOD != 0) return false;  // the steps must round to double
  const double p = x + y;
  const double y_part = p - x;
  const double error = (x - (p - y_part)) + (y - y_part);
  sum = p;
  if (error == 0) [[likely]] return true;
  const int64_t exponent = ExponentField(std::bit_cast<uint64_t>(p));
  if (static_cast<uint64_t>(exponent - 54) > 2046 - 54) return false;  // also NaN and infinities
  const double half_unit = std::bit_cast<double>(static_cast<uint64_t>(exponent - 53) << 52);
  return std::fabs(error) < half_unit * (1 - 0x1p-10);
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

namespace value_fast {

// x op y for ADD SUB MUL DIV in the type T of the operands.
template <Opcode kOp, class T>
constexpr T Apply(T x, T y) noexcept {
  static_assert(kOp == Opcode::ADD || kOp == Opcode::SUB || kOp == Opcode::MUL || kOp == Opcode::DIV);
  if constexpr (kOp == Opcode::ADD) return x + y;
  if constexpr (kOp == Opcode::SUB) return x - y;
  if constexpr (kOp == Opcode::MUL) return x * y;
  return x / y;
}

// The Integer class of ADD SUB MUL: x op y, computed exactly in 64 bits,
// stays an Integer when it fits 32 bits; false when it does not, and the
// real class takes it.
template <Opcode kOp>
constexpr bool IntegerOperation(int64_t x, int64_t y, int32_t& r) noexcept {
  const int64_t exact = Apply<kOp>(x, y);
  if (exact != static_cast<int32_t>(exact)) return false;
  r = static_cast<int32_t>(exact);
  return true;
}

// Whether x kOp y holds, for LT GT LTE GTE EQ.
template <Opcode kOp, class T>
constexpr bool Holds(T x, T y) noexcept {
  static_assert(kOp == Opcode::LT || kOp == Opcode::GT || kOp == Opcode::LTE || kOp == Opcode::GTE || kOp == Opcode::EQ);
  if constexpr (kOp == Opcode::LT) return x < y;
  if constexpr (kOp == Opcode::GT) return x > y;
  if constexpr (kOp == Opcode::LTE) return x <= y;
  if constexpr (kOp == Opcode::GTE) return x >= y;
  return x == y;
}

// x op y in extended precision rounded to a Double, when that is finite.
// Clang, where this is inlined into the interpreter's loop, keeps an x87
// register live through the loop's every branch and loads and drops it at
// each of them; out of line the loop has none.
template <Opcode kOp>
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::always_inline]]
#endif
inline bool ExtendedResult(double x, double y, double& result) noexcept {
  const long double r = Apply<kOp>(static_cast<long double>(x), static_cast<long double>(y));
  if (!(std::fabs(r) <= DBL_MAX)) return false;
  result = static_cast<double>(r);
  return true;
}

// The real-class result of x op y, the extended-precision value rounded to a
// Double, when it is a finite Double: the rounded double operation where the
// tests above show it equal, else the extended operation. Faults,
// infinities, NaN and the rounding just beyond DBL_MAX are the general
// path's (division by zero among them: its quotient is not finite).
template <Opcode kOp>
[[gnu::always_inline]] inline bool RealResult(double x, double y, double& result) noexcept {
  if constexpr (kOp == Opcode::ADD || kOp == Opcode::SUB) {
    // x - y is x + (-y) in every precision.
    if (RoundedSum(x, kOp == Opcode::ADD ? y : -y, result)) [[likely]] return true;
  } else if constexpr (kOp == Opcode::MUL) {
    if (RoundedProduct(x, y, result)) [[likely]] return true;
  } else {
    if (RoundedQuotient(x, y, result)) [[likely]] return true;
  }
  return ExtendedResult<kOp>(x, y, result);
}

// Int() of an operand, as TryToInt.
inline bool IntOf(const Variant& v, int32_t& out) noexcept { return TryToInt(v, out); }
constexpr bool IntOf(int32_t k, int32_t& out) noexcept {
  out = k;
  return true;
}
inline bool IntOf(double k, int32_t& out) noexcept { return RoundToInt32(k, out); }

}  // namespace value_fast

// a kOp b for ADD SUB MUL DIV AND OR, each operand a cell, an int32_t or a
// double constant (see value_fast::IsInteger): true and [out] set to exactly
// the general result, or false. The classes programs use: Integer op Integer
// stays Integer when it fits 32 bits, else it is redone as real; numbers are
// real (division always is); AND and OR of two Booleans are logical, of any other
// mix of numbers and Booleans bitwise on Int() of both.
template <Opcode kOp, class A, class B>
[[gnu::always_inline]] inline bool FastOperation(const A& a, const B& b, RawCell& out) noexcept {
  using namespace value_fast;
  if constexpr (kOp == Opcode::AND || kOp == Opcode::OR) {
    int32_t x, y;
    if (IsInteger(a) && IsInteger(b)) [[likely]] {
      x = IntegerOf(a);
      y = IntegerOf(b);
    } else if (IsBoolean(a) && IsBoolean(b)) {
      const bool r = kOp == Opcode::AND ? (BooleanOf(a) && BooleanOf(b)) : (BooleanOf(a) || BooleanOf(b));
      out = CellAccess::Boolean(r);
      return true;
    } else if (!IntOf(a, x) || !IntOf(b, y)) {
      return false;
    }
    out = CellAccess::Integer(kOp == Opcode::AND ? (x & y) : (x | y));
    return true;
  } else {
    if constexpr (kOp != Opcode::DIV) {
      int32_t r;
      if (IsInteger(a) && IsInteger(b)) {
        if (IntegerOperation<kOp>(IntegerOf(a), IntegerOf(b), r)) {
          out = CellAccess::Integer(r);
          return true;
        }
        // Beyond 32 bits the real class below takes the exact 33-bit sum or
        // 63-bit product, which rounds once.
      }
    }
    double x, y, r;
    if (!Number(a, x) || !Number(b, y) || !RealResult<kOp>(x, y, r)) return false;
    out = CellAccess::Double(r);
    return true;
  }
}

// Whether a kOp b holds, for LT GT LTE GTE EQ, operands as for
// FastOperation: what GeneralCompare(a, b) kOp 0 gives, for two numbers
// other than NaN, whose order is that of their doubles; false for anything
// else.
template <Opcode kOp, class A, class B>
inline bool FastCompareHolds(const A& a, const B& b, bool& holds) noexcept {
  using namespace value_fast;
  if (IsInteger(a) && IsInteger(b)) {
    holds = Holds<kOp>(IntegerOf(a), IntegerOf(b));
    return true;
  }
  double x, y;
  if (Number(a, x) && Number(b, y)) {
    if (std::isnan(x) || std::isnan(y)) return false;
    holds = Holds<kOp>(x, y);
    return true;
  }
  return false;
}

// Whether a kOp b holds for two Strings, as OrderText orders them. A String
// copied from one variable into another shares its text, which is equal to
// itself; texts of different lengths are never equal.
template <Opcode kOp>
[[gnu::always_inline]] inline bool TextHolds(const Variant& a, const Variant& b) noexcept {
  const std::string_view x = a.StringValue(), y = b.StringValue();
  if (x.data() == y.data() && x.size() == y.size()) return value_fast::Holds<kOp>(0, 0);
  if constexpr (kOp == Opcode::EQ) return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
  return value_fast::Holds<kOp>(OrderText(a, b), 0);
}

// FastOperation of two cells into a Variant, for callers that hold one.
template <Opcode kOp>
inline bool TryBinary(const Variant& a, const Variant& b, Variant& out) noexcept {
  RawCell r;
  if (!FastOperation<kOp>(a, b, r)) return false;
  CellAccess::Write(out, r);
  return true;
}

// The order of two cells, negative, 0 or positive: that of FastCompareHolds,
// and of two Booleans, true above false.
inline bool TryCompare(const Variant& a, const Variant& b, int& order) noexcept {
  if (value_fast::IsBoolean(a) && value_fast::IsBoolean(b)) {
    order = int(value_fast::BooleanOf(a)) - int(value_fast::BooleanOf(b));
    return true;
  }
  bool less, greater;
  if (!FastCompareHolds<Opcode::LT>(a, b, less) || !FastCompareHolds<Opcode::GT>(a, b, greater)) return false;
  order = int(greater) - int(less);
  return true;
}

}  // namespace quarn
