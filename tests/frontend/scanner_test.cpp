/*
 * Checks the scanner from source text to tokens, places and messages. ScannerRun writes a set of
 * files, drives yylex from main.q to the end of input and renders the tokens as one string,
 * opening further files where an identifier asks for it. Parameterised tables use it for lexical
 * rules and includes, while tests of exceptions and of the end of input call yylex themselves. The
 * scanner's state is global, so a run has to reset it, open the input and set the start condition,
 * in that order, before the first token. The last tests run small hand-made automata in a child
 * process, because the engine's limits end the process.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "LexLib/lexlib.h"
#include "compiler/keyword_table.h"
#include "compiler/scanner.h"
#include "compiler/tokens.h"
#include "quarn/q_exception.h"
#include "scan_in_child.h"
#include "support/temp_dir.h"

namespace quarn {
namespace {

using testing::ScanInChild;
using testing::TempDir;
using Files = std::map<std::string, std::string>;

// Looks the token up in KeywordTable and upper-cases its word, so "int" becomes INT. Operator
// tokens get fixed names instead of their table word. A token without an entry comes out as "?"
// and its number, which makes it stand out in a failed comparison.
std::string TokenName(int token) {
  for (const Keyword& k : KeywordTable)
    if (k.Token == token) {
      std::string upper;
      for (char c : k.Word) upper += static_cast<char>(std::toupper(c));
      switch (token) {
        case AND_OP: return "AND_OP";
        case OR_OP: return "OR_OP";
        case GT_OP: return "GT_OP";
        case LT_OP: return "LT_OP";
        case GE_OP: return "GE_OP";
        case LE_OP: return "LE_OP";
        case EQ_OP: return "EQ_OP";
        default: return upper;
      }
    }
  return "?" + std::to_string(token);
}

// One token as the tests write it: id:x str:text int:5 float:1.5 bad,
// keywords by name (INT, LE_OP), printable characters quoted ('='), others
// by code (#9).
std::string Render(int token) {
  switch (token) {
    case IDENTIFIER: return "id:" + std::string(LastTokenText());
    case STRING_TEXT: return "str:" + std::string(LastTokenText());
    case INT_NUMBER: return "int:" + std::to_string(yylval.Int);
    case FLOAT_NUMBER: {
      std::ostringstream text;
      // Nine significant digits tell any two floats apart, so rounding stays visible: 0.1 is
      // written as 0.100000001.
      text.precision(9);
      text << "float:" << yylval.Float;
      return text.str();
    }
    case BAD_NUMBER: return "bad";
    default: break;
  }
  // Tokens below 256 are the characters themselves. Codes 33 to 126 are quoted; blanks, control
  // characters and bytes above 126 are written by number, so a tab is #9.
  if (token < 256) {
    if (token > 32 && token < 127) return std::string("'") + static_cast<char>(token) + "'";
    return "#" + std::to_string(token);
  }
  return TokenName(token);
}

// Runs the scanner over files written into a temporary directory, starting
// at "main.q". An identifier inc_NAME pushes NAME.q (or NAME itself when it
// has no such file) as the parser's include action would, right after the
// token. The result lists the tokens, with "@file:line" when [withPlaces] is
// set, and what the scanner printed.
struct ScanResult {
  std::string Tokens;
  std::string Printed;
};

// Owns the directory its files are written to, so the files exist as long as the object does and
// one object can be scanned again.
class ScannerRun {
 public:
  explicit ScannerRun(const Files& files) {
    for (const auto& [name, bytes] : files) dir_.Write(name, bytes);
  }

  std::string PathOf(const std::string& name) const { return (dir_.Path() / name).string(); }

  ScanResult Scan(bool withPlaces = false, size_t tokenLimit = 100000) {
    ::testing::internal::CaptureStdout();
    // Drops what an earlier scan left in the global state before the new input is opened.
    ResetScanner();
    OpenInput(PathOf("main.q"));
    yylineno = 1;
    yystart(scNormal);
    std::string tokens;
    // The limit ends the loop even if the scanner keeps returning tokens and never reports the end
    // of input. The closing 0 is not rendered.
    for (size_t n = 0; n < tokenLimit; ++n) {
      int token = yylex();
      if (token == 0) break;
      if (!tokens.empty()) tokens += ' ';
      tokens += Render(token);
      // The place is read before an include is opened, so the inc_ token itself carries the file
      // and line that contain it.
      if (withPlaces)
        tokens += "@" + std::filesystem::path(yyfilename).filename().string() + ":" + std::to_string(yylineno);
      if (token == IDENTIFIER && LastTokenText().starts_with("inc_")) {
        // inc_b gives "b" and opens b.q if that exists. Without such a file the bare name is
        // opened, which is how a test reaches a directory or a missing file: inc_f17 without f17.q
        // tries "f17".
        std::string name(LastTokenText().substr(4));
        OpenInput(PathOf(std::filesystem::exists(PathOf(name + ".q")) ? name + ".q" : name));
      }
    }
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Names in messages are shown relative to the directory.
    for (size_t at; (at = printed.find(dir_.Path().string() + "/")) != std::string::npos;)
      printed.erase(at, dir_.Path().string().size() + 1);
    return {tokens, printed};
  }

 private:
  TempDir dir_;
};

struct TokenCase {
  const char* Name;
  std::string Source;
  std::string Tokens;
};

class ScannerTokens : public ::testing::TestWithParam<TokenCase> {};

// Also expects no console output, so a case fails if the scanner prints a message although its
// tokens are right.
TEST_P(ScannerTokens, Scan) {
  ScannerRun run(Files{{"main.q", GetParam().Source}});
  ScanResult result = run.Scan();
  EXPECT_EQ(result.Tokens, GetParam().Tokens);
  EXPECT_EQ(result.Printed, "");
}

// FLT_MAX written out in full, the largest value a float literal can have without becoming a bad
// number.
const std::string kFltMaxText = "340282346638528859811704183484516925440.0";

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.Name; }

// The order of characters matters in operators: "=<" is one token, but "<=" comes out as LT_OP and
// '='. Integers are bad from 2147483648, one above the 32-bit maximum. 16777217.0 is 2^24 + 1,
// which a float cannot hold, and rounds to 16777216. A float too large, 1 with 39 zeros, is bad,
// while one too small becomes 0. In a string the quotes are tokens of their own, and a character
// such as a tab or a single '&' splits the text around it.
INSTANTIATE_TEST_SUITE_P(
    Lexical, ScannerTokens,
    ::testing::Values(
        TokenCase{"Declaration", "Int x;", "INT id:x ';'"},
        TokenCase{"LessOrEqualIsEqualsLess", "x=<y x<=y", "id:x LE_OP id:y id:x LT_OP '=' id:y"},
        TokenCase{"OperatorTexts", "> < >= =< == && || => === != = & | / //",
                  "GT_OP LT_OP GE_OP LE_OP EQ_OP AND_OP OR_OP '=' GT_OP EQ_OP '=' '!' '=' '=' '&' '|' '/' '/' '/'"},
        TokenCase{"KeywordsInAnyCase", "If IF if eLsE tRuE FALSE require External asm WHILE for",
                  "IF IF IF ELSE TRUE FALSE REQUIRE EXTERNAL ASM WHILE FOR"},
        TokenCase{"AllWordKeywords",
                  "true false if else break continue return do sleep wait signal while for void bool int float "
                  "string external asm require",
                  "TRUE FALSE IF ELSE BREAK CONTINUE RETURN DO SLEEP WAIT SIGNAL WHILE FOR VOID BOOL INT FLOAT "
                  "STRING EXTERNAL ASM REQUIRE"},
        TokenCase{"IdentifiersKeepCase", "Foo foo_1 ifx X9_", "id:Foo id:foo_1 id:ifx id:X9_"},
        // Names of a keyword's length and first letter, the longest words.
        TokenCase{"KeywordNearMisses", "elsE elsa int_ inT Inx wHile whilE_ externaL externals continuE continuo",
                  "ELSE id:elsa id:int_ INT id:Inx WHILE id:whilE_ EXTERNAL id:externals CONTINUE id:continuo"},
        TokenCase{"UnderscoreStartsNoName", "_a", "'_' id:a"},
        TokenCase{"IntegerLimits", "2147483647 2147483648 0 007 99999999999999999999999",
                  "int:2147483647 bad int:0 int:7 bad"},
        TokenCase{"NumberShapes", "1. 1.5.3 -5 .5 1a", "int:1 '.' float:1.5 '.' int:3 '-' int:5 '.' int:5 int:1 id:a"},
        TokenCase{"FloatsRoundToNearest", "0.5 3.25 0.1 16777217.0",
                  "float:0.5 float:3.25 float:0.100000001 float:16777216"},
        TokenCase{"FloatRange", kFltMaxText + " 1" + std::string(39, '0') + ".0 0." + std::string(60, '0') + "1",
                  "float:3.40282347e+38 bad float:0"},
        TokenCase{"Strings", "\"a&&b\" \"a&b\" \"\"", "'\"' str:a&&b '\"' '\"' str:a '&' str:b '\"' '\"' '\"'"},
        TokenCase{"BackslashQuoteStaysVerbatim", "\"x\\\"y\"", "'\"' str:x\\\"y '\"'"},
        TokenCase{"StringStoppers", "\"a\tb#$%@^{}\\ x\"",
                  "'\"' str:a #9 str:b '#' '$' '%' '@' '^' '{' '}' '\\' str: x '\"'"},
        TokenCase{"StringPunctuation", "\"Hello, World! (1+2) |~'`[]_<>=?\"",
                  "'\"' str:Hello, World! (1+2) |~'`[]_<>=? '\"'"},
        TokenCase{"StringContinuesOnNextLine", "\"ab\r\ncd\"", "'\"' str:ab str:cd '\"'"},
        TokenCase{"UnclosedStringEndsWithInput", "\"abc", "'\"' str:abc"},
        TokenCase{"Comments", "/* a */b /* /* */ c */ d", "id:b id:c '*' '/' id:d"},
        TokenCase{"CommentOverLines", "/* a\r\n b */ c", "id:c"},
        TokenCase{"UnclosedComment", "x /* a\r\nb", "id:x"},
        TokenCase{"BinaryBytes", "\x01\x7f\x80\xff a", "#1 #127 #128 #255 id:a"},
        TokenCase{"NulEndsTheFile", std::string("a\0b c", 5), "id:a"},
        TokenCase{"LineFeedOnlyLines", "a\nb\n", "id:a id:b"},
        TokenCase{"StringContinuesOnNextLfLine", "\"ab\ncd\"", "'\"' str:ab str:cd '\"'"},
        TokenCase{"BlanksAreSkipped", " \t\r\n a", "id:a"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Scanner, LinesAreCounted) {
  ScannerRun run(Files{{"main.q", "a\r\n\r\n b /* x\r\n */ c\r\n\"s\r\nt\""}});
  EXPECT_EQ(run.Scan(true).Tokens,
            "id:a@main.q:1 id:b@main.q:3 id:c@main.q:4 '\"'@main.q:5 str:s@main.q:5 str:t@main.q:6 '\"'@main.q:6");
}

TEST(Scanner, LfAndMixedLinesAreCounted) {
  // One expectation serves both sources: they break lines at the same points and differ only in
  // the bytes that end them.
  const std::string places =
      "id:a@main.q:1 id:b@main.q:3 id:c@main.q:4 '\"'@main.q:5 str:s@main.q:5 str:t@main.q:6 '\"'@main.q:6";
  ScannerRun lf(Files{{"main.q", "a\n\n b /* x\n */ c\n\"s\nt\""}});
  EXPECT_EQ(lf.Scan(true).Tokens, places);
  ScannerRun mixed(Files{{"main.q", "a\n\r\n b /* x\r\n */ c\n\"s\r\nt\""}});
  EXPECT_EQ(mixed.Scan(true).Tokens, places);
}

// The lines with the name, the string's start, its continuation and the two numbers have 1023
// characters, the longest a line may be: for example 1 + 1022 for the name and 500 + 1 + 522 for
// the float. Both numbers are far out of range and therefore bad, yet each must still arrive as a
// single token.
TEST(Scanner, TokensAsLongAsALineArriveWhole) {
  std::string name = "a" + std::string(1022, 'b');
  std::string text(1022, 'c');
  std::string digits(1023, '7');
  std::string wideFloat = std::string(500, '1') + "." + std::string(522, '2');
  ScannerRun run(Files{{"main.q", name + "\r\n\"" + text + "\r\n" + std::string(1023, 'd') + "\r\n\"\r\n" + digits +
                                 "\r\n" + wideFloat + "\r\n"}});
  EXPECT_EQ(run.Scan().Tokens, "id:" + name + " '\"' str:" + text + " str:" + std::string(1023, 'd') +
                                   " '\"' bad bad");
}

// Calls yylex directly: an exception passing through ScannerRun::Scan would leave its capture of
// stdout running.
TEST(Scanner, LineOf1024CharactersStopsTheScanner) {
  ScannerRun run(Files{{"main.q", "a\r\n" + std::string(1 << 20, 'x') + "\r\n"}});
  ResetScanner();
  OpenInput(run.PathOf("main.q"));
  yystart(scNormal);
  // The first line is scanned before the long one is read, so the error belongs to the second
  // call.
  EXPECT_EQ(yylex(), IDENTIFIER);
  try {
    yylex();
    FAIL() << "no exception";
  } catch (const QException& e) {
    EXPECT_EQ(std::string(e.what()), "max linesize exceeded in " + run.PathOf("main.q"));
  }
  // The exception left the scan half done; the reset keeps that state from the tests that follow.
  ResetScanner();
}

// File name and line must survive the end of input, so that a message written afterwards still
// names the last line, here 2. The line end after b does not move the line to 3.
TEST(Scanner, EndOfInputRepeatsAndKeepsPlace) {
  ScannerRun run(Files{{"main.q", "a\r\nb\r\n"}});
  ResetScanner();
  OpenInput(run.PathOf("main.q"));
  yystart(scNormal);
  EXPECT_EQ(yylex(), IDENTIFIER);
  EXPECT_EQ(yylex(), IDENTIFIER);
  EXPECT_EQ(yylex(), 0);
  EXPECT_EQ(yyfilename, run.PathOf("main.q"));
  EXPECT_EQ(yylineno, 2);
  // The reset leaves the INITIAL condition, where every character is dropped.
  EXPECT_EQ(yylex(), 0);
}

// A main file that cannot be opened is reported on the console and not by an exception; the scan
// then ends with the first call.
TEST(Scanner, MissingMainFileEndsAtOnce) {
  ::testing::internal::CaptureStdout();
  ResetScanner();
  OpenInput("/nonexistent/main.q");
  yystart(scNormal);
  EXPECT_EQ(yylex(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Could not open /nonexistent/main.q\n");
}

struct IncludeCase {
  const char* Name;
  std::map<std::string, std::string> Files;
  std::string Tokens;
  std::string Printed;
};

class ScannerIncludes : public ::testing::TestWithParam<IncludeCase> {};

// Tokens are compared with their places, since includes are mostly about which file and line a
// token is attributed to.
TEST_P(ScannerIncludes, Scan) {
  ScannerRun run(GetParam().Files);
  ScanResult result = run.Scan(true);
  EXPECT_EQ(result.Tokens, GetParam().Tokens);
  EXPECT_EQ(result.Printed, GetParam().Printed);
}

std::string NestedFileName(int n) { return n == 1 ? "main.q" : "f" + std::to_string(n) + ".q"; }

// File n (main.q, f2.q, f3.q, ...) holds "inc_f<n+1>" and "t<n>" on two lines.
std::map<std::string, std::string> NestedFiles(int count) {
  std::map<std::string, std::string> files;
  // The last file asks for one more than exist: with 16 files, f16.q names f17, for which there is
  // no f17.q. With 17 files f17.q exists and is refused because of the depth, so the two messages
  // differ in "f17" and "f17.q".
  for (int n = 1; n <= count; ++n)
    files[NestedFileName(n)] = "inc_f" + std::to_string(n + 1) + "\r\nt" + std::to_string(n) + "\r\n";
  return files;
}

std::string NestedTokens(int open) {
  std::string tokens;
  for (int n = 1; n <= open; ++n) tokens += "id:inc_f" + std::to_string(n + 1) + "@" + NestedFileName(n) + ":1 ";
  for (int n = open; n >= 1; --n)
    tokens += "id:t" + std::to_string(n) + "@" + NestedFileName(n) + ":2" + (n > 1 ? " " : "");
  return tokens;
}

std::string SelfIncludeTokens() {
  std::string tokens = "id:inc_main@main.q:1";
  for (int depth = 2; depth <= 16; ++depth) tokens += " id:x@main.q:0 id:inc_main@main.q:1";
  tokens += " id:x@main.q:1";
  return tokens;
}

void PrintTo(const IncludeCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Includes, ScannerIncludes,
    ::testing::Values(
        IncludeCase{"MidLineRestBelongsToIncludedFile",
                    {{"main.q", "a inc_b c\r\nd\r\n"}, {"b.q", "x\r\ny\r\n"}},
                    "id:a@main.q:1 id:inc_b@main.q:1 id:c@b.q:0 id:x@b.q:1 id:y@b.q:2 id:d@main.q:2",
                    ""},
        IncludeCase{"ResumesAfterIncludeLine",
                    {{"main.q", "inc_b\r\n\r\nd\r\n"}, {"b.q", "x"}},
                    "id:inc_b@main.q:1 id:x@b.q:1 id:d@main.q:3",
                    ""},
        IncludeCase{"LfFilesCountTheirLines",
                    {{"main.q", "inc_b\n\nd\n"}, {"b.q", "x\n\ny\n"}},
                    "id:inc_b@main.q:1 id:x@b.q:1 id:y@b.q:3 id:d@main.q:3",
                    ""},
        IncludeCase{"SixteenDeepOpen", NestedFiles(16), NestedTokens(16), "Could not open f17\n"},
        IncludeCase{"SeventeenthRefused", NestedFiles(17), NestedTokens(16), "Could not open f17.q\n"},
        IncludeCase{"EmptyIncludeSkipped",
                    {{"main.q", "a inc_e b\r\nc"}, {"e.q", ""}},
                    "id:a@main.q:1 id:inc_e@main.q:1 id:b@main.q:1 id:c@main.q:2",
                    "Could not open e.q\n"},
        IncludeCase{"DirectoryIncludeSkipped",
                    {{"main.q", "inc_sub b"}, {"sub/x.q", "x"}},
                    "id:inc_sub@main.q:1 id:b@main.q:1",
                    "Could not open sub\n"},
        IncludeCase{"SelfIncludeStopsAtSixteen", {{"main.q", "inc_main x\r\n"}}, SelfIncludeTokens(),
                    "Could not open main.q\n"},
        IncludeCase{"CommentOpenAtEndOfIncludeGoesOn",
                    {{"main.q", "inc_b\r\nstill */ z"}, {"b.q", "y /* open"}},
                    "id:inc_b@main.q:1 id:y@b.q:1 id:z@main.q:2",
                    ""},
        IncludeCase{"BinaryInclude",
                    {{"main.q", "inc_bin\r\nz"}, {"bin.q", std::string("\x01\x02\0\x03", 4)}},
                    "id:inc_bin@main.q:1 #1@bin.q:1 #2@bin.q:1 id:z@main.q:2",
                    ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A hand-made automaton for the engine's own limits: state 2 loops on 'a' and
// each visit stacks two matches of rule 1.
void NoAction() { yyreturn(1); }
constexpr LexAction kNoActions[] = {&NoAction};
// A set is four words of 64 bits, one bit per character. 'a' is 97, so it is bit 33 of the second
// word.
constexpr LexCharSet kLetterA = {{0, 1ull << ('a' - 64), 0, 0}};
constexpr LexTransition kLoop[] = {{kLetterA, 2}};
constexpr int32_t kTwoMatches[] = {1, 1};
// Beyond the highest rule number the engine accepts, 256.
constexpr int32_t kBadRule[] = {300};

// The child's console goes to a file because EXPECT_EXIT matches only stderr. The directory
// belongs to the parent's fixture, so the file can still be read after the child has ended.
class ScannerEngineDeathTest : public ::testing::Test {
 protected:
  std::string Console() const { return dir_.Read("console.txt"); }
  std::string ConsoleFile() const { return (dir_.Path() / "console.txt").string(); }
  TempDir dir_;
};

TEST_F(ScannerEngineDeathTest, MatchStackOverflowIsFatal) {
  // States 2 and 3 are the two entry states of start condition 2 and are alike, so the count does
  // not depend on which one the scan begins in.
  const LexState states[] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 2, 0, 2, 0, 1}, {0, 2, 0, 2, 0, 1}};
  LexAutomaton automaton{states, 4, kTwoMatches, kTwoMatches, kLoop, kNoActions, 1};
  // The entry and 600 steps would stack 601 * 2 = 1202 matches, more than the 1024 that fit.
  EXPECT_EXIT(ScanInChild(automaton, std::string(600, 'a'), ConsoleFile()), ::testing::ExitedWithCode(1), "");
  // Has to be read before the next child starts, which opens the same file for writing and empties
  // it.
  EXPECT_EQ(Console(), "LexLib: match stack overflow\n");
  // 512 visits of two matches each fill the stack exactly.
  EXPECT_EXIT(ScanInChild(automaton, std::string(511, 'a'), ConsoleFile()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ScannerEngineDeathTest, RuleNumberAbove256IsFatal) {
  // The entry states carry the match themselves and have no transitions, so the rule number is met
  // before any character is consumed.
  const LexState states[] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 0}};
  LexAutomaton automaton{states, 4, kBadRule, kBadRule, kLoop, kNoActions, 1};
  EXPECT_EXIT(ScanInChild(automaton, "a", ConsoleFile()), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Console(), "LexLib: too many rules\n");
}

}  // namespace
}  // namespace quarn
