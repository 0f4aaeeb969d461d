// The fast paths of the value operations against the general definitions,
// on edge values and a random sweep (see fast_path_check.h).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fast_path_check.h"
#include "value_ops.h"

namespace quarn {
namespace {

using value_check::Bits;
using value_check::ConversionMismatches;
using value_check::PairMismatches;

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
                   1.0 + std::ldexp(1.0, -52), double{FLT_MAX}, FLT_MAX * (1 + 1e-9), 3.4028235677973366e38,
                   // Products and quotients among these reach the ends of the
                   // normal range: DBL_MAX and the overflow limit, 2^-1022
                   // and the subnormals, powers of two with a remainder.
                   0x1.fffffffffffffp+511, 0x1.0000000000001p+512, 0x1p-511, 0x1.8p-537, 0x1p-1021,
                   0x1.0000000000001p-1022, 0x1.fffffffffffffp-1, 1.0 - std::ldexp(1.0, -53), 0x1.fffffffffffffp+0,
                   // Whole numbers and ties at the 32-bit edges for Int().
                   2147483646.5, 2147483647.49999997, -2147483647.5, -2147483648.4999999})
    values.push_back(Variant::Double(d));
  for (float f : {0.0f, -0.0f, 0.5f, 2.5f, -3.5f, 16777216.0f, 16777217.0f, 2147483648.0f, -2147483648.0f, FLT_MAX,
                  std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    values.push_back(Variant::Single(f));
  for (const char* s : {"", "0", "1.5", " 2 ", "-0", "abc", "true", "FALSE", "1e400", "2147483648", "apple", "apricot",
                        // Text orders: a prefix, equal text in another String, bytes above 0x7f.
                        "app", "apple", "applf", "\x7f", "\x80x"})
    values.push_back(Variant::String(s));
  return values;
}

TEST(ValueFastTest, EdgeValuesGiveTheGeneralResult) {
  const std::vector<Variant> values = EdgeValues();
  for (const Variant& a : values) {
    EXPECT_EQ(ConversionMismatches(a), "");
    for (const Variant& b : values) EXPECT_EQ(PairMismatches(a, b), "");
  }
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
    const std::string report = ConversionMismatches(a) + PairMismatches(a, b);
    if (!report.empty()) {
      ADD_FAILURE() << report;  // one report, not thousands
      break;
    }
  }
}

// The general real class rounds the extended result to a Double. These
// operands are where that double rounding differs from the one rounding of
// the double operation, so a fast path that simply adds, multiplies or
// divides gives another Double.
TEST(ValueFastTest, DoubleRoundingOfTheExtendedResultIsKept) {
  struct Case {
    double x, y;
    Opcode op;
  };
  const Case cases[] = {
      {0x1.4668158a81711p+0, 0x1.2d35060fc0dfcp+0, Opcode::MUL}, {0x1.f11afb36e1027p+0, 0x1.01782b7fca271p+0, Opcode::MUL},
      {0x1.73a841a8368cdp+0, 0x1.20cb3f5427154p+0, Opcode::MUL}, {0x1.43d009887036fp+0, 0x1.2e6e03df88869p+0, Opcode::MUL},
      {0x1.6add9c9c2751ep+1, 0x1.cc6cf316df712p+0, Opcode::DIV}, {0x1.87e6b4e413bc5p+1, 0x1.c85d696fd4a58p+0, Opcode::DIV},
      {0x1.51000360b5c28p+1, 0x1.a7b98a2641a1p+0, Opcode::DIV},  {0x1.7afea32b127e4p+1, 0x1.d11d58b0f3b9p+0, Opcode::DIV},
      // Sums just past a midpoint, whose extended sum lands on it; the
      // last one is below a power of two, where the midpoint is a quarter
      // unit away.
      {0x1p+0, 0x1.00002p-53, Opcode::ADD}, {-0x1p+0, -0x1.00002p-53, Opcode::ADD},
      {0x1.0000000000003p+0, 0x1.fffffcp-54, Opcode::ADD}, {0x1.8p+3, 0x1.00000001p-50, Opcode::ADD},
      {0x1.4p+0, 0x1.0008p-53, Opcode::ADD}, {0x1p+0, -0x1.00002p-54, Opcode::ADD},
  };
  for (const Case& c : cases) {
    const Variant a = Variant::Double(c.x);
    const Variant b = Variant::Double(c.y);
    const double once = c.op == Opcode::ADD ? c.x + c.y : c.op == Opcode::MUL ? c.x * c.y : c.x / c.y;
    if (sizeof(long double) > sizeof(double) && LDBL_MANT_DIG == 64) {
      // The case is a real one where the extended format is the x87's.
      const Variant general = c.op == Opcode::ADD ? GeneralAdd(a, b) : c.op == Opcode::MUL ? GeneralMul(a, b) : GeneralDiv(a, b);
      EXPECT_NE(Bits(general), Bits(Variant::Double(once))) << c.x << " " << c.y;
    }
    EXPECT_EQ(PairMismatches(a, b), "");
    EXPECT_EQ(PairMismatches(b, a), "");
    // The same significands scaled to the ends of the normal range.
    for (int scale : {-1021, -540, 500, 1022}) {
      EXPECT_EQ(PairMismatches(Variant::Double(std::ldexp(c.x, scale)), b), "") << scale;
      EXPECT_EQ(PairMismatches(Variant::Double(std::ldexp(c.x, scale)), Variant::Double(std::ldexp(c.y, -scale / 2))), "")
          << scale;
      if (c.op == Opcode::ADD) {
        EXPECT_EQ(PairMismatches(Variant::Double(std::ldexp(c.x, scale)), Variant::Double(std::ldexp(c.y, scale))), "")
            << scale;
      }
    }
  }
}

// Operands chosen so that the exact sum, product or quotient lies near a
// midpoint between two Doubles, where the extended result may land on it,
// and near the ends of the normal range.
TEST(ValueFastTest, ResultsNearMidpointsGiveTheGeneralResult) {
  std::mt19937_64 random(20261222);
  auto mantissa = [&random] { return 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52); };
  for (int i = 0; i < 20000; ++i) {
    const double x = mantissa();
    const double target = mantissa() + std::ldexp(1.0, -53);  // a midpoint of [1, 2)
    const int scale = static_cast<int>(random() % 2100) - 1050;
    const double half = std::ldexp(1.0, -53);
    const double tiny = std::ldexp(mantissa(), -54 - static_cast<int>(random() % 20));
    const double pairs[][2] = {{x, target / x},
                               {x * target, x},
                               {std::ldexp(x, scale), std::ldexp(target / x, -scale)},
                               {std::ldexp(x * target, scale), std::ldexp(x, scale)},
                               {DBL_MAX / x, std::nextafter(x, 2.0)},
                               {std::ldexp(1.0, -1021) / x, std::nextafter(x, 0.0)},
                               // Sums whose exact value lies near a
                               // midpoint, half a unit of x away (a quarter
                               // below a power of two), at every scale.
                               {std::ldexp(x, scale), std::ldexp(half + tiny, scale)},
                               {std::ldexp(x, scale), std::ldexp(half - tiny, scale)},
                               {-std::ldexp(x, scale), -std::ldexp(half + tiny, scale)},
                               {std::ldexp(x, scale), std::ldexp(half, scale)},
                               {std::ldexp(1.0, scale), -std::ldexp(half / 2 + tiny / 2, scale)},
                               {std::ldexp(1.0, scale), -std::ldexp(half / 2 - tiny / 2, scale)},
                               {DBL_MAX, std::ldexp(x, 969)}};
    for (const auto& pair : pairs) {
      const std::string report = PairMismatches(Variant::Double(pair[0]), Variant::Double(pair[1]));
      if (!report.empty()) {
        ADD_FAILURE() << report;
        return;
      }
    }
  }
}

// TryBinary's answer, Empty when it has none.
template <Opcode kOp>
Variant ByOpcode(const Variant& a, const Variant& b) {
  Variant out;
  if (!TryBinary<kOp>(a, b, out)) return Variant();
  return out;
}

// The fast paths answer the kinds they are there for, and leave the faults
// and the rounding beyond the Double range to the general path.
TEST(ValueFastTest, FastPathsAnswerTheCommonKinds) {
  const Variant whole = Variant::Double(6.0);
  const Variant three = Variant::Integer(3);
  struct Case {
    const char* name;
    bool (*fast)(const Variant&, const Variant&, Variant&) noexcept;
    Variant a;
    Variant b;
    Variant expected;  // Empty: left to the general path
  };
  const Case cases[] = {
      {"int add", TryBinary<Opcode::ADD>, Variant::Integer(2), three, Variant::Integer(5)},
      {"int add beyond 32 bits", TryBinary<Opcode::ADD>, Variant::Integer(INT32_MAX), Variant::Integer(1), Variant::Double(2147483648.0)},
      {"exact real sum", TryBinary<Opcode::SUB>, Variant::Double(0.75), Variant::Single(0.5f), Variant::Double(0.25)},
      {"int mul", TryBinary<Opcode::MUL>, Variant::Integer(-6), Variant::Integer(7), Variant::Integer(-42)},
      {"whole real mul", TryBinary<Opcode::MUL>, whole, three, Variant::Double(18.0)},
      {"exact int div stays real", TryBinary<Opcode::DIV>, whole, Variant::Integer(2), Variant::Double(3.0)},
      {"ints divide exactly", TryBinary<Opcode::DIV>, Variant::Integer(6), Variant::Integer(3), Variant::Double(2.0)},
      {"whole real and", TryBinary<Opcode::AND>, whole, three, Variant::Integer(2)},
      {"real mul", TryBinary<Opcode::MUL>, Variant::Double(0.1), Variant::Double(3.0), Variant::Double(0.1 * 3.0)},
      {"real div", TryBinary<Opcode::DIV>, Variant::Double(4.0), Variant::Double(1.21), Variant::Double(4.0 / 1.21)},
      {"int by real div", TryBinary<Opcode::DIV>, Variant::Integer(7), Variant::Single(0.1f), Variant::Double(7 / double{0.1f})},
      {"mul near the overflow limit", TryBinary<Opcode::MUL>, Variant::Double(DBL_MAX), Variant::Double(1.0 + std::ldexp(1.0, -52)),
       Variant()},
      {"mul into the subnormals", TryBinary<Opcode::MUL>, Variant::Double(0x1p-537), Variant::Double(0x1.8p-537),
       Variant::Double(std::ldexp(1.0, -1073))},
      {"bool or", TryBinary<Opcode::OR>, Variant::Boolean(false), Variant::Boolean(true), Variant::Boolean(true)},
      {"division by zero", TryBinary<Opcode::DIV>, three, Variant::Integer(0), Variant()},
      {"sum beyond the range", TryBinary<Opcode::ADD>, Variant::Double(DBL_MAX), Variant::Double(DBL_MAX), Variant()},
      {"and beyond 32 bits", TryBinary<Opcode::AND>, Variant::Double(2147483648.0), three, Variant()},
      {"strings", TryBinary<Opcode::ADD>, Variant::String("1"), three, Variant()},
  };
  // The opcode form picks the operation of its opcode.
  const Variant five = Variant::Integer(5);
  EXPECT_EQ(Bits(ByOpcode<Opcode::ADD>(five, three)), "int 8");
  EXPECT_EQ(Bits(ByOpcode<Opcode::SUB>(five, three)), "int 2");
  EXPECT_EQ(Bits(ByOpcode<Opcode::MUL>(five, three)), "int 15");
  EXPECT_EQ(Bits(ByOpcode<Opcode::DIV>(whole, three)), Bits(Variant::Double(2.0)));
  EXPECT_EQ(Bits(ByOpcode<Opcode::AND>(five, three)), "int 1");
  EXPECT_EQ(Bits(ByOpcode<Opcode::OR>(five, three)), "int 7");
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
  bool holds = false;
  EXPECT_TRUE(FastCompareHolds<Opcode::GTE>(Variant::Integer(2), Variant::Double(1.5), holds) && holds);
  EXPECT_TRUE(TryCompare(Variant::Boolean(true), Variant::Boolean(false), order) && order > 0);
  EXPECT_FALSE(TryCompare(Variant::Double(std::numeric_limits<double>::quiet_NaN()), three, order));
}

// The interpreter's fused steps pass PUSHI and PUSHF constants as int32_t
// and double operands, read as Integer and Double cells.
TEST(ValueFastTest, ConstantOperandsReadAsCells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Variant half = Variant::Double(0.5);
  const Variant seven = Variant::Integer(7);
  auto operation = [](auto fast) {
    RawCell raw;
    Variant out;  // Empty: left to the general path
    if (fast(raw)) CellAccess::Write(out, raw);
    return Bits(out);
  };
  struct Case {
    const char* name;
    std::string got;
    Variant expected;
  };
  const Case cases[] = {
      {"cell + int", operation([&](RawCell& r) { return FastOperation<Opcode::ADD>(half, int32_t{2}, r); }),
       Variant::Double(2.5)},
      {"int + int beyond 32 bits",
       operation([&](RawCell& r) { return FastOperation<Opcode::ADD>(INT32_MAX, Variant::Integer(1), r); }),
       Variant::Double(2147483648.0)},
      {"int - int", operation([&](RawCell& r) { return FastOperation<Opcode::SUB>(int32_t{2}, int32_t{5}, r); }),
       Variant::Integer(-3)},
      {"int * double", operation([&](RawCell& r) { return FastOperation<Opcode::MUL>(int32_t{3}, 0.5, r); }),
       Variant::Double(1.5)},
      {"cell / double", operation([&](RawCell& r) { return FastOperation<Opcode::DIV>(seven, 2.0, r); }),
       Variant::Double(3.5)},
      {"cell / int zero", operation([&](RawCell& r) { return FastOperation<Opcode::DIV>(seven, int32_t{0}, r); }),
       Variant()},
      {"whole double and int", operation([&](RawCell& r) { return FastOperation<Opcode::AND>(6.0, int32_t{3}, r); }),
       Variant::Integer(2)},
      {"Boolean and int", operation([&](RawCell& r) {
         return FastOperation<Opcode::AND>(Variant::Boolean(true), int32_t{12}, r);
       }),
       Variant::Integer(12)},
      {"double or cell, rounded to even",
       operation([&](RawCell& r) { return FastOperation<Opcode::OR>(2.5, Variant::Integer(1), r); }),
       Variant::Integer(3)},
      {"double beyond 32 bits or int",
       operation([&](RawCell& r) { return FastOperation<Opcode::OR>(4294967296.0, int32_t{1}, r); }), Variant()},
      {"String + int",
       operation([&](RawCell& r) { return FastOperation<Opcode::ADD>(Variant::String("1"), int32_t{1}, r); }),
       Variant()},
      {"NaN + int", operation([&](RawCell& r) { return FastOperation<Opcode::ADD>(nan, int32_t{1}, r); }), Variant()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, Bits(c.expected)) << c.name;

  struct Compare {
    const char* name;
    bool answered;
    bool expected;
  };
  bool holds[6] = {};
  const Compare compares[] = {
      {"int < cell", FastCompareHolds<Opcode::LT>(int32_t{1}, half, holds[0]), false},
      {"cell == double", FastCompareHolds<Opcode::EQ>(seven, 7.0, holds[1]), true},
      {"double >= int", FastCompareHolds<Opcode::GTE>(-0.0, int32_t{0}, holds[2]), true},
      {"int > int", FastCompareHolds<Opcode::GT>(int32_t{-1}, int32_t{1}, holds[3]), false},
      {"NaN constant", FastCompareHolds<Opcode::LTE>(Variant::Integer(1), nan, holds[4]), false},
      {"Boolean and int", FastCompareHolds<Opcode::EQ>(Variant::Boolean(false), int32_t{0}, holds[5]), false},
  };
  for (size_t i = 0; i < std::size(compares); ++i) {
    const bool expect_answer = i < 4;
    EXPECT_EQ(compares[i].answered, expect_answer) << compares[i].name;
    if (expect_answer) {
      EXPECT_EQ(holds[i], compares[i].expected) << compares[i].name;
    }
  }
}

}  // namespace
}  // namespace quarn
