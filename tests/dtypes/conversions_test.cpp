/*
 * Checks how a Variant turns into an integer, a text, a truth value, an extended-precision real or
 * another kind, and how number texts are read. Most tests walk a table of inputs and expected
 * results, with failing inputs kept in tests of their own. ParseNumber reports bad text through
 * its return value, while the conversions throw VariantError. The exception is ToInt, which throws
 * FloatingPointFault for a float outside the 32-bit range, where CastTo reports the same input as
 * a VariantError. Key equality and string concatenation are checked at the end.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <limits>

#include "quarn/variant.h"

namespace quarn {
namespace {

struct IntCase {
  Variant value;
  int32_t expected;
};

// Fractions round to the nearest integer and ties go to the even one: 2.5 gives 2, 3.5 gives 4 and
// -2.5 gives -2. The range check applies after rounding, so 2147483647.4 and -2147483648.5 still
// fit. Boolean true is -1, and text is parsed as a number and then rounded the same way.
TEST(ToIntTest, ConvertsEveryNumericKind) {
  const IntCase cases[] = {
      {Variant::Integer(-7), -7},
      {Variant::Double(2.5), 2},
      {Variant::Double(3.5), 4},
      {Variant::Double(-2.5), -2},
      {Variant::Double(-3.5), -4},
      {Variant::Double(2.4999999), 2},
      {Variant::Double(-0.6), -1},
      {Variant::Single(0.5f), 0},
      {Variant::Single(1.5f), 2},
      {Variant::Double(2147483647.4), 2147483647},
      {Variant::Double(-2147483648.5), INT32_MIN},
      {Variant::Boolean(true), -1},
      {Variant::Boolean(false), 0},
      {Variant::String("42"), 42},
      {Variant::String("2.5"), 2},
      {Variant::String("-1e3"), -1000},
      {Variant::String(" 12 "), 12},
      {Variant(), 0},
  };
  for (const IntCase& c : cases) EXPECT_EQ(ToInt(c.value), c.expected) << ToText(c.value);
}

TEST(ToIntTest, OutOfRangeFloatIsAnInvalidOperationFault) {
  // 2147483647.5 is a tie that rounds to the even 2147483648, one past the largest int32_t, and
  // -2147483649.0 is one below the smallest. Infinity and NaN have no integer at all.
  const Variant cases[] = {Variant::Double(2147483647.5), Variant::Double(-2147483649.0), Variant::Double(1e300),
                           Variant::Single(std::numeric_limits<float>::infinity()),
                           Variant::Double(std::numeric_limits<double>::quiet_NaN())};
  for (const Variant& v : cases) {
    try {
      ToInt(v);
      // Reached only when ToInt returns. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << "no fault for " << ToText(v);
    } catch (const FloatingPointFault& fault) {
      EXPECT_STREQ(fault.what(), "Invalid floating point operation");
    }
  }
}

TEST(ToIntTest, NullAndBadTextAreConversionErrors) {
  // "1e10" is a well-formed number but too large. Coming from text, it is a conversion error and
  // not the floating-point fault a Double of that size would raise. "true" is refused here
  // although ToTruth accepts it.
  const Variant cases[] = {Variant::Null(), Variant::String("x"), Variant::String(""), Variant::String("1e10"),
                           Variant::String("true")};
  for (const Variant& v : cases) {
    try {
      ToInt(v);
      // ToText(v) would not do in this message, because it throws for Null, which is one of the
      // cases.
      ADD_FAILURE() << "no error";
    } catch (const VariantError& error) {
      EXPECT_STREQ(error.what(), kInvalidConversion);
    }
  }
}

struct TextCase {
  Variant value;
  const char* expected;
};

// A Single shows at most 7 significant digits and a Double at most 15, so 16777216 becomes
// 16777220 as a Single. A float widened to Double shows its rounding error: 0.1f gives
// 0.100000001490116. Large values switch to exponent form at 1E15 and small ones below 0.0001,
// with no plus sign or padding in the exponent. Negative zero loses its sign.
TEST(ToTextTest, TextFormsOfEveryKind) {
  const TextCase cases[] = {
      {Variant::Integer(0), "0"},
      {Variant::Integer(INT32_MIN), "-2147483648"},
      {Variant::Single(1.0f), "1"},
      {Variant::Single(0.1f), "0.1"},
      {Variant::Single(3.14159274f), "3.141593"},
      {Variant::Single(1e20f), "1E20"},
      {Variant::Single(16777216.0f), "16777220"},
      {Variant::Double(0.1f), "0.100000001490116"},
      {Variant::Double(1e20f), "1.00000002004088E20"},
      {Variant::Double(0.00001f), "9.99999974737875E-6"},
      {Variant::Double(2147483648.0), "2147483648"},
      {Variant::Double(3.5), "3.5"},
      {Variant::Double(-0.25), "-0.25"},
      {Variant::Double(0.0001), "0.0001"},
      {Variant::Double(0.00001), "1E-5"},
      {Variant::Double(1e14), "100000000000000"},
      {Variant::Double(1e15), "1E15"},
      {Variant::Double(123456789012345678.0), "1.23456789012346E17"},
      {Variant::Double(-0.0), "0"},
      {Variant::Double(std::numeric_limits<double>::infinity()), "inf"},
      {Variant::Double(-std::numeric_limits<double>::infinity()), "-inf"},
      {Variant::Double(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {Variant::Boolean(true), "true"},
      {Variant::Boolean(false), "false"},
      {Variant::String("a b"), "a b"},
      {Variant(), ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ToText(c.value), c.expected);
}

// Null is an error here, unlike a default-constructed Variant, which the table above accepts.
TEST(ToTextTest, NullHasNoText) {
  EXPECT_THROW(ToText(Variant::Null()), VariantError);
  EXPECT_THROW(ToStringVariant(Variant::Null()), VariantError);
}

TEST(ToStringVariantTest, SharesAStringAndConvertsTheRest) {
  const Variant text = Variant::String("abc");
  const Variant same = ToStringVariant(text);
  // This compares the two pointers and not the characters, so a copy with equal text would fail.
  EXPECT_EQ(same.StringCStr(), text.StringCStr());
  const Variant number = ToStringVariant(Variant::Integer(12));
  ASSERT_TRUE(number.IsString());
  EXPECT_EQ(number.StringValue(), "12");
}

struct NumberCase {
  const char* text;
  bool valid;
  // Looked at only when valid is true; the zeros in the other rows are fillers.
  long double expected;
};

// Blanks around the number and a leading sign are allowed, and digits may be absent on one side of
// the point but not on both. An exponent mark needs digits after it. The two extremes differ:
// 1e-99999 is valid and reads as 0, while 1e99999 is refused.
TEST(ParseNumberTest, ReadsWholeDecimalTextsOnly) {
  const NumberCase cases[] = {
      {"0", true, 0},       {"12", true, 12},     {"-12", true, -12},   {"+3.5", true, 3.5L},
      {".5", true, 0.5L},   {"5.", true, 5},      {"1e3", true, 1000},  {"1E+3", true, 1000},
      {"25e-1", true, 2.5L}, {" 7\t", true, 7},   {"1e-99999", true, 0}, {"", false, 0},
      {" ", false, 0},      {".", false, 0},      {"-", false, 0},      {"1e", false, 0},
      {"1e+", false, 0},    {"1,5", false, 0},    {"1 2", false, 0},    {"0x10", false, 0},
      {"nan", false, 0},    {"inf", false, 0},    {"1e99999", false, 0}, {"--1", false, 0},
      {"12abc", false, 0},  {"e5", false, 0},
  };
  for (const NumberCase& c : cases) {
    // No row expects -123, so a reader that returns true without storing a value is caught.
    long double value = -123;
    EXPECT_EQ(ParseNumber(c.text, value), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
  }
}

// Reading through a double would lose the low bits of 0.1. The last check can hold only where long
// double is wider than double.
TEST(ParseNumberTest, ReadsAtExtendedPrecision) {
  long double value = 0;
  ASSERT_TRUE(ParseNumber("0.1", value));
  EXPECT_EQ(value, 0.1L);
  EXPECT_NE(value, static_cast<long double>(0.1));
}

// Texts with many digits, long fractions and far exponents must read exactly
// as the library reader reads them.
TEST(ParseNumberTest, AgreesWithTheLibraryReaderOnEveryShape) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Several runs sit at limits of precision: 18446744073709551615 is the largest unsigned 64-bit
  // value, the 23-digit runs are longer than that, and 9007199254740993 is 2^53 + 1, which a
  // double cannot hold.
  const char* digitRuns[] = {"0", "1", "5", "9", "10", "123", "999999999999999999", "1000000000000000000",
                             "18446744073709551615", "12345678901234567890123", "00000000000000000000001",
                             "0000", "72057594037927937", "9007199254740993"};
  const char* exponents[] = {"", "e0", "e1", "e-1", "e5", "e-5", "e19", "e-19", "e27", "e-27", "e28", "e-28",
                             "e308", "e-308", "e-330", "e4000", "E+3"};
  int checked = 0;
  for (const char* whole : digitRuns) {
    for (const char* fraction : digitRuns) {
      for (const char* exponent : exponents) {
        // Shape 0 is the whole part alone, shape 1 adds the fraction and shape 2 replaces the
        // whole part by 0. With "123", "5" and "e-5" the texts are 123e-5, 123.5e-5 and 0.5e-5.
        for (int shape = 0; shape < 3; ++shape) {
          std::string text = whole;
          if (shape == 1) text += std::string(".") + fraction;
          if (shape == 2) text = std::string("0.") + fraction;
          text += exponent;
          long double library = 0;
          const auto result = std::from_chars(text.data(), text.data() + text.size(), library);
          // Where the library reports an error, such as a value out of range, there is no
          // reference to compare with.
          if (result.ec != std::errc()) continue;
          // None of the texts is negative, so -1 cannot pass for a correct result.
          long double ours = -1;
          ASSERT_TRUE(ParseNumber(text, ours)) << text;
          EXPECT_EQ(ours, library) << text;
          ++checked;
        }
      }
    }
  }
  for (int n = 0; n < 20000; ++n) {
    std::string text = std::to_string(random() % 100000000);
    text += "." + std::to_string(random());
    // The cast comes before the subtraction because the generator's values are unsigned and would
    // wrap below zero. Exponents run from -40 to 39, which keeps the values well inside the range
    // of long double, so the library's error code is not checked in this loop.
    text += "e" + std::to_string(static_cast<int>(random() % 80) - 40);
    long double library = 0;
    std::from_chars(text.data(), text.data() + text.size(), library);
    long double ours = -1;
    ASSERT_TRUE(ParseNumber(text, ours)) << text;
    EXPECT_EQ(ours, library) << text;
    ++checked;
  }
  // The random loop alone accounts for 20000, so a larger count shows that the table loop did not
  // skip all its texts.
  EXPECT_GT(checked, 20000);
}

struct TruthCase {
  Variant value;
  bool expected;
};

// Text may be true or false in any letter case with blanks around it, or a number. Nothing is
// rounded first, so 0.1 and "-0.5" count as true. A word like "yes" is an error, not false.
TEST(ToTruthTest, NonZeroAndTrueWordsAreTrue) {
  const TruthCase cases[] = {
      {Variant::Integer(2), true},          {Variant::Integer(0), false},      {Variant::Double(0.1), true},
      {Variant::Single(0.0f), false},       {Variant::Boolean(true), true},    {Variant::Boolean(false), false},
      {Variant::String("TRUE"), true},      {Variant::String("False"), false}, {Variant::String(" true "), true},
      {Variant::String("0"), false},        {Variant::String("-0.5"), true},   {Variant(), false},
  };
  for (const TruthCase& c : cases) EXPECT_EQ(ToTruth(c.value), c.expected) << ToText(c.value);
  EXPECT_THROW(ToTruth(Variant::String("yes")), VariantError);
  EXPECT_THROW(ToTruth(Variant::Null()), VariantError);
}

TEST(ToRealTest, ReadsEveryKindWithANumericValue) {
  EXPECT_EQ(ToReal(Variant::Integer(-3)), -3.0L);
  EXPECT_EQ(ToReal(Variant::Single(0.5f)), 0.5L);
  EXPECT_EQ(ToReal(Variant::Boolean(true)), -1.0L);
  EXPECT_EQ(ToReal(Variant::String("1.25")), 1.25L);
  EXPECT_EQ(ToReal(Variant()), 0.0L);
  EXPECT_THROW(ToReal(Variant::String("1.2.3")), VariantError);
  EXPECT_THROW(ToReal(Variant::Null()), VariantError);
}

struct CastCase {
  Variant value;
  VariantKind kind;
  Variant expected;
};

// Two Singles are compared by their float value; all other pairs go to SameKey, which also demands
// equal kinds.
bool SameCell(const Variant& a, const Variant& b) {
  if (a.Kind() == VariantKind::Single && b.Kind() == VariantKind::Single) return a.SingleValue() == b.SingleValue();
  return SameKey(a, b);
}

// Casts to Single round to the nearest float: 16777217 has no exact float and becomes 16777216,
// and 3.4028235e38, slightly above the largest float, still rounds down to it. Casts to Integer
// round ties to even, as ToInt does.
TEST(CastToTest, ConvertsToEachTargetKind) {
  const float nearestTenth = 0.1f;
  const CastCase cases[] = {
      {Variant::Integer(3), VariantKind::Single, Variant::Single(3.0f)},
      {Variant::Integer(16777217), VariantKind::Single, Variant::Single(16777216.0f)},
      {Variant::Double(0.1), VariantKind::Single, Variant::Single(nearestTenth)},
      {Variant::Double(3.4028235e38), VariantKind::Single, Variant::Single(std::numeric_limits<float>::max())},
      {Variant::Boolean(true), VariantKind::Single, Variant::Single(-1.0f)},
      {Variant::String("2.5"), VariantKind::Single, Variant::Single(2.5f)},
      {Variant(), VariantKind::Single, Variant::Single(0.0f)},
      {Variant::Double(2.5), VariantKind::Integer, Variant::Integer(2)},
      {Variant::Single(3.5f), VariantKind::Integer, Variant::Integer(4)},
      {Variant::String("7"), VariantKind::Integer, Variant::Integer(7)},
      {Variant::Boolean(true), VariantKind::Integer, Variant::Integer(-1)},
      {Variant(), VariantKind::Integer, Variant::Integer(0)},
      {Variant::Single(0.5f), VariantKind::Double, Variant::Double(0.5)},
      {Variant::Integer(5), VariantKind::Double, Variant::Double(5)},
      {Variant::Double(2.5), VariantKind::String, Variant::String("2.5")},
      {Variant::Integer(-1), VariantKind::String, Variant::String("-1")},
      {Variant(), VariantKind::String, Variant::String("")},
      {Variant::Integer(2), VariantKind::Boolean, Variant::Boolean(true)},
      {Variant::String("false"), VariantKind::Boolean, Variant::Boolean(false)},
      {Variant::Double(1.5), VariantKind::Double, Variant::Double(1.5)},
  };
  for (const CastCase& c : cases) {
    const Variant result = CastTo(c.value, c.kind);
    EXPECT_EQ(result.Kind(), c.kind);
    EXPECT_TRUE(SameCell(result, c.expected)) << ToText(c.value) << " -> " << ToText(result);
  }
}

// The expected field is unused here. 3.4028235677973366e38 lies halfway between the largest float
// and the next step above it, so it is the first value that no longer rounds down into range. The
// value 2147483648.0 and NaN must give a VariantError, unlike in ToInt. Null is refused as a
// source and as a target.
TEST(CastToTest, OutOfRangeAndNullAreConversionErrors) {
  const CastCase cases[] = {
      {Variant::Double(1e39), VariantKind::Single, Variant()},
      {Variant::Double(-3.5e38), VariantKind::Single, Variant()},
      {Variant::Double(3.4028235677973366e38), VariantKind::Single, Variant()},
      {Variant::String("1e300"), VariantKind::Single, Variant()},
      {Variant::Double(2147483648.0), VariantKind::Integer, Variant()},
      {Variant::Double(std::numeric_limits<double>::quiet_NaN()), VariantKind::Integer, Variant()},
      {Variant::String("3e9"), VariantKind::Integer, Variant()},
      {Variant::String("1e400"), VariantKind::Double, Variant()},
      {Variant::String("abc"), VariantKind::Double, Variant()},
      {Variant::Null(), VariantKind::Integer, Variant()},
      {Variant::Null(), VariantKind::String, Variant()},
      {Variant::Integer(1), VariantKind::Null, Variant()},
  };
  for (const CastCase& c : cases) {
    try {
      CastTo(c.value, c.kind);
      ADD_FAILURE() << "no error casting to kind " << static_cast<int>(c.kind);
    } catch (const VariantError& error) {
      EXPECT_STREQ(error.what(), kInvalidConversion);
    }
  }
}

// Numbers of different kinds never match, even when equal in value, and letter case counts. Hash
// table lookups show the same strictness.
TEST(SameKeyTest, SameKindAndValueOnly) {
  EXPECT_TRUE(SameKey(Variant::String("main"), Variant::String("main")));
  EXPECT_FALSE(SameKey(Variant::String("Main"), Variant::String("main")));
  EXPECT_TRUE(SameKey(Variant::Integer(4), Variant::Integer(4)));
  EXPECT_FALSE(SameKey(Variant::Integer(1), Variant::String("1")));
  EXPECT_FALSE(SameKey(Variant::Integer(1), Variant::Double(1)));
  EXPECT_TRUE(SameKey(Variant::Boolean(true), Variant::Boolean(true)));
  EXPECT_TRUE(SameKey(Variant::Double(0.5), Variant::Double(0.5)));
  EXPECT_TRUE(SameKey(Variant::Null(), Variant::Null()));
}

TEST(VariantStringTest, ConcatenationKeepsBothPartsAndTheEndByte) {
  const Variant both = Variant::StringConcat("ab", "cd");
  EXPECT_EQ(both.StringValue(), "abcd");
  // Index 4 is just past the four characters of "abcd", so the pointer can be used as a C string.
  EXPECT_EQ(both.StringCStr()[4], '\0');
  EXPECT_EQ(Variant::StringConcat("", "").StringValue(), "");
}

}  // namespace
}  // namespace quarn
