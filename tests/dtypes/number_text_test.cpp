/*
 * Pins the exact texts of the two real-number formatters through tables of values and expected
 * strings, chosen around rounding and layout limits.
 */
#include <gtest/gtest.h>

#include "quarn/number_text.h"

namespace quarn {
namespace {

struct FixedCase {
  double value;
  const char* expected;
};

// Digits past the seventh are rounded away and filled with zeros: 12345.6789 becomes 12345.68,
// then "12345.6800".
TEST(FormatFixed4Test, FourDecimalsAtMostSevenSignificantDigits) {
  const FixedCase cases[] = {
      {0, "0.0000"},          {1.0 / 157, "0.0064"},       {1, "1.0000"},
      {0.00005, "0.0001"},    {0.99994, "0.9999"},        {0.99996, "1.0000"},         {999.99996, "1000.0000"},
      {12345.6789, "12345.6800"}, {123456789, "123456800.0000"}, {2.5, "2.5000"},
  };
  for (const FixedCase& c : cases) EXPECT_EQ(FormatFixed4(c.value), c.expected) << c.value;
}

TEST(FormatRealTest, LayoutFollowsTheDecimalExponent) {
  const FixedCase cases[] = {
      {0.001234, "0.001234"},   {0.0001234, "0.0001234"}, {0.00001234, "1.234E-5"},
      {123.45, "123.45"},       {1e20, "1E20"},           {-1.5e-7, "-1.5E-7"},
      {999999999999999, "999999999999999"},
  };
  for (const FixedCase& c : cases) EXPECT_EQ(FormatReal(c.value, 15), c.expected);
  EXPECT_EQ(FormatReal(2.0 / 3.0, 7), "0.6666667");
  // Rounding to seven digits can carry into a new power of ten: 9999999.6 becomes 1E7, still
  // written out in full, while 9.9999996e15 becomes 1E16 and takes the exponent form.
  EXPECT_EQ(FormatReal(9999999.6, 7), "10000000");
  EXPECT_EQ(FormatReal(99999996.0, 7), "100000000");
  EXPECT_EQ(FormatReal(9.9999996e15, 7), "1E16");
}

}  // namespace
}  // namespace quarn
