// Number forms of operands: decimal int32, prefixed indexes and float text.

#include <cstring>

#include "qasm/operand_parser.h"
#include "test_support.h"

namespace quarn::testing {
namespace {

struct IntCase {
  std::string_view Text;
  ParseStatus Status;
  // Read only when Status is Ok; in the other rows the 0 is a filler.
  int32_t Value;
};

TEST(OperandParser, Int32) {
  // Leading zeros do not count against the range, so a long run of them before 42 is accepted. The
  // lower limit reaches one further than the upper: -2147483648 is accepted and 2147483648 is not.
  // Blanks are refused here, so those around an operand must be removed before the call.
  const IntCase cases[] = {
      {"0", ParseStatus::Ok, 0},
      {"-0", ParseStatus::Ok, 0},
      {"2147483647", ParseStatus::Ok, INT32_MAX},
      {"-2147483648", ParseStatus::Ok, INT32_MIN},
      {"000000000000000000042", ParseStatus::Ok, 42},
      {"2147483648", ParseStatus::OutOfRange, 0},
      {"-2147483649", ParseStatus::OutOfRange, 0},
      {"", ParseStatus::Malformed, 0},
      {"-", ParseStatus::Malformed, 0},
      {"+1", ParseStatus::Malformed, 0},
      {"1-", ParseStatus::Malformed, 0},
      {" 1", ParseStatus::Malformed, 0},
      {"--1", ParseStatus::Malformed, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.Text);
    int32_t value = 0;
    EXPECT_EQ(ParseInt32(c.Text, value), c.Status);
    // The value is compared only on success, so the test promises nothing about what a failed
    // parse leaves in it.
    if (c.Status == ParseStatus::Ok) {
      EXPECT_EQ(value, c.Value);
    }
  }
}

TEST(OperandParser, PrefixedIndex) {
  // The prefix must match in case as well, and only digits may follow it, so R-1 is Malformed and
  // not a negative register. L1 is Malformed because the call below asks for R.
  const IntCase cases[] = {
      {"R0", ParseStatus::Ok, 0},          {"R17", ParseStatus::Ok, 17},
      {"R2147483647", ParseStatus::Ok, INT32_MAX}, {"R2147483648", ParseStatus::OutOfRange, 0},
      {"R", ParseStatus::Malformed, 0},    {"R-1", ParseStatus::Malformed, 0},
      {"L1", ParseStatus::Malformed, 0},   {"r1", ParseStatus::Malformed, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.Text);
    int32_t value = 0;
    EXPECT_EQ(ParsePrefixedIndex(c.Text, 'R', value), c.Status);
    if (c.Status == ParseStatus::Ok) {
      EXPECT_EQ(value, c.Value);
    }
  }
}

// Comparing floats with == would treat 0.0 and -0.0 as equal; their bits, 0x00000000 and
// 0x80000000, differ.
uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

struct FloatCase {
  std::string_view Text;
  ParseStatus Status;
  float Value;
};

TEST(OperandParser, Float32IsTheNearestSingle) {
  // 3.4028235E38 is the largest single, so 3.5E38 is OutOfRange, while a value that is too small
  // is still Ok. Exponents may exceed 32 bits and must not wrap: 0E999999999999 is zero because
  // its digits are. A point needs digits on both sides and e needs digits after it. The words and
  // the hexadecimal form that strtof takes are Malformed here.
  const FloatCase cases[] = {
      {"0", ParseStatus::Ok, 0.0f},
      {"-0", ParseStatus::Ok, -0.0f},
      {"2.5", ParseStatus::Ok, 2.5f},
      {"1E20", ParseStatus::Ok, 1E20f},
      {"1e+20", ParseStatus::Ok, 1E20f},
      {"9.99999974737875E-6", ParseStatus::Ok, 0.00001f},
      {"0.1000000000000000000000000000000000000001", ParseStatus::Ok, 0.1f},
      {"16777217", ParseStatus::Ok, 16777216.0f},  // halfway: ties to even
      {"1.4E-45", ParseStatus::Ok, 1.4E-45f},
      {"3.4028235E38", ParseStatus::Ok, 3.4028235E38f},
      // Too small for a single: a zero of the same sign.
      {"1E-46", ParseStatus::Ok, 0.0f},
      {"-1E-999999999999999999999", ParseStatus::Ok, -0.0f},
      {"0.000000000000000000000000000000000000000000000000001", ParseStatus::Ok, 0.0f},
      {"0E999999999999", ParseStatus::Ok, 0.0f},
      {"3.5E38", ParseStatus::OutOfRange, 0},
      {"1E999999999999999999999", ParseStatus::OutOfRange, 0},
      {"100000000000000000000000000000000000000000000", ParseStatus::OutOfRange, 0},
      {"", ParseStatus::Malformed, 0},
      {"-", ParseStatus::Malformed, 0},
      {"1.", ParseStatus::Malformed, 0},
      {".1", ParseStatus::Malformed, 0},
      {"1e", ParseStatus::Malformed, 0},
      {"1e+", ParseStatus::Malformed, 0},
      {"+1", ParseStatus::Malformed, 0},
      {"1.5f", ParseStatus::Malformed, 0},
      {"infinity", ParseStatus::Malformed, 0},
      {"NaN", ParseStatus::Malformed, 0},
      {"0x1p1", ParseStatus::Malformed, 0},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.Text);
    float value = 0;
    EXPECT_EQ(ParseFloat32(c.Text, value), c.Status);
    if (c.Status == ParseStatus::Ok) {
      EXPECT_EQ(BitsOf(value), BitsOf(c.Value));
    }
  }
}

}  // namespace
}  // namespace quarn::testing
