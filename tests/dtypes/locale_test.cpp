/*
 * Checks that number texts keep a decimal point, both written and read, while the process locale
 * asks for a comma. The locale is state of the whole process, so the fixture restores it after
 * each test. Where no such locale is installed, the tests are skipped.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "quarn/hash_table.h"
#include "quarn/variant.h"

namespace quarn {
namespace {

// Switches the process to the first installed locale whose decimal point is
// a comma, and back to "C" afterwards.
class CommaLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                             "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) return;
    }
    // A candidate may have been installed but rejected for its decimal point, and would then still
    // be in force here.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocaleTest, NumberTextsKeepTheDecimalPoint) {
  EXPECT_EQ(ToText(Variant::Double(2.5)), "2.5");
  EXPECT_EQ(ToText(Variant::Single(0.1f)), "0.1");
  EXPECT_EQ(ToText(Variant::Double(1e20)), "1E20");
  long double value = 0;
  ASSERT_TRUE(ParseNumber("1.25", value));
  EXPECT_EQ(value, 1.25L);
  EXPECT_FALSE(ParseNumber("1,25", value));
  EXPECT_EQ(ToInt(Variant::String("2.5")), 2);
  EXPECT_EQ(CastTo(Variant::String("0.5"), VariantKind::Double).DoubleValue(), 0.5);
}

TEST_F(CommaLocaleTest, LoadFactorKeepsTheDecimalPoint) {
  QHashTable table(128, 31);
  table.Insert(Variant::String("main"), nullptr);
  ::testing::internal::CaptureStdout();
  table.PrintStatistics();
  const std::string text = ::testing::internal::GetCapturedStdout();
  // One entry over the 128 asked for would give 0.0078; 0.0064 fits a larger table, such as 157
  // slots (1 / 157 = 0.00637).
  EXPECT_NE(text.find("Load factor : 0.0064\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quarn
