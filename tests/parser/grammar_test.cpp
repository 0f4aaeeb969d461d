// The grammar as the compiler parses it: groupings, accepted and rejected
// forms, syntax-error reporting and the statement-start loop.
#include <gtest/gtest.h>

#include "parse_fixture.h"

namespace quarn::parser_test {
namespace {

const char* const kGlobals = "int a; int b; int c; int d; int e; int f; int x;\n";

// The tree of the single statement [stmt] inside main.
std::string StatementTree(const std::string& stmt) {
  // The statement goes into main, the last unit, because LastFunctionBody looks only at the end of
  // the program.
  ParseOutcome out = ParseSource(std::string(kGlobals) + "void main() { " + stmt + " }\n");
  EXPECT_EQ(out.Result, 0) << stmt << "\n" << out.Output;
  // A clean parse prints nothing, so a stray message fails the test even when the result is 0.
  EXPECT_EQ(out.Output, "") << stmt;
  return Dump(LastFunctionBody(out.Program));
}

struct Grouping {
  // Source text placed between the braces of main, with its own semicolon.
  const char* Statement;
  // The expected output of Dump without line numbers, compared character by character, so spacing
  // matters as well.
  const char* Tree;
};

class Groupings : public ::testing::TestWithParam<Grouping> {};

TEST_P(Groupings, ParseAsDocumented) { EXPECT_EQ(StatementTree(GetParam().Statement), GetParam().Tree); }

// GoogleTest finds this by argument type, so it has to stay in the namespace of Grouping. It makes
// failure messages show the statement instead of the raw bytes of the struct.
void PrintTo(const Grouping& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.Statement)); }

// Several groupings differ from C. A relation takes only the nearest operand on its left, so a+b>c
// adds a to the result of b>c, and a cast covers the whole expression after it. && and || share
// one level and group to the right. Labels show the order of building: main takes 1, the inner if
// is finished first and takes 2/3/4, and the outer one then gets 5/0/6, where 0 stands for the
// else label it does not need.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Groupings,
    ::testing::Values(
        Grouping{"a+b-c;", "(- (+ :a :b) :c)"},
        Grouping{"a*b%c;", "(% (* :a :b) :c)"},
        Grouping{"a+b*c;", "(+ :a (* :b :c))"},
        Grouping{"a&b+c;", "(& :a (+ :b :c))"},
        Grouping{"a|b&c;", "(| :a (& :b :c))"},
        Grouping{"a/b-c|d;", "(| (- (/ :a :b) :c) :d)"},
        Grouping{"-a*b;", "(* (neg :a) :b)"},
        Grouping{"-a+b;", "(+ (neg :a) :b)"},
        Grouping{"a*-b;", "(* :a (neg :b))"},
        Grouping{"a=b=c;", "(= :a (= :b :c))"},
        Grouping{"a+b=c;", "(+ :a (= :b :c))"},
        Grouping{"(int)a+b;", "(cast 287 (+ :a :b))"},
        Grouping{"(int)a>b;", "(cast 287 (bool (> :a :b)))"},
        Grouping{"a>b+c;", "(bool (> :a (+ :b :c)))"},
        Grouping{"a+b>c;", "(+ :a (bool (> :b :c)))"},
        Grouping{"a*b>c;", "(* :a (bool (> :b :c)))"},
        Grouping{"-a>b;", "(neg (bool (> :a :b)))"},
        Grouping{"a>b>c;", "(bool (> :a (bool (> :b :c))))"},
        Grouping{"a>b&&c>d||e>f;", "(bool (&& (> :a :b) (|| (> :c :d) (> :e :f))))"},
        Grouping{"x=a>b&&c>d;", "(= :x (bool (&& (> :a :b) (> :c :d))))"},
        Grouping{"(a>b)&&c==d;", "(bool (&& (> :a :b) (== :c :d)))"},
        Grouping{"a=<b; ", "(bool (=< :a :b))"},
        Grouping{"a>=b;", "(bool (>= :a :b))"},
        Grouping{"if (a>b) if (c>d) x=1; else x=2;",
                 "(if L5/0/6 (> :a :b) (if L2/3/4 (> :c :d) (= :x 1) (= :x 2)) _)"},
        Grouping{"return (a);", "(return main :a)"},
        Grouping{"return (a)+b;", "(return main (+ :a :b))"},
        Grouping{"return;", "(return main _)"},
        Grouping{"x = (a);", "(= :x :a)"},
        Grouping{"x = ((a>b));", "(= :x (bool (> :a :b)))"},
        Grouping{"if ((a+b)>c) x=1;", "(if L2/0/3 (> (+ :a :b) :c) (= :x 1) _)"}));

// Forms the grammar accepts or rejects, each in its own program.
struct Form {
  const char* Source;
  // Whether the program parses; a rejected one has to end in exactly one syntax error.
  bool Accepted;
};

class Forms : public ::testing::TestWithParam<Form> {};

TEST_P(Forms, AreAcceptedOrRejected) {
  ParseOutcome out = ParseSource(std::string(kGlobals) + GetParam().Source + "\n");
  if (GetParam().Accepted) {
    EXPECT_EQ(out.Result, 0) << out.Output;
    EXPECT_EQ(out.Output, "");
    // Result 0 alone is not enough, since input without any units also returns 0 but never hands
    // on a program.
    EXPECT_TRUE(out.Compiled);
  } else {
    EXPECT_EQ(out.Result, 1);
    // rfind with position 0 tests for a prefix: it can match only at the start of the output.
    EXPECT_EQ(out.Output.rfind("error (line 2, file ", 0), 0u) << out.Output;
    EXPECT_NE(out.Output.find("): syntax error\n"), std::string::npos) << out.Output;
    // The first newline being the last character means exactly one line was printed. On empty
    // output both sides would be npos and agree, so the prefix check above is needed too.
    EXPECT_EQ(out.Output.find('\n'), out.Output.size() - 1) << out.Output;
    EXPECT_FALSE(out.Compiled);
  }
}

// Serves the same purpose as the overload for Grouping: failures name the program.
void PrintTo(const Form& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.Source)); }

// Many cases come in pairs that differ in one detail. A condition has to be boolean at its top:
// a+b>c is a sum by the groupings above and is refused, while (a+b)>c is a relation and passes.
// Declarations have to come before the statements of a body. 2147483648 is one more than the
// largest 32-bit signed integer. break and continue pass outside a loop, so the grammar does not
// tie them to one.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Forms,
    ::testing::Values(
        Form{"void main() { if (a+b>c) x=1; }", false},
        Form{"void main() { if ((a+b)>c) x=1; }", true},
        Form{"void main() { for (;;) x=1; }", false},
        Form{"void main() { for (; true ;) x=1; }", true},
        Form{"void main() { for (x=0; x<10; x=x+1) { a=a+x; } }", true},
        Form{"void main() { if (a>b) }", true},
        Form{"void main() { break; continue; }", true},
        Form{"void main() { x=1; int y; }", false},
        Form{"void main() { int y; int z; }", true},
        Form{"void main() { asm { } }", false},
        Form{"void main() { asm { \"a\" \"b\" } }", true},
        Form{"void main() { x = \"a\tb\"; }", false},
        Form{"void main() { x = \"a&b\"; }", false},
        Form{"void main() { x = \"a&&b\"; }", true},
        Form{"void main() { x = \"\"; }", true},
        Form{"void main() { x = 2147483648; }", false},
        Form{"void main() { a && b; }", false},
        Form{"void main() { true && false || a>b; }", true},
        Form{"void main() { do x; sleep 1; wait 2; signal \"s\"; }", true},
        Form{"void main() { x = (string)1 + (float)2; }", true},
        Form{"void main() { require \"x\"; }", false},
        Form{"void main() { x = 1 }", false},
        Form{"void main() { x = 1;; ; }", true},
        Form{"void main() { x = a ! b; }", false},
        Form{"int y, z;", true},
        Form{"int f(int p, float q, string r) { return p; }", true},
        Form{"void main() { if (true) x = 1; else { x = 2; } }", true},
        Form{"void main() { if (true) else x = 1; }", true},
        Form{"void main() { return (a>b); }", true},
        Form{"int;", false}));

TEST(SyntaxErrors, OnlyTheFirstIsReportedWithItsLine) {
  ParseOutcome out = ParseSource("int x;\nvoid main() {\n  x = 1 2;\n  int z;\n}\n\n)\n");
  EXPECT_EQ(out.Result, 1);
  EXPECT_EQ(out.Output.rfind("error (line 3, file ", 0), 0u) << out.Output;
  EXPECT_EQ(out.Output.find('\n'), out.Output.size() - 1) << out.Output;
}

TEST(SyntaxErrors, ReportTheLineOfTheOffendingToken) {
  // The incomplete statement is on line 2; the token that shows it is on line 4.
  ParseOutcome out = ParseSource("int x;\nvoid main() { x = 1\n\n  x = 2; }\n");
  EXPECT_EQ(out.Result, 1);
  // Fatal, unlike the checks around it: with the wrong line or no report at all, the remaining
  // checks on the message say nothing useful.
  ASSERT_NE(out.Output.find("error (line 4, file "), std::string::npos) << out.Output;
  EXPECT_NE(out.Output.find("): syntax error\n"), std::string::npos);
  EXPECT_EQ(out.Output.find('\n'), out.Output.size() - 1);  // one line only
}

TEST(SyntaxErrors, FirstAndLastLineGiveOneReport) {
  ParseOutcome out = ParseSource("int int;\nint x;\nvoid main() { x = 1; }\nvoid void;\n");
  EXPECT_EQ(out.Result, 1);
  EXPECT_EQ(out.Output.find('\n'), out.Output.size() - 1) << out.Output;
  EXPECT_EQ(out.Output.rfind("error (line 1, file ", 0), 0u) << out.Output;
  EXPECT_FALSE(out.Compiled);
}

TEST(SyntaxErrors, EmptyInputIsAcceptedWithoutCompiling) {
  // Neither text holds a token: the parse succeeds, but with no program to reduce the callback is
  // not run and Compiled stays false.
  for (const char* source : {"   \n\n", "/* only a comment */\n"}) {
    ParseOutcome out = ParseSource(source);
    EXPECT_EQ(out.Result, 0);
    EXPECT_EQ(out.Output, "");
    EXPECT_FALSE(out.Compiled) << "[" << source << "]";
  }
  // A file of zero bytes cannot be opened; the input then ends at once.
  ParseOutcome empty = ParseSource("");
  EXPECT_EQ(empty.Result, 0);
  // The message is part of Output because the fixture starts capturing before it opens the file.
  EXPECT_EQ(empty.Output.rfind("Could not open ", 0), 0u) << empty.Output;
  EXPECT_FALSE(empty.Compiled);
}

// A statement may not start with an operator: the tables would append empty
// statements forever; the parser reports the token instead.
class StatementStart : public ::testing::TestWithParam<const char*> {};

TEST_P(StatementStart, IsASyntaxErrorAtThatToken) {
  ParseOutcome out = ParseSource(std::string("int x;\nvoid main() {\n x = 1;\n ") + GetParam() + " x;\n}\n");
  EXPECT_EQ(out.Result, 1);
  EXPECT_FALSE(out.Compiled);
  EXPECT_EQ(out.Output.rfind("error (line 4, file ", 0), 0u) << out.Output;
  EXPECT_NE(out.Output.find("): syntax error\n"), std::string::npos);
  EXPECT_EQ(out.Output.find('\n'), out.Output.size() - 1) << out.Output;
}

// Minus is left out because it can start a statement as a negation, as in -a+b; among the
// groupings.
INSTANTIATE_TEST_SUITE_P(Grammar, StatementStart,
                         ::testing::Values("+", "*", "/", "%", "&", "|", ".", "=", ">", "<", ">=", "=<", "=="));

// Sharing the name with the parameterized suite is possible because that one is registered with
// its prefix, as Grammar/StatementStart.
TEST(StatementStart, AlsoAsTheFirstStatementAndAsABody) {
  // The four places are the start of a body, the branch of an if, the body of a for and the start
  // of a nested block.
  for (const char* source : {"void main() { * 2; }", "void main() { if (true) * 2; }",
                             "void main() { for (; true ;) | 1; }", "void main() { { == 1; } }"}) {
    ParseOutcome out = ParseSource(source);
    EXPECT_EQ(out.Result, 1) << source;
    EXPECT_NE(out.Output.find("): syntax error\n"), std::string::npos) << source << out.Output;
  }
}

}  // namespace
}  // namespace quarn::parser_test
