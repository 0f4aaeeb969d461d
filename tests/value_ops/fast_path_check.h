#pragma once

// Checks of the value operations' fast paths against the general
// definitions, shared by the unit tests and the fuzz harness: wherever a
// fast path answers, its result must be the general one bit for bit, and the
// combined Value functions must give what the general ones give, errors
// included.

#include <bit>
#include <cstdint>
#include <string>

#include "value_ops.h"

namespace quarn::value_check {

// A value or an error, as text that states kind and exact bits, so that two
// outcomes are the same exactly when their texts are.
inline std::string Bits(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Empty:
      return "empty";
    case VariantKind::Null:
      return "null";
    case VariantKind::Integer:
      return "int " + std::to_string(v.IntegerValue());
    case VariantKind::Single:
      return "single " + std::to_string(std::bit_cast<uint32_t>(v.SingleValue()));
    case VariantKind::Double:
      return "double " + std::to_string(std::bit_cast<uint64_t>(v.DoubleValue()));
    case VariantKind::Boolean:
      return "bool " + std::to_string(v.BooleanValue());
    case VariantKind::String:
      return "string \"" + std::string(v.StringValue()) + "\"";
  }
  return "?";
}

template <class F>
std::string Outcome(F f) {
  try {
    return f();
  } catch (const FloatingPointFault& fault) {
    return std::string("fault ") + fault.what();
  } catch (const VariantError& error) {
    return std::string("error ") + error.what();
  }
}

inline int Sign(int v) { return (v > 0) - (v < 0); }

using Operation = Variant (*)(const Variant&, const Variant&);
using FastOperation = bool (*)(const Variant&, const Variant&, Variant&) noexcept;

struct BinaryOp {
  const char* name;
  FastOperation fast;
  Operation general;
  Operation combined;
};

inline const BinaryOp kOps[] = {
    {"add", TryAdd, GeneralAdd, ValueAdd}, {"sub", TrySub, GeneralSub, ValueSub},
    {"mul", TryMul, GeneralMul, ValueMul}, {"div", TryDiv, GeneralDiv, ValueDiv},
    {"and", TryAnd, GeneralAnd, ValueAnd}, {"or", TryOr, GeneralOr, ValueOr},
};

inline const VariantKind kKinds[] = {VariantKind::Empty,  VariantKind::Null,    VariantKind::Integer, VariantKind::Single,
                              VariantKind::Double, VariantKind::Boolean, VariantKind::String};

// Adds a line to [report] when [got] is not [expected].
inline void Expect(std::string& report, const std::string& got, const std::string& expected, const std::string& what) {
  if (got != expected) report += what + ": " + got + " instead of " + expected + "\n";
}

// A fast path answers for no String: its callers copy the cells plainly.
inline void NoString(std::string& report, const Variant& a, const Variant& b, const std::string& what) {
  if (a.IsString() || b.IsString()) report += what + ": answered for a String\n";
}

// TryCompareHolds<kOp> against [holds] of the general order, where it answers.
template <Opcode kOp, class Holds>
void CompareHolds(std::string& report, const Variant& a, const Variant& b, Holds holds, const std::string& what) {
  bool fast = false;
  if (!TryCompareHolds<kOp>(a, b, fast)) return;
  NoString(report, a, b, "fast " + what);
  Expect(report, fast ? "holds" : "fails", Outcome([&] { return holds(GeneralCompare(a, b)) ? "holds" : "fails"; }),
         "fast " + what);
}

// Every operation on one pair: the fast path where it answers and the
// combined function against the general definition. Empty when all agree.
inline std::string PairMismatches(const Variant& a, const Variant& b) {
  std::string report;
  const std::string operands = " of " + Bits(a) + " and " + Bits(b);
  for (const BinaryOp& op : kOps) {
    const std::string general = Outcome([&] { return Bits(op.general(a, b)); });
    Variant fast;
    if (op.fast(a, b, fast)) {
      Expect(report, Bits(fast), general, std::string("fast ") + op.name + operands);
      NoString(report, a, fast, std::string("fast ") + op.name + operands);
      NoString(report, b, fast, std::string("fast ") + op.name + operands);
    }
    Expect(report, Outcome([&] { return Bits(op.combined(a, b)); }), general, op.name + operands);
  }
  const std::string general = Outcome([&] { return std::to_string(Sign(GeneralCompare(a, b))); });
  int order = 0;
  if (TryCompare(a, b, order)) {
    Expect(report, std::to_string(Sign(order)), general, "fast compare" + operands);
    NoString(report, a, b, "fast compare" + operands);
  }
  Expect(report, Outcome([&] { return std::to_string(Sign(ValueCompare(a, b))); }), general, "compare" + operands);
  CompareHolds<Opcode::LT>(report, a, b, [](int order) { return order < 0; }, "LT" + operands);
  CompareHolds<Opcode::GT>(report, a, b, [](int order) { return order > 0; }, "GT" + operands);
  CompareHolds<Opcode::LTE>(report, a, b, [](int order) { return order <= 0; }, "LTE" + operands);
  CompareHolds<Opcode::GTE>(report, a, b, [](int order) { return order >= 0; }, "GTE" + operands);
  CompareHolds<Opcode::EQ>(report, a, b, [](int order) { return order == 0; }, "EQ" + operands);
  return report;
}

// Int(), the two texts and the cast to every kind of one value, likewise.
inline std::string ConversionMismatches(const Variant& v) {
  std::string report;
  const std::string general = Outcome([&] { return std::to_string(ToInt(v)); });
  int32_t r = 0;
  if (TryToInt(v, r)) Expect(report, std::to_string(r), general, "fast Int of " + Bits(v));
  Expect(report, Outcome([&] { return std::to_string(ValueToInt(v)); }), general, "Int of " + Bits(v));
  Expect(report, Outcome([&] { return Bits(ValueToText(v)); }), Outcome([&] { return Bits(ToStringVariant(v)); }),
         "text of " + Bits(v));
  Expect(report, Outcome([&] { return Bits(ValueIntText(v)); }),
         Outcome([&] { return Bits(Variant::String(std::to_string(ToInt(v)))); }), "Int text of " + Bits(v));
  for (VariantKind kind : kKinds) {
    const std::string what = "cast to " + std::to_string(static_cast<int>(kind)) + " of " + Bits(v);
    const std::string cast = Outcome([&] { return Bits(CastTo(v, kind)); });
    Variant fast;
    if (TryCastTo(v, kind, fast)) {
      Expect(report, Bits(fast), cast, "fast " + what);
      NoString(report, v, fast, "fast " + what);
    }
    Expect(report, Outcome([&] { return Bits(ValueCastTo(v, kind)); }), cast, what);
  }
  return report;
}

}  // namespace quarn::value_check
