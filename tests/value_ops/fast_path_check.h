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

// Calls f(x, y, form) with the cells a and b, and with each constant that a
// fast path takes in place of a cell of the same value: an Integer as an
// int32_t (a PUSHI constant), a Double as a double (a PUSHF constant
// widened), on either side.
template <class F>
void WithOperandForms(const Variant& a, const Variant& b, F f) {
  f(a, b, "cell and cell");
  if (b.Kind() == VariantKind::Integer) f(a, b.IntegerValue(), "cell and int32_t");
  if (b.Kind() == VariantKind::Double) f(a, b.DoubleValue(), "cell and double");
  if (a.Kind() == VariantKind::Integer) {
    f(a.IntegerValue(), b, "int32_t and cell");
    if (b.Kind() == VariantKind::Integer) f(a.IntegerValue(), b.IntegerValue(), "int32_t and int32_t");
    if (b.Kind() == VariantKind::Double) f(a.IntegerValue(), b.DoubleValue(), "int32_t and double");
  }
  if (a.Kind() == VariantKind::Double) {
    f(a.DoubleValue(), b, "double and cell");
    if (b.Kind() == VariantKind::Integer) f(a.DoubleValue(), b.IntegerValue(), "double and int32_t");
    if (b.Kind() == VariantKind::Double) f(a.DoubleValue(), b.DoubleValue(), "double and double");
  }
}

// FastOperation<kOp> in every operand form against [general], where it
// answers, and the combined function against it. The texts of a report are
// made only for a mismatch: the sweeps run this many times.
template <Opcode kOp>
void CheckOperation(std::string& report, const Variant& a, const Variant& b, const char* name, Operation general_op,
                    Operation combined) {
  auto operands = [&] { return std::string(name) + " of " + Bits(a) + " and " + Bits(b); };
  const std::string general = Outcome([&] { return Bits(general_op(a, b)); });
  WithOperandForms(a, b, [&](const auto& x, const auto& y, const char* form) {
    RawCell raw;
    if (!FastOperation<kOp>(x, y, raw)) return;
    Variant fast;
    CellAccess::Write(fast, raw);
    const std::string got = Bits(fast);
    if (got != general || a.IsString() || b.IsString() || fast.IsString())
      report += "fast " + operands() + " (" + form + "): " + got + " instead of " + general +
                (a.IsString() || b.IsString() ? ", answered for a String" : "") + "\n";
  });
  const std::string got = Outcome([&] { return Bits(combined(a, b)); });
  if (got != general) Expect(report, got, general, operands());
}

// FastCompareHolds<kOp> in every operand form against [holds] of the
// general order [order] (the sign as text, or the error).
template <Opcode kOp, class Holds>
void CompareHolds(std::string& report, const Variant& a, const Variant& b, Holds holds, const std::string& order,
                  const char* name) {
  WithOperandForms(a, b, [&](const auto& x, const auto& y, const char* form) {
    bool fast = false;
    if (!FastCompareHolds<kOp>(x, y, fast)) return;
    const bool ordered = order == "-1" || order == "0" || order == "1";
    const std::string general = !ordered ? order : holds(std::stoi(order)) ? "holds" : "fails";
    const std::string got = fast ? "holds" : "fails";
    if (got != general || a.IsString() || b.IsString())
      report += std::string("fast ") + name + " of " + Bits(a) + " and " + Bits(b) + " (" + form + "): " + got +
                " instead of " + general + (a.IsString() || b.IsString() ? ", answered for a String" : "") + "\n";
  });
}

// TextHolds<kOp> of two Strings against [holds] of the general order [order].
template <Opcode kOp, class Holds>
void TextCompareHolds(std::string& report, const Variant& a, const Variant& b, Holds holds, const std::string& order,
                      const char* name) {
  if (!a.IsString() || !b.IsString()) return;
  const std::string general = holds(std::stoi(order)) ? "holds" : "fails";
  const std::string got = TextHolds<kOp>(a, b) ? "holds" : "fails";
  if (got != general)
    report += std::string("text ") + name + " of " + Bits(a) + " and " + Bits(b) + ": " + got + " instead of " + general + "\n";
}

// Every operation on one pair: the fast paths where they answer and the
// combined functions against the general definitions. Empty when all agree.
inline std::string PairMismatches(const Variant& a, const Variant& b) {
  std::string report;
  CheckOperation<Opcode::ADD>(report, a, b, "add", GeneralAdd, ValueAdd);
  CheckOperation<Opcode::SUB>(report, a, b, "sub", GeneralSub, ValueSub);
  CheckOperation<Opcode::MUL>(report, a, b, "mul", GeneralMul, ValueMul);
  CheckOperation<Opcode::DIV>(report, a, b, "div", GeneralDiv, ValueDiv);
  CheckOperation<Opcode::AND>(report, a, b, "and", GeneralAnd, ValueAnd);
  CheckOperation<Opcode::OR>(report, a, b, "or", GeneralOr, ValueOr);
  auto operands = [&] { return " of " + Bits(a) + " and " + Bits(b); };
  const std::string general = Outcome([&] { return std::to_string(Sign(GeneralCompare(a, b))); });
  int order = 0;
  if (TryCompare(a, b, order)) {
    const std::string fast = std::to_string(Sign(order));
    if (fast != general) Expect(report, fast, general, "fast compare" + operands());
    if (a.IsString() || b.IsString()) NoString(report, a, b, "fast compare" + operands());
  }
  const std::string combined = Outcome([&] { return std::to_string(Sign(ValueCompare(a, b))); });
  if (combined != general) Expect(report, combined, general, "compare" + operands());
  CompareHolds<Opcode::LT>(report, a, b, [](int order) { return order < 0; }, general, "LT");
  CompareHolds<Opcode::GT>(report, a, b, [](int order) { return order > 0; }, general, "GT");
  CompareHolds<Opcode::LTE>(report, a, b, [](int order) { return order <= 0; }, general, "LTE");
  CompareHolds<Opcode::GTE>(report, a, b, [](int order) { return order >= 0; }, general, "GTE");
  CompareHolds<Opcode::EQ>(report, a, b, [](int order) { return order == 0; }, general, "EQ");
  TextCompareHolds<Opcode::LT>(report, a, b, [](int order) { return order < 0; }, general, "LT");
  TextCompareHolds<Opcode::GT>(report, a, b, [](int order) { return order > 0; }, general, "GT");
  TextCompareHolds<Opcode::LTE>(report, a, b, [](int order) { return order <= 0; }, general, "LTE");
  TextCompareHolds<Opcode::GTE>(report, a, b, [](int order) { return order >= 0; }, general, "GTE");
  TextCompareHolds<Opcode::EQ>(report, a, b, [](int order) { return order == 0; }, general, "EQ");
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
