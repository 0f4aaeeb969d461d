#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "cell_access.h"
#include "quarn/opcodes.h"
#include "quarn/variant.h"

namespace quarn {

// The interpreter's fast paths of the two-operand value operations
// (value_ops.h), for the operands programs use most: Integers, Doubles and
// Singles, and Booleans for AND and OR. Each either gives exactly what the
// value operation of [kOp] gives and sets [out], or answers false, and the
// caller runs the value operation itself, which also raises the faults.
template <Opcode kOp>
inline bool FastBinary(const Variant& a, const Variant& b, RawCell& out);

namespace fast_detail {

// The value of a number cell as a double, which holds every Integer and
// Single exactly; false for kinds that are not numbers.
inline bool DoubleOf(const Variant& v, double& value) {
  switch (v.Kind()) {
    case VariantKind::Double: value = v.DoubleValue(); return true;
    case VariantKind::Integer: value = v.IntegerValue(); return true;
    case VariantKind::Single: value = v.SingleValue(); return true;
    default: return false;
  }
}

// The real class computes in extended precision and stores a Double; that
// is its result here whenever the value is a finite Double. An exact sum or
// difference (its two-sum error term is zero, which needs doubles rounded at
// every step) is the same at every precision.
template <Opcode kOp>
inline bool RealResult(const Variant& a, const Variant& b, RawCell& out) {
  double x, y;
  if (!DoubleOf(a, x) || !DoubleOf(b, y)) return false;
  if constexpr ((kOp == Opcode::ADD || kOp == Opcode::SUB) && FLT_EVAL_METHOD == 0) {
    const double z = kOp == Opcode::SUB ? -y : y;
    const double sum = x + z;
    const double z_part = sum - x;
    const double x_part = sum - z_part;
    if ((x - x_part) + (z - z_part) == 0) [[likely]] {
      out = CellAccess::Double(sum);
      return true;
    }
  }
  const long double lx = x, ly = y;
  long double r;
  if constexpr (kOp == Opcode::ADD) r = lx + ly;
  else if constexpr (kOp == Opcode::SUB) r = lx - ly;
  else if constexpr (kOp == Opcode::MUL) r = lx * ly;
  else r = lx / ly;
  if (!(std::fabs(r) <= DBL_MAX)) return false;
  out = CellAccess::Double(static_cast<double>(r));
  return true;
}

template <Opcode kOp>
inline bool Arithmetic(const Variant& a, const Variant& b, RawCell& out) {
  if constexpr (kOp != Opcode::DIV) {
    if (a.Kind() == VariantKind::Integer && b.Kind() == VariantKind::Integer) {
      const int32_t x = a.IntegerValue(), y = b.IntegerValue();
      int32_t r;
      bool overflow;
      if constexpr (kOp == Opcode::ADD) overflow = __builtin_add_overflow(x, y, &r);
      else if constexpr (kOp == Opcode::SUB) overflow = __builtin_sub_overflow(x, y, &r);
      else overflow = __builtin_mul_overflow(x, y, &r);
      if (!overflow) [[likely]] {
        out = CellAccess::Integer(r);
        return true;
      }
    }
  }
  return RealResult<kOp>(a, b, out);
}

// Integers bitwise, Booleans logically.
template <Opcode kOp>
inline bool Logic(const Variant& a, const Variant& b, RawCell& out) {
  const VariantKind kind = a.Kind();
  if (kind != b.Kind()) return false;
  if (kind == VariantKind::Integer) {
    const int32_t x = a.IntegerValue(), y = b.IntegerValue();
    out = CellAccess::Integer(kOp == Opcode::AND ? (x & y) : (x | y));
    return true;
  }
  if (kind == VariantKind::Boolean) {
    const bool x = a.BooleanValue() != 0, y = b.BooleanValue() != 0;
    out = CellAccess::Read(Variant::Boolean(kOp == Opcode::AND ? (x && y) : (x || y)));
    return true;
  }
  return false;
}

template <Opcode kOp, class T>
inline bool Holds(T x, T y) {
  if constexpr (kOp == Opcode::LT) return x < y;
  else if constexpr (kOp == Opcode::GT) return x > y;
  else if constexpr (kOp == Opcode::LTE) return x <= y;
  else if constexpr (kOp == Opcode::GTE) return x >= y;
  else return x == y;
}

}  // namespace fast_detail

// A compare of numbers other than NaN, whose order is that of their exact
// values: whether it holds.
template <Opcode kOp>
inline bool FastCompare(const Variant& a, const Variant& b, bool& holds) {
  if (a.Kind() == VariantKind::Integer && b.Kind() == VariantKind::Integer) [[likely]] {
    holds = fast_detail::Holds<kOp>(a.IntegerValue(), b.IntegerValue());
    return true;
  }
  double x, y;
  if (!fast_detail::DoubleOf(a, x) || !fast_detail::DoubleOf(b, y) || std::isnan(x) || std::isnan(y)) return false;
  holds = fast_detail::Holds<kOp>(x, y);
  return true;
}

template <Opcode kOp>
inline bool FastBinary(const Variant& a, const Variant& b, RawCell& out) {
  if constexpr (kOp == Opcode::ADD || kOp == Opcode::SUB || kOp == Opcode::MUL || kOp == Opcode::DIV)
    return fast_detail::Arithmetic<kOp>(a, b, out);
  else if constexpr (kOp == Opcode::AND || kOp == Opcode::OR)
    return fast_detail::Logic<kOp>(a, b, out);
  else {
    bool holds;
    if (!FastCompare<kOp>(a, b, holds)) return false;
    out = CellAccess::Read(Variant::Boolean(holds));
    return true;
  }
}

}  // namespace quarn
