// The fast paths against the general definitions: wherever a fast path
// answers, its result must be the general one bit for bit, and the combined
// Value functions must give what the general ones give, errors included.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "value_ops.h"

namespace quarn {
namespace {

// A value or an error, as text that states kind and exact bits, so that two
// outcomes are the same exactly when their texts are.
std::string Bits(const Variant& v) {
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

int Sign(int v) { return (v > 0) - (v < 0); }

using Operation = Variant (*)(const Variant&, const Variant&);
using FastOperation = bool (*)(const Variant&, const Variant&, Variant&) noexcept;

struct BinaryOp {
  const char* name;
  FastOperation fast;
  Operation general;
  Operation combined;
};

const BinaryOp kOps[] = {
    {"add", TryAdd, GeneralAdd, ValueAdd}, {"sub", TrySub, GeneralSub, ValueSub},
    {"mul", TryMul, GeneralMul, ValueMul}, {"div", TryDiv, GeneralDiv, ValueDiv},
    {"and", TryAnd, GeneralAnd, ValueAnd}, {"or", TryOr, GeneralOr, ValueOr},
};

const VariantKind kKinds[] = {VariantKind::Empty,  VariantKind::Null,    VariantKind::Integer, VariantKind::Single,
                              VariantKind::Double, VariantKind::Boolean, VariantKind::String};

// Every check on one pair; gives how many fast paths answered.
int CheckPair(const Variant& a, const Variant& b) {
  int answered = 0;
  const std::string what = Bits(a) + " , " + Bits(b);
  for (const BinaryOp& op : kOps) {
    const std::string general = Outcome([&] { return Bits(op.general(a, b)); });
    Variant fast;
    if (op.fast(a, b, fast)) {
      ++answered;
      EXPECT_EQ(Bits(fast), general) << op.name << " " << what;
    }
    EXPECT_EQ(Outcome([&] { return Bits(op.combined(a, b)); }), general) << op.name << " " << what;
  }
  const std::string general = Outcome([&] { return std::to_string(Sign(GeneralCompare(a, b))); });
  int order = 0;
  if (TryCompare(a, b, order)) {
    ++answered;
    EXPECT_EQ(std::to_string(Sign(order)), general) << "compare " << what;
  }
  EXPECT_EQ(Outcome([&] { return std::to_string(Sign(ValueCompare(a, b))); }), general) << "compare " << what;
  return answered;
}

// Int() and every cast of one value.
int CheckConversions(const Variant& v) {
  int answered = 0;
  const std::string general = Outcome([&] { return std::to_string(ToInt(v)); });
  int32_t r = 0;
  if (TryToInt(v, r)) {
    ++answered;
    EXPECT_EQ(std::to_string(r), general) << "Int " << Bits(v);
  }
  EXPECT_EQ(Outcome([&] { return std::to_string(ValueToInt(v)); }), general) << "Int " << Bits(v);
  for (VariantKind kind : kKinds) {
    const std::string cast = Outcome([&] { return Bits(CastTo(v, kind)); });
    Variant fast;
    if (TryCastTo(v, kind, fast)) {
      ++answered;
      EXPECT_EQ(Bits(fast), cast) << "cast to " << static_cast<int>(kind) << " " << Bits(v);
    }
    EXPECT_EQ(Outcome([&] { return Bits(ValueCastTo(v, kind)); }), cast) << "cast to " << static_cast<int>(kind) << " " << Bits(v);
  }
  return answered;
}

std::vector<Variant> EdgeValues() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double denormal = std::numeric_limits<double>::denorm_min();
  std::vector<Variant> values = {Variant(), Variant::Null(), Variant::Boolean(true), Variant::Boolean(false)};
  for (int32_t i : {0, 1, -1, 2, 3, 7, -7, 46340, 46341, 65536, -65536, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1})
    values.push_back(Variant::Integer(i));
  for (double d : {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 3.0, 1.0 / 3, 0.1, 6.4, -6.5, 2147483647.0, 2147483647.4,
                   2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483648.6, -2147483649.0, 4294967296.0,
                   9007199254740992.0, 9007199254740994.0, -9007199254740993.0, 1e300, -1e300, 1e-300, DBL_MAX, -DBL_MAX,
                   DBL_MIN, denormal, -denormal, 3 * denormal, inf, -inf, nan, -nan, std::ldexp(1.0, -53),
                   1.0 + std::ldexp(1.0, -52), double{FLT_MAX}, FLT_MAX * (1 + 1e-9), 3.4028235677973366e38})
    values.push_back(Variant::Double(d));
  for (float f : {0.0f, -0.0f, 0.5f, 2.5f, -3.5f, 16777216.0f, 16777217.0f, 2147483648.0f, -2147483648.0f, FLT_MAX,
                  std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    values.push_back(Variant::Single(f));
  for (const char* s : {"", "0", "1.5", " 2 ", "-0", "abc", "true", "FALSE", "1e400", "2147483648", "apple", "apricot"})
    values.push_back(Variant::String(s));
  return values;
}

TEST(ValueFastTest, EdgeValuesGiveTheGeneralResult) {
  const std::vector<Variant> values = EdgeValues();
  int answered = 0;
  for (const Variant& a : values) {
    answered += CheckConversions(a);
    for (const Variant& b : values) answered += CheckPair(a, b);
  }
  EXPECT_GT(answered, 0);
}

// Values of the shapes arithmetic produces: whole numbers near the 32-bit
// limits, halves, quarters, random bit patterns (NaN, denormals and
// infinities among them) and Singles.
Variant RandomValue(std::mt19937_64& random) {
  const uint64_t bits = random();
  const int64_t whole = static_cast<int64_t>(bits >> 31) - (int64_t(1) << 32);
  switch (random() % 12) {
    case 0:
      return Variant::Integer(static_cast<int32_t>(bits));
    case 1:
      return Variant::Integer(static_cast<int32_t>(bits % 2001) - 1000);
    case 2:
      return Variant::Integer(static_cast<int32_t>(INT32_MAX - bits % 4) ^ static_cast<int32_t>(random() % 2 ? 0 : -1));
    case 3:
      return Variant::Double(std::bit_cast<double>(bits));
    case 4:
      return Variant::Double(static_cast<double>(whole));
    case 5:
      return Variant::Double(static_cast<double>(whole % 100000) + 0.5 * static_cast<double>(random() % 4));
    case 6:
      return Variant::Double(static_cast<double>(whole) / 4.0 + std::ldexp(1.0, 31) * static_cast<double>(random() % 3));
    case 7:
      return Variant::Double(std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(random() % 2200) - 1100));
    case 8:
      return Variant::Single(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    case 9:
      return Variant::Single(static_cast<float>(whole % 40000000) / 2.0f);
    case 10:
      return Variant::Boolean(bits % 2 == 0);
    default:
      return Variant::String(std::to_string(static_cast<double>(whole % 1000) / 8.0));
  }
}

TEST(ValueFastTest, RandomValuesGiveTheGeneralResult) {
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 60000; ++i) {
    const Variant a = RandomValue(random);
    const Variant b = RandomValue(random);
    CheckConversions(a);
    CheckPair(a, b);
    if (::testing::Test::HasFailure()) break;  // one report, not thousands
  }
}

// The fast paths answer the kinds they are there for, and leave the faults
// and the rounding beyond the Double range to the general path.
TEST(ValueFastTest, FastPathsAnswerTheCommonKinds) {
  const Variant whole = Variant::Double(6.0);
  const Variant three = Variant::Integer(3);
  struct Case {
    const char* name;
    FastOperation fast;
    Variant a;
    Variant b;
    Variant expected;  // Empty: left to the general path
  };
  const Case cases[] = {
      {"int add", TryAdd, Variant::Integer(2), three, Variant::Integer(5)},
      {"int add beyond 32 bits", TryAdd, Variant::Integer(INT32_MAX), Variant::Integer(1), Variant::Double(2147483648.0)},
      {"exact real sum", TrySub, Variant::Double(0.75), Variant::Single(0.5f), Variant::Double(0.25)},
      {"int mul", TryMul, Variant::Integer(-6), Variant::Integer(7), Variant::Integer(-42)},
      {"whole real mul", TryMul, whole, three, Variant::Double(18.0)},
      {"exact int div stays real", TryDiv, whole, Variant::Integer(2), Variant::Double(3.0)},
      {"ints divide exactly", TryDiv, Variant::Integer(6), Variant::Integer(3), Variant::Double(2.0)},
      {"whole real and", TryAnd, whole, three, Variant::Integer(2)},
      {"bool or", TryOr, Variant::Boolean(false), Variant::Boolean(true), Variant::Boolean(true)},
      {"division by zero", TryDiv, three, Variant::Integer(0), Variant()},
      {"sum beyond the range", TryAdd, Variant::Double(DBL_MAX), Variant::Double(DBL_MAX), Variant()},
      {"and beyond 32 bits", TryAnd, Variant::Double(2147483648.0), three, Variant()},
      {"strings", TryAdd, Variant::String("1"), three, Variant()},
  };
  for (const Case& c : cases) {
    Variant out;
    const bool answered = c.fast(c.a, c.b, out);
    const bool expected = c.expected.Kind() != VariantKind::Empty;
    EXPECT_EQ(answered, expected) << c.name;
    if (answered && expected) {
      EXPECT_EQ(Bits(out), Bits(c.expected)) << c.name;
    }
  }
  int32_t r = 0;
  EXPECT_TRUE(TryToInt(Variant::Double(2.5), r) && r == 2);
  EXPECT_TRUE(TryToInt(Variant::Single(-3.5f), r) && r == -4);
  EXPECT_FALSE(TryToInt(Variant::Double(std::numeric_limits<double>::quiet_NaN()), r));
  Variant cast;
  EXPECT_TRUE(TryCastTo(Variant::Integer(16777217), VariantKind::Single, cast));
  EXPECT_EQ(Bits(cast), Bits(Variant::Single(16777216.0f)));
  EXPECT_FALSE(TryCastTo(Variant::Double(DBL_MAX), VariantKind::Single, cast));
  int order = 0;
  EXPECT_TRUE(TryCompare(Variant::Double(1.5), Variant::Integer(2), order) && order < 0);
  EXPECT_FALSE(TryCompare(Variant::Double(std::numeric_limits<double>::quiet_NaN()), three, order));
}

}  // namespace
}  // namespace quarn
