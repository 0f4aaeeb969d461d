#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qmath.h"

namespace quarn {
namespace {

TEST(QMath, CosineRoundedToSingle) {
  QMath math;
  EXPECT_EQ(math.cos(0.0f), 1.0f);
  EXPECT_EQ(math.cos(0.5f), static_cast<float>(std::cos(0.5L)));
  EXPECT_EQ(math.cos(-0.5f), math.cos(0.5f));
  EXPECT_NEAR(math.cos(3.14159265f), -1.0f, 1e-7f);
}

// The fast path must agree with the extended-precision cosine everywhere:
// every Single from 0 to 8 in small steps, a spread of magnitudes up to 2^63,
// and the arguments the benchmark loop uses.
TEST(QMath, AgreesWithTheExtendedPrecisionCosine) {
  QMath math;
  auto extended = [](float x) { return static_cast<float>(std::cos(static_cast<long double>(x))); };
  auto expect_same = [&](float x) {
    ASSERT_EQ(math.cos(x), extended(x)) << "x = " << x;
    ASSERT_EQ(math.cos(-x), extended(-x)) << "x = " << -x;
  };
  for (float x = 0.0f; x < 8.0f; x = std::nextafter(x, 9.0f) + x * 1e-5f) expect_same(x);
  for (float x = 1e-30f; x < 9.2e18f; x *= 1.0001f) expect_same(x);
  for (int i = 0; i < 200000; ++i) expect_same(static_cast<float>(i));
}

TEST(QMath, HugeFiniteArgumentsGiveZero) {
  QMath math;
  const float two63 = 9223372036854775808.0f;
  EXPECT_EQ(math.cos(two63), 0.0f);
  EXPECT_EQ(math.cos(-two63), 0.0f);
  EXPECT_EQ(math.cos(std::numeric_limits<float>::max()), 0.0f);
  // The largest Single below 2^63 is still computed.
  EXPECT_EQ(math.cos(std::nextafter(two63, 0.0f)), static_cast<float>(std::cos(static_cast<long double>(std::nextafter(two63, 0.0f)))));
  EXPECT_TRUE(std::isnan(math.cos(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(math.cos(std::numeric_limits<float>::quiet_NaN())));
}

TEST(QMath, TheNativeRoutineReadsItsOwnerAndArgument) {
  QMath math;
  QArgWord arg;
  arg.Single = 0.0f;
  EXPECT_EQ(QMathCos(&math, &arg, 1).Single, 1.0f);
}

}  // namespace
}  // namespace quarn
