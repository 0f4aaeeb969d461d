/*
 * Pins the text FloatText gives for a float: the float's exact value at up to 15 significant
 * digits, without trailing zeros, in plain or E form depending on its size. Each row is one test
 * comparing the whole string.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "compiler/float_text.h"

namespace quarn {
namespace {

struct FloatCase {
  float Value;
  const char* Text;
};

class FloatTextTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTextTest, WritesTheExactValueToFifteenDigits) {
  EXPECT_EQ(FloatText(GetParam().Value), GetParam().Text);
}

void PrintTo(const FloatCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.Value) << " as " << c.Text;
}

// Rounding to float happens before printing: 123456789 is stored as 123456792, and 0.0001f lies
// just below 0.0001, so it already takes the E form. 1e15f is stored as 999999986991104, whose 15
// digits still fit the plain form. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Examples, FloatTextTest,
    ::testing::Values(FloatCase{2.5f, "2.5"}, FloatCase{3.0f, "3"}, FloatCase{0.1f, "0.100000001490116"},
                      FloatCase{1e20f, "1.00000002004088E20"}, FloatCase{0.00001f, "9.99999974737875E-6"},
                      FloatCase{0.0f, "0"}, FloatCase{-0.0f, "0"}, FloatCase{-2.5f, "-2.5"},
                      FloatCase{0.5f, "0.5"}, FloatCase{100.0f, "100"},
                      // plain form down to 0.0001 (e = -3), scientific below
                      FloatCase{0.001f, "0.00100000004749745"}, FloatCase{0.0005f, "0.000500000023748726"}, FloatCase{0.0001f, "9.99999974737875E-5"},
                      FloatCase{0.00002f, "1.99999994947575E-5"},
                      // plain form up to 15 integer digits, scientific above
                      FloatCase{16777216.0f, "16777216"}, FloatCase{123456789.0f, "123456792"},
                      FloatCase{1e15f, "999999986991104"}, FloatCase{1e16f, "1.00000002725642E16"},
                      FloatCase{FLT_MAX, "3.40282346638529E38"}, FloatCase{FLT_TRUE_MIN, "1.40129846432482E-45"},
                      FloatCase{-1e-10f, "-1.00000001335143E-10"}));

}  // namespace
}  // namespace quarn
