// Deep input: the parser stack limit, and trees far deeper than any stack.
#include <gtest/gtest.h>

#include <sstream>

#include "LexLib/lexlib.h"
#include "compiler/actions.h"
#include "compiler/compilation.h"
#include "compiler/parser.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"
#include "parse_fixture.h"
#include "support/test_compilation.h"

namespace quarn::parser_test {
namespace {

// [count] copies of [piece], [perLine] to a source line (lines are limited).
std::string Lines(const std::string& piece, int count, int perLine) {
  std::string text;
  // perLine has to be positive. When count is a multiple of it, the last full line is followed by
  // a blank one: Lines("x=1;", 4, 2) gives two lines of two statements and then an empty line.
  for (int i = 0; i < count; ++i) {
    text += piece;
    if ((i + 1) % perLine == 0) text += '\n';
  }
  return text + '\n';
}

TEST(ParserLimits, NestingBeyondTheStackReportsOverflowOnce) {
  // Each open parenthesis stays on the parser stack until it is closed. 1100 of them overflow and
  // the 900 of the next test do not, so the two tests bracket the limit; changing the stack size
  // means choosing new counts.
  ParseOutcome out = ParseSource("int x;\nvoid main() { x =\n" + Lines("(", 1100, 100) + "1" + Lines(")", 1100, 100) +
                                 "; }\n");
  EXPECT_EQ(out.Result, 1);
  EXPECT_FALSE(out.Compiled);
  EXPECT_EQ(out.Output.rfind("error (line ", 0), 0u) << out.Output;
  EXPECT_NE(out.Output.find("): yyparse stack overflow\n"), std::string::npos) << out.Output;
  EXPECT_EQ(out.Output.find('\n'), out.Output.size() - 1) << out.Output;
}

TEST(ParserLimits, NestingWithinTheStackIsParsed) {
  ParseOutcome out = ParseSource("int x;\nvoid main() { x =\n" + Lines("(", 900, 100) + "1" + Lines(")", 900, 100) +
                                 "; }\n");
  EXPECT_EQ(out.Result, 0) << out.Output;
  // Parentheses leave no node behind, and the declaration of x shows only as "_".
  EXPECT_EQ(Dump(out.Program), "(seq _ (func main L1 (= :x 1)))");
}

TEST(ParserLimits, AMillionStatementsMakeAFlatParseAndADeepChain) {
  const int statements = 1'000'000;
  ParseOutcome out = ParseSource("int x;\nvoid main() {\n" + Lines("x=1;", statements, 200) + "}\n");
  // Fatal, because the walk below needs a tree; the output is cut to 200 characters to keep a
  // failure readable.
  ASSERT_EQ(out.Result, 0) << out.Output.substr(0, 200);
  int depth = 0;
  Expr* node = LastFunctionBody(out.Program);
  while (auto* seq = As<Expr_Seq>(node)) {
    // Second is the latest statement and First the chain before it. The assertion is fatal so that
    // a malformed chain stops at once instead of failing up to a million times.
    ASSERT_TRUE(Is<Expr_Assign>(seq->Second));
    node = seq->First;
    ++depth;
  }
  EXPECT_TRUE(Is<Expr_Assign>(node));
  // Joining n statements takes n - 1 sequence nodes: three statements make two.
  EXPECT_EQ(depth, statements - 1);
}

TEST(ParserLimits, ALongSumIsALeftDeepChain) {
  const int terms = 200'000;
  ParseOutcome out = ParseSource("int a;\nvoid main() { a = a\n" + Lines("+a", terms, 250) + "; }\n");
  ASSERT_EQ(out.Result, 0) << out.Output.substr(0, 200);
  auto* assign = As<Expr_Assign>(LastFunctionBody(out.Program));
  // As gives a null pointer for another kind of node, and Value is read next.
  ASSERT_NE(assign, nullptr);
  int depth = 0;
  Expr* node = assign->Value;
  while (auto* op = As<Expr_Op>(node)) {
    node = op->Left;
    ++depth;
  }
  // Each "+a" wraps the sum so far as its left operand, so the walk meets one node per term and
  // ends at the first a.
  EXPECT_EQ(depth, terms);
  EXPECT_TRUE(Is<Expr_Id>(node));
}

// The same deep programs through the whole compiler: checking, folding and
// generating a chain a million deep must not exhaust the native stack.
TEST(ParserLimits, DeepProgramsCompile) {
  // Outlives both rounds, so the file exists while it is being parsed; the second round overwrites
  // deep.q.
  SourceDir dir;
  const std::string sources[] = {
      "int x;\nvoid main() {\n" + Lines("x=1;", 1'000'000, 200) + "}\n",
      "int a;\nvoid main() { a = a\n" + Lines("+a", 200'000, 250) + "; }\n",
  };
  for (const std::string& source : sources) {
    std::string path = dir.Write("deep.q", source);
    std::ostringstream asm_text;
    ::testing::internal::CaptureStdout();
    // No OnProgram callback is set here, unlike in ParseFile, so the finished tree goes on to
    // checking and code generation.
    testing::TestCompilation compilation;
    ResetScanner();
    AsmOut().SetSink(&asm_text);
    OpenInput(path);
    yylineno = 1;
    yystart(scNormal);
    int result = yyparse();
    // The sink points at asm_text, which ends with this round, so it has to be detached first.
    AsmOut().SetSink(nullptr);
    ResetScanner();
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ErrorFlag()) << console.substr(0, 200);
    EXPECT_NE(console.find("Output file written, datasize is 1 element(s)."), std::string::npos) << console.substr(0, 200);
    // Each program declares one global int, hence one data element both here and in the console
    // message.
    EXPECT_EQ(asm_text.str().rfind("$DATA 1\r\n", 0), 0u);
  }
}

}  // namespace
}  // namespace quarn::parser_test
