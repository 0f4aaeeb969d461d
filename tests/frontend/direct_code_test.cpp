// The automaton as code that lexgen writes scans as the engines over the
// automaton's lists and its tables do: the rules of direct_code.rules reach
// what the compiler's rules do not (tokens over line ends, a long way back
// to a match, entry states with a match and reached again, 0 taken).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "LexLib/derived_engine.h"
#include "LexLib/lexlib.h"
#include "direct_code_conditions.h"
#include "scan_with.h"
#include "support/temp_dir.h"

namespace quarn::lexer_actions {
void Token() { yyreturn(static_cast<int32_t>(yytext.size()) + 100); }
void ToPairs() { yystart(scPairs); }
void ToMain() { yystart(scMain); }
void ToLoop() { yystart(scLoop); }
void BackToMain() {
  yystart(scMain);
  yyreturn(1);
}
}  // namespace quarn::lexer_actions

#include "direct_code_tables.inc"
#include "direct_code_table_lists.inc"

namespace quarn {
namespace {

using testing::ScanWith;
using testing::TempDir;


std::string ScanAsCode(const std::string& text, int32_t start) {
  return ScanWith([] { return lexlib::RunDirectCoded(lexer_tables::DerivedTables{}); }, text, start);
}

std::string ScanOverLists(const std::string& text, int32_t start) {
  LexAutomaton lists = lexer_tables::kAutomaton;
  lists.Next = nullptr;
  lists.StateInfo = nullptr;
  return ScanWith([&] { return RunScanner(lists); }, text, start);
}

std::string ScanOverTables(const std::string& text, int32_t start) {
  return ScanWith([] { return lexlib::RunOverDerivedTables(lexer_tables::DerivedTables{}); }, text, start);
}

// Start 3 is odd: the code leaves it to the table engine.
constexpr int32_t kStarts[] = {scMain, scPairs, scLoop, 3};

struct CodeCase {
  const char* Name;
  std::string Text;
  std::string Tokens;  // as code, from Main
};

void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.Name; }

class DirectCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(DirectCode, ScansAsTheEngines) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(ScanAsCode(c.Text, scMain), c.Tokens);
  for (int32_t start : kStarts) {
    const std::string listed = ScanOverLists(c.Text, start);
    EXPECT_EQ(ScanAsCode(c.Text, start), listed) << "start " << start;
    EXPECT_EQ(ScanOverTables(c.Text, start), listed) << "start " << start;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DirectCode,
    ::testing::Values(
        CodeCase{"TokenOverTwoLineEnds", "a\r\n\r\nb a", "104 [a\n\nb] 3\n101 [a] 3\n0 [] 3\n"},
        CodeCase{"EarlierLineGoesBack", "a\r\n\r\nx", "101 [a] 3\n101 [x] 3\n0 [] 3\n"},
        CodeCase{"LongWayBack", "abcdcdcdx abcde", "102 [ab] 1\n101 [c] 1\n101 [d] 1\n101 [c] 1\n101 [d] 1\n"
                                                   "101 [c] 1\n101 [d] 1\n101 [x] 1\n105 [abcde] 1\n0 [] 1\n"},
        // A 0 ends the text.
        CodeCase{"HighBytesAndNul", std::string("a\x80\xff b\0c", 8), "101 [a] 1\n102 [\x80\xff] 1\n101 [b] 1\n0 [] 1\n"},
        CodeCase{"SkippedLineComment", "a -- b c\r\nb", "101 [a] 1\n101 [b] 2\n0 [] 2\n"},
        CodeCase{"EmptyMatchIsNeverTaken", "(abab)x", "104 [abab] 1\n101 [x] 1\n0 [] 1\n"},
        CodeCase{"EntryStateReachedAgain", "[ababx", "1 [abab] 1\n101 [x] 1\n0 [] 1\n"},
        CodeCase{"EndInsideAToken", "abcd", "102 [ab] 1\n101 [c] 1\n101 [d] 1\n0 [] 1\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DirectCode, RandomTextsScanAsTheEngines) {
  std::string alphabet = "abcde()[-- \t\r\n\r\n\x80\xff";
  alphabet += '\0';
  std::mt19937 random(4711);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = random() % 120;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    for (int32_t start : kStarts) {
      const std::string listed = ScanOverLists(text, start);
      ASSERT_EQ(ScanAsCode(text, start), listed) << "start " << start << ": " << text;
      ASSERT_EQ(ScanOverTables(text, start), listed) << "start " << start << ": " << text;
    }
  }
}

}  // namespace
}  // namespace quarn
