// The engine runs an automaton over its derived tables (Next and StateInfo)
// when it has them and over the lists otherwise; both must give the same
// tokens, texts and line numbers, and the same fatal errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "LexLib/derived_engine.h"
#include "LexLib/lexlib.h"
#include "compiler/scanner.h"
#include "compiler/tokens.h"
#include "scan_in_child.h"
#include "scan_with.h"
#include "support/temp_dir.h"

#include "lexer_tables.inc"
#include "lexer_table_lists.inc"

namespace quarn {
namespace {

using testing::ScanInChild;
using testing::ScanWith;
using testing::TempDir;

// Next and StateInfo derived from an automaton's lists, as lexgen derives
// them, for hand-made automata.
struct DerivedTables {
  std::vector<int16_t> Next;
  std::vector<uint32_t> Info;
  LexAutomaton Automaton;

  explicit DerivedTables(const LexAutomaton& lists) : Automaton(lists) {
    for (int32_t s = 0; s < lists.StateCount; ++s) {
      const LexState& state = lists.States[s];
      for (int c = 0; c < 256; ++c) {
        int16_t target = -1;
        for (int32_t t = 0; t < state.TransitionCount; ++t)
          if (lists.Transitions[state.FirstTransition + t].Chars.Contains(static_cast<unsigned char>(c))) {
            target = static_cast<int16_t>(lists.Transitions[state.FirstTransition + t].Target);
            break;
          }
        Next.push_back(target);
      }
      const uint32_t first = state.MarkCount > 0 ? static_cast<uint32_t>(lists.Marks[state.FirstMark]) : 0;
      Info.push_back(LexStateInfo(first, static_cast<uint32_t>(state.MarkCount), state.TransitionCount == 0));
    }
    Automaton.Next = Next.data();
    Automaton.StateInfo = Info.data();
  }
};

LexAutomaton ListsOnly(const LexAutomaton& automaton) {
  LexAutomaton lists = automaton;
  lists.Next = nullptr;
  lists.StateInfo = nullptr;
  return lists;
}


std::string Scan(const LexAutomaton& automaton, const std::string& text, int32_t start) {
  return ScanWith([&] { return RunScanner(automaton); }, text, start);
}

TEST(ScannerDerivedTables, StateInfoSummarisesTheLists) {
  const LexAutomaton& a = lexer_tables::kAutomaton;
  ASSERT_NE(a.StateInfo, nullptr);
  ASSERT_EQ(a.Marks, a.Matches);
  for (int32_t s = 0; s < a.StateCount; ++s) {
    const LexState& state = a.States[s];
    ASSERT_EQ(state.MarkCount, state.MatchCount);
    ASSERT_EQ(state.FirstMark, state.FirstMatch);
    const uint32_t info = a.StateInfo[s];
    EXPECT_EQ(info & kLexInfoRuleMask, state.MarkCount > 0 ? static_cast<uint32_t>(a.Marks[state.FirstMark]) : 0u)
        << "state " << s;
    EXPECT_EQ(info >> kLexInfoMatchShift & kLexInfoMatchMask, static_cast<uint32_t>(state.MatchCount)) << "state " << s;
    EXPECT_EQ((info & kLexInfoFinal) != 0, state.TransitionCount == 0) << "state " << s;
    for (int32_t i = 0; i < state.MarkCount; ++i) {
      EXPECT_GE(a.Marks[state.FirstMark + i], 1);
      EXPECT_LE(a.Marks[state.FirstMark + i], a.RuleCount);
    }
  }
}

// A step drops its character alone exactly when its target ends every scan
// and only skips the text of its first rule.
TEST(ScannerDerivedTables, StepsPackTheTargetsSummaries) {
  const LexAutomaton& a = lexer_tables::kAutomaton;
  int32_t mostMatches = 0;
  for (int32_t s = 0; s < a.StateCount; ++s) mostMatches = std::max(mostMatches, a.States[s].MatchCount);
  ASSERT_LE(2 * mostMatches, kMatchStackSize);
  for (int32_t s = 0; s < a.StateCount; ++s)
    for (int c = 0; c < 256; ++c) {
      const int32_t target = a.Next[s * 256 + c];
      const int32_t step = lexer_tables::DerivedTables::Step(s, static_cast<unsigned char>(c));
      if (target < 0) {
        ASSERT_EQ(step, -1) << "state " << s << ", character " << c;
        continue;
      }
      const uint32_t info = a.StateInfo[target];
      const uint32_t rule = info & kLexInfoRuleMask;
      const bool drops = a.States[target].TransitionCount == 0 && rule != 0 && a.Actions[rule - 1] == nullptr;
      ASSERT_EQ(step, LexStep(static_cast<uint32_t>(target), rule, info >> kLexInfoMatchShift & kLexInfoMatchMask, drops))
          << "state " << s << ", character " << c;
      EXPECT_EQ(LexStepDropsAlone(step), drops) << "state " << s << ", character " << c;
    }
}

// Texts that reach every rule, line ends inside strings and comments, bytes
// above 127, NUL and lines without a line end.
const std::string kQuarnTexts[] = {
    "int f(int a)\r\n{\r\n  int b;\r\n  b = a + 12;\r\n  return b;\r\n}\r\n",
    "x=<y x<=y >= == && || => === != = & | / // 1. 1.5.3 007 2147483648 _a",
    "\"a&&b\" \"a&b\" \"\" \"x\\\"y\" \"tab\there\" \"open\r\nstring\" more",
    "/* a */b /* /* */ c */ d /* over\r\nlines */ e /* unclosed",
    "If IF if eLsE Require EXTERNAL whilex 1.5e3 .5",
    "\x01\x7f\x80\xff a\nb\rc\r\r\nd",
    "tail without line end",
    std::string("a\0b c", 5),
    "",
};

TEST(ScannerDerivedTables, QuarnRulesScanAlikeOverBothPaths) {
  const LexAutomaton& fast = lexer_tables::kAutomaton;
  const LexAutomaton lists = ListsOnly(fast);
  for (const std::string& text : kQuarnTexts) EXPECT_EQ(Scan(fast, text, scNormal), Scan(lists, text, scNormal)) << text;
}

// yylex runs the engine over the compiled-in tables, whose steps also pass
// over runs of blanks where a token starts.
TEST(ScannerDerivedTables, YylexScansAlikeTheLists) {
  const LexAutomaton lists = ListsOnly(lexer_tables::kAutomaton);
  const std::string blanks[] = {
      "  a  \t b\r\n\r\n   \r\n",
      std::string(" \0 a", 4),
      "/*  \r\n  x */  y  ",
      "\" a  b \"  c",
      std::string(1000, ' ') + "z\r\n" + std::string(1023, ' '),
  };
  for (int32_t start : {scNormal, scInString, scInComment}) {
    for (const std::string& text : kQuarnTexts)
      EXPECT_EQ(ScanWith(yylex, text, start), Scan(lists, text, start)) << "start " << start << ": " << text;
    for (const std::string& text : blanks)
      EXPECT_EQ(ScanWith(yylex, text, start), Scan(lists, text, start)) << "start " << start << ": " << text;
  }
  std::mt19937 random(2024);
  const std::string alphabet = "ab09.\"&/*  \t\t\r\n\r\n;\x01";
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const size_t length = random() % 200;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    for (int32_t start : {scNormal, scInString, scInComment})
      ASSERT_EQ(ScanWith(yylex, text, start), Scan(lists, text, start)) << "start " << start << ": " << text;
  }
}

TEST(ScannerDerivedTables, RandomTextsScanAlikeOverBothPaths) {
  const LexAutomaton& fast = lexer_tables::kAutomaton;
  const LexAutomaton lists = ListsOnly(fast);
  const std::string alphabet = "abZ09_.\"\\&|=<>/* \t\r\n\r\n;(){}#@\x01\xc3";
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const size_t length = random() % 200;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    for (int32_t start : {scNormal, scInString, scInComment})
      ASSERT_EQ(Scan(fast, text, start), Scan(lists, text, start)) << "start " << start << ": " << text;
  }
}

// A hand-made automaton whose rule 2, a\n\nb, runs over two line ends, so a
// token can need lines fetched while it is scanned and can give characters of
// an earlier line back. Rule 1 is a alone, rule 3 any other character but NUL.
void Token1() { yyreturn(1); }
void Token2() { yyreturn(2); }
void Token3() { yyreturn(3); }
constexpr LexAction kThreeActions[] = {&Token1, &Token2, &Token3};
constexpr LexCharSet Only(unsigned char c) {
  LexCharSet set{{0, 0, 0, 0}};
  set.Words[c >> 6] = 1ull << (c & 63);
  return set;
}
constexpr LexCharSet kNotANorNul = {{~1ull, ~(1ull << ('a' - 64)), ~0ull, ~0ull}};
constexpr LexTransition kSpanning[] = {
    {Only('a'), 4}, {kNotANorNul, 8},  // from 2
    {Only('a'), 4}, {kNotANorNul, 8},  // from 3
    {Only('\n'), 5},                   // from 4
    {Only('\n'), 6},                   // from 5
    {Only('b'), 7},                    // from 6
};
constexpr int32_t kSpanningMarks[] = {1, 2, 3};
constexpr LexState kSpanningStates[] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 2, 2}, {0, 1, 0, 1, 4, 1},
    {0, 0, 0, 0, 5, 1}, {0, 0, 0, 0, 6, 1}, {1, 1, 1, 1, 7, 0}, {2, 1, 2, 1, 7, 0},
};
constexpr LexAutomaton kSpanningLists{kSpanningStates, 9, kSpanningMarks, kSpanningMarks, kSpanning, kThreeActions, 3};

struct SpanCase {
  const char* Name;
  std::string Text;
  std::string Tokens;
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.Name; }

class ScannerSpanningTokens : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ScannerSpanningTokens, ScanAlikeOverBothPaths) {
  DerivedTables derived(kSpanningLists);
  const std::string listed = Scan(kSpanningLists, GetParam().Text, 2);
  EXPECT_EQ(listed, GetParam().Tokens);
  EXPECT_EQ(Scan(derived.Automaton, GetParam().Text, 2), listed);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ScannerSpanningTokens,
    ::testing::Values(
        SpanCase{"TakesTwoLineEnds", "a\r\n\r\nb.", "2 [a\n\nb] 3\n3 [.] 3\n3 [\n] 3\n0 [] 3\n"},
        // The two line ends go back in front of the third line, which was
        // fetched already: yylineno stays at 3.
        SpanCase{"GivesAnEarlierLineBack", "a\r\n\r\nx", "1 [a] 3\n3 [\n] 3\n3 [\n] 3\n3 [x] 3\n3 [\n] 3\n0 [] 3\n"},
        SpanCase{"EndOfInputInsideAToken", "a\r\n", "1 [a] 1\n3 [\n] 1\n0 [] 1\n"},
        SpanCase{"EndOfInputAfterOneLineEnd", "a\r\n\r\n", "1 [a] 2\n3 [\n] 2\n3 [\n] 2\n0 [] 2\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The limits of the engine hold over the derived tables too: state 2 loops on
// 'a' and each visit stacks two matches of rule 1.
void NoAction() { yyreturn(1); }
constexpr LexAction kNoActions[] = {&NoAction};
constexpr LexTransition kLoop[] = {{Only('a'), 2}};
constexpr int32_t kTwoMatches[] = {1, 1};
constexpr LexState kLoopStates[] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 2, 0, 2, 0, 1}, {0, 2, 0, 2, 0, 1}};
constexpr LexAutomaton kLoopLists{kLoopStates, 4, kTwoMatches, kTwoMatches, kLoop, kNoActions, 1};

TEST(ScannerDerivedTablesDeathTest, MatchStackOverflowIsFatal) {
  TempDir dir;
  const std::string console = (dir.Path() / "console.txt").string();
  DerivedTables derived(kLoopLists);
  EXPECT_EXIT(ScanInChild(derived.Automaton, std::string(600, 'a'), console), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(dir.Read("console.txt"), "LexLib: match stack overflow\n");
  EXPECT_EXIT(ScanInChild(derived.Automaton, std::string(511, 'a'), console), ::testing::ExitedWithCode(0), "");
}

// Tables that promise a bound on the matches of a state, as the compiled-in
// ones do: the engine then counts only a scan long enough to overflow.
struct BoundedTables {
  const LexAutomaton& A;
  static constexpr uint32_t kMostMatches = 2;

  int32_t StateCount() const { return A.StateCount; }
  int32_t Step(int32_t state, unsigned char c) const {
    const int32_t target = A.Next[state * 256 + c];
    if (target < 0) return -1;
    const uint32_t info = A.StateInfo[target];
    return LexStep(static_cast<uint32_t>(target), info & kLexInfoRuleMask, info >> kLexInfoMatchShift & kLexInfoMatchMask);
  }
  uint32_t Info(int32_t state) const { return A.StateInfo[state]; }
  bool HasAction(uint32_t rule) const { return A.Actions[rule - 1] != nullptr; }
  void RunAction(uint32_t rule) const { A.Actions[rule - 1](); }
};

void ScanBoundedInChild(const LexAutomaton& automaton, const std::string& text, const std::string& consoleFile) {
  TempDir dir;
  if (std::freopen(consoleFile.c_str(), "w", stdout) == nullptr) std::exit(3);
  ResetScanner();
  OpenInput(dir.Write("main.q", text));
  yystart(2);
  lexlib::RunOverDerivedTables(BoundedTables{automaton});
  std::exit(0);
}

TEST(ScannerDerivedTablesDeathTest, BoundedTablesCountLongScansExactly) {
  TempDir dir;
  const std::string console = (dir.Path() / "console.txt").string();
  DerivedTables derived(kLoopLists);
  // Two matches for the entry and for each 'a': 511 fill the stack exactly.
  EXPECT_EXIT(ScanBoundedInChild(derived.Automaton, std::string(511, 'a'), console), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ScanBoundedInChild(derived.Automaton, std::string(512, 'a'), console), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(dir.Read("console.txt"), "LexLib: match stack overflow\n");
}

// Steps as lexgen packs them: a step to a final state whose first rule has
// no action drops its character alone, so the engine passes over runs.
struct DroppingTables : BoundedTables {
  int32_t Step(int32_t state, unsigned char c) const {
    const int32_t target = A.Next[state * 256 + c];
    if (target < 0) return -1;
    const uint32_t info = A.StateInfo[target];
    const uint32_t rule = info & kLexInfoRuleMask;
    const bool drops = (info & kLexInfoFinal) != 0 && rule != 0 && A.Actions[rule - 1] == nullptr;
    return LexStep(static_cast<uint32_t>(target), rule, info >> kLexInfoMatchShift & kLexInfoMatchMask, drops);
  }
};

// Condition 4 has no state for a line start: its last entry state is the
// automaton's last. Rule 1, a, switches to it; rule 2, a blank, is skipped.
void SwitchToFour() {
  yystart(4);
  yyreturn(1);
}
constexpr LexAction kSwitchActions[] = {&SwitchToFour, nullptr};
constexpr LexCharSet kBlanks = {{(1ull << ' ') | (1ull << '\n'), 0, 0, 0}};
constexpr LexTransition kSwitching[] = {
    {Only('a'), 0}, {kBlanks, 1},  // from 2
    {Only('a'), 0}, {kBlanks, 1},  // from 3
    {Only('a'), 0}, {kBlanks, 1},  // from 4
};
constexpr int32_t kSwitchingMarks[] = {1, 2};
constexpr LexState kSwitchingStates[] = {
    {0, 1, 0, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 2, 2}, {0, 0, 0, 0, 4, 2},
};
constexpr LexAutomaton kSwitchingLists{kSwitchingStates, 5, kSwitchingMarks, kSwitchingMarks, kSwitching,
                                       kSwitchActions, 2};

void ScanAllInChild(const LexAutomaton& automaton, bool dropping, const std::string& text,
                    const std::string& consoleFile) {
  TempDir dir;
  if (std::freopen(consoleFile.c_str(), "w", stdout) == nullptr) std::exit(3);
  ResetScanner();
  OpenInput(dir.Write("main.q", text));
  yystart(2);
  for (int n = 0; n < 100; ++n) {
    const int32_t token = dropping ? lexlib::RunOverDerivedTables(DroppingTables{{automaton}}) : RunScanner(automaton);
    std::printf("%d [%s]\n", static_cast<int>(token), yytext.str().c_str());
    if (token == 0) break;
  }
  std::exit(0);
}

// A run of blanks that reaches a line start where the condition has no state
// ends in the same fatal error as blanks taken one at a time.
TEST(ScannerDerivedTablesDeathTest, BlankRunsKeepTheStateCheck) {
  TempDir dir;
  const std::string console = (dir.Path() / "console.txt").string();
  DerivedTables derived(kSwitchingLists);
  // Every line reaches the scanner with a line end, so both texts meet one.
  for (const std::string text : {"a  \r\n a", "a  a a"}) {
    EXPECT_EXIT(ScanAllInChild(kSwitchingLists, false, text, console), ::testing::ExitedWithCode(1), "");
    const std::string listed = dir.Read("console.txt");
    EXPECT_EQ(listed.rfind("1 [a]\n", 0), 0u) << listed;
    EXPECT_NE(listed.find("LexLib: no automaton state for start condition\n"), std::string::npos) << listed;
    EXPECT_EXIT(ScanAllInChild(derived.Automaton, true, text, console), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(dir.Read("console.txt"), listed);
  }
}

// A state with more matches than a step can carry: 130 each visit, the
// entry included, so the seventh 'a' overflows the stack.
TEST(ScannerDerivedTablesDeathTest, ManyMatchesPerStateAreCountedExactly) {
  static const std::vector<int32_t> manyMatches(130, 1);
  static const LexState states[] = {
      {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 130, 0, 130, 0, 1}, {0, 130, 0, 130, 0, 1}};
  const LexAutomaton lists{states, 4, manyMatches.data(), manyMatches.data(), kLoop, kNoActions, 1};
  DerivedTables derived(lists);
  TempDir dir;
  const std::string console = (dir.Path() / "console.txt").string();
  for (const LexAutomaton* automaton : {&lists, static_cast<const LexAutomaton*>(&derived.Automaton)}) {
    EXPECT_EXIT(ScanInChild(*automaton, std::string(6, 'a'), console), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ScanInChild(*automaton, std::string(7, 'a'), console), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(dir.Read("console.txt"), "LexLib: match stack overflow\n");
  }
}

}  // namespace
}  // namespace quarn
