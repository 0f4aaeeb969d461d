/*
 * Runs the binary Variant operations and ValueCompare over tables of cases. A row pairs two
 * operands with the outcome wanted: a described result, an exception message or a sign, and most
 * tables also name the operation through a function pointer. Describe folds kind and value into
 * one string, so a right value of the wrong kind still fails. Rounding and infinity checks skip
 * that text and compare the Double itself, as text could hide a difference in the last bit.
 */
#include "value_ops.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {
namespace {

using Operation = Variant (*)(const Variant&, const Variant&);

// The result as "<kind code>:<text>", so one string states kind and value.
std::string Describe(const Variant& v) {
  // Null gets its text here, so the expected "1:null" does not depend on what ToText gives for it.
  if (v.Kind() == VariantKind::Null) return "1:null";
  // The code in front tells equal texts apart: 6 / 3 must give "5:2", and an Integer 2 would read
  // "3:2".
  return std::to_string(v.KindCode()) + ":" + ToText(v);
}

// A row that must give a value. The loop catches nothing, so an operation that throws ends the
// test at that row.
struct OpCase {
  const char* name;
  Operation op;
  Variant left;
  Variant right;
  const char* expected;
};

// As a number true counts as -1, with all bits set: 5 + true is 4, 2.5 * true is -2.5, and true
// And 5 keeps 5.
const Variant kTrue = Variant::Boolean(true);
const Variant kFalse = Variant::Boolean(false);
const Variant kNull = Variant::Null();

// These makers fix the operand's kind whatever the literal looks like: I(2) is an Integer, D(2) a
// Double.
Variant I(int32_t v) { return Variant::Integer(v); }
Variant D(double v) { return Variant::Double(v); }
Variant F(float v) { return Variant::Single(v); }
Variant S(const char* v) { return Variant::String(v); }

// The pair of kinds picks the class, and the operation can change it: two Strings concatenate
// under ValueAdd, but "5" - "1.5" is worked as numbers. Null beside a zero divisor gives Null, not
// a fault.
TEST(ValueOpsTest, ResultsFollowTheOperationClass) {
  // Worked rows: 65536 * 65536 is 4294967296, past the 32-bit range, so a Double is expected. 6.4
  // And 3 is worked as 6 And 3, binary 110 and 011, which leaves 2.
  const OpCase cases[] = {
      // integer class, overflow redone as real
      {"int add", ValueAdd, I(2), I(3), "3:5"},
      {"int add overflow", ValueAdd, I(2147483647), I(1), "5:2147483648"},
      {"int sub overflow", ValueSub, I(INT32_MIN), I(1), "5:-2147483649"},
      {"int mul", ValueMul, I(-6), I(7), "3:-42"},
      {"int mul overflow", ValueMul, I(65536), I(65536), "5:4294967296"},
      {"int div is real", ValueDiv, I(7), I(2), "5:3.5"},
      {"int div exact", ValueDiv, I(6), I(3), "5:2"},
      {"int and", ValueAnd, I(6), I(3), "3:2"},
      {"int or", ValueOr, I(6), I(3), "3:7"},
      {"int with bool", ValueAdd, I(5), kTrue, "3:4"},
      {"bool and int", ValueAnd, kTrue, I(5), "3:5"},
      // real class
      {"real add", ValueAdd, D(0.5), I(2), "5:2.5"},
      {"single add gives double", ValueAdd, F(0.5f), F(0.25f), "5:0.75"},
      {"real with bool", ValueMul, D(2.5), kTrue, "5:-2.5"},
      {"real and", ValueAnd, D(6.4), I(3), "3:2"},
      // string class
      {"string concat", ValueAdd, S("ab"), S("cd"), "256:abcd"},
      {"string with empty", ValueAdd, S(""), S("x"), "256:x"},
      {"string sub reads numbers", ValueSub, S("5"), S("1.5"), "5:3.5"},
      {"string and int is real", ValueAdd, S("1"), I(2), "5:3"},
      {"string and", ValueAnd, S("6"), S("3"), "3:2"},
      // boolean class
      {"bool and", ValueAnd, kTrue, kTrue, "11:true"},
      {"bool or", ValueOr, kFalse, kTrue, "11:true"},
      {"bool and false", ValueAnd, kTrue, kFalse, "11:false"},
      {"bool add is real", ValueAdd, kTrue, kTrue, "5:-2"},
      {"string and bool", ValueAnd, S("true"), kTrue, "11:true"},
      {"bool or string", ValueOr, kFalse, S("0"), "11:false"},
      // null class
      {"null add", ValueAdd, kNull, I(1), "1:null"},
      {"add null", ValueAdd, S("a"), kNull, "1:null"},
      {"null and", ValueAnd, kTrue, kNull, "1:null"},
      {"null div zero", ValueDiv, kNull, I(0), "1:null"},
  };
  // EXPECT_EQ does not stop the loop, so one wrong row does not hide the rows after it.
  for (const OpCase& c : cases) EXPECT_EQ(Describe(c.op(c.left, c.right)), c.expected) << c.name;
}

// Serves both failure tests; the exception type wanted is set by the catch clause of each loop,
// not by the row.
struct ErrorCase {
  const char* name;
  Operation op;
  Variant left;
  Variant right;
  const char* message;
};

// A default-constructed Variant is empty, which is not Null: beside an empty operand even Null
// fails instead of giving Null.
TEST(ValueOpsTest, FailuresCarryTheirMessages) {
  const ErrorCase cases[] = {
      {"text not a number", ValueAdd, S("x"), I(2), kInvalidConversion},
      {"string mul bad text", ValueMul, S("2"), S("two"), kInvalidConversion},
      {"bool and bad text", ValueAnd, S("maybe"), kTrue, kInvalidConversion},
      {"empty left", ValueAdd, Variant(), I(1), kInvalidOperation},
      {"empty right", ValueAnd, I(1), Variant(), kInvalidOperation},
      {"empty beside null", ValueSub, kNull, Variant(), kInvalidOperation},
  };
  for (const ErrorCase& c : cases) {
    try {
      c.op(c.left, c.right);
      // Reached only when the operation returned. Without it a missing error would pass, since the
      // check in the catch clause would not run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const VariantError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
}

// A zero divisor has two messages: a nonzero finite dividend gives division by zero, 0 / 0 an
// invalid operation. 1e300 / 1e-300 would be 1e600, far above DBL_MAX at about 1.8e308.
TEST(ValueOpsTest, FloatingPointFaultsEscapeWithTheirMessages) {
  const double inf = std::numeric_limits<double>::infinity();
  const ErrorCase cases[] = {
      {"1 / 0", ValueDiv, I(1), I(0), "Floating point division by zero"},
      {"-2.5 / 0", ValueDiv, D(-2.5), D(0), "Floating point division by zero"},
      {"0 / 0", ValueDiv, I(0), I(0), "Invalid floating point operation"},
      {"inf - inf", ValueSub, D(inf), D(inf), "Invalid floating point operation"},
      {"0 * inf", ValueMul, I(0), D(inf), "Invalid floating point operation"},
      {"max * 2", ValueMul, D(DBL_MAX), I(2), "Floating point overflow"},
      {"max + max", ValueAdd, D(DBL_MAX), D(DBL_MAX), "Floating point overflow"},
      {"huge / tiny", ValueDiv, D(1e300), D(1e-300), "Floating point overflow"},
      {"and of huge real", ValueAnd, D(1e10), I(1), "Invalid floating point operation"},
  };
  for (const ErrorCase& c : cases) {
    try {
      c.op(c.left, c.right);
      ADD_FAILURE() << c.name << ": no fault";
    } catch (const FloatingPointFault& fault) {
      EXPECT_STREQ(fault.what(), c.message) << c.name;
    }
  }
}

TEST(ValueOpsTest, InfiniteOperandsPropagateWithoutAFault) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ValueAdd(D(inf), I(1)).DoubleValue(), inf);
  // An infinite dividend gives no division fault, unlike -2.5 / 0 in the test above.
  EXPECT_EQ(ValueDiv(D(-inf), I(0)).DoubleValue(), -inf);
  EXPECT_EQ(ValueDiv(I(1), D(inf)).DoubleValue(), 0.0);
}

TEST(ValueOpsTest, RealClassRoundsOnceFromExtendedPrecision) {
  // 1 + (2^-53 + 2^-105): a double sum rounds up to 1 + 2^-52; the extended
  // sum keeps 1 + 2^-53, whose rounding to a Double is a tie going to 1.
  const double y = std::ldexp(1.0, -53) + std::ldexp(1.0, -105);
  // y is exact as a Double: its two bits span the 53 places from 2^-53 to 2^-105, the full width
  // of the significand.
  EXPECT_EQ(ValueAdd(D(1.0), D(y)).DoubleValue(), 1.0);
  // A text is read at extended precision as well.
  EXPECT_EQ(ValueMul(S("0.1"), I(10)).DoubleValue(), 1.0);
}

// One ulp at DBL_MAX is 2^971, about 2e292, so 1e290 is well below the half that would round up.
TEST(ValueOpsTest, ResultJustBeyondTheDoubleRangeRoundsDown) {
  // DBL_MAX plus less than half an ulp still rounds to DBL_MAX.
  EXPECT_EQ(ValueAdd(D(DBL_MAX), D(1e290)).DoubleValue(), DBL_MAX);
}

struct CompareCase {
  Variant left;
  Variant right;
  int expected;  // -1, 0 or 1
};

// Only the sign of a comparison is checked, so a result of -7 would match an expected -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Two Booleans order false before true, yet beside an Integer true is -1 and so below 0. "B"
// precedes "a" because byte 66 is below 97. 0.1f is greater than 0.1 because the nearest Single
// lies slightly above the nearest Double.
TEST(ValueCompareTest, OrdersByTheOperationClass) {
  const CompareCase cases[] = {
      {kNull, kNull, 0},
      {kNull, I(0), -1},
      {I(INT32_MIN), kNull, 1},
      {kNull, S(""), -1},
      {kFalse, kNull, 1},
      {I(-1), I(1), -1},
      {I(3), I(3), 0},
      {kTrue, I(0), -1},  // integer class: true is -1
      {D(2.5), I(2), 1},
      {S("2"), I(10), -1},  // real class: numeric
      {S("2.0"), D(2), 0},
      {F(0.1f), D(0.1), 1},
      {S("B"), S("a"), -1},
      {S("ab"), S("abc"), -1},
      {S("abc"), S("abc"), 0},
      {S("\xC3"), S("z"), 1},  // bytes are unsigned
      {S("b"), S("abc"), 1},
      {S(""), S(""), 0},
      {kFalse, kTrue, -1},
      {kTrue, kTrue, 0},
      {S("TRUE"), kFalse, 1},
      {D(std::numeric_limits<double>::quiet_NaN()), I(-5), -1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(Sign(ValueCompare(c.left, c.right)), c.expected) << Describe(c.left) << " vs " << Describe(c.right);
  }
}

// EXPECT_THROW checks the exception type only, not the message.
TEST(ValueCompareTest, EmptyAndBadTextFail) {
  EXPECT_THROW(ValueCompare(Variant(), I(1)), VariantError);
  EXPECT_THROW(ValueCompare(kNull, Variant()), VariantError);
  EXPECT_THROW(ValueCompare(S("x"), I(1)), VariantError);
}

}  // namespace
}  // namespace quarn
