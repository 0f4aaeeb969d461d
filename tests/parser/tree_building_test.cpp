// The trees, symbols, labels, line stamps and messages that the production
// actions build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "parse_fixture.h"

namespace quarn::parser_test {
namespace {

// Checks what a parse leaves behind: the program tree in its dumped text form, the symbol entries,
// the label counter, the line stamps and the messages on the console. Tables pair a source with
// the expected text, and single tests look closer at one rule. Each test parses first and compares
// afterwards; the symbols and the label counter are read through calls that take no parse outcome,
// so they have to follow the parse they are about. In the dumps _ marks an empty place, :x a
// global, f:x a member of function f, and Ln the label taken by a function or statement.
struct TreeCase {
  const char* Source;
  const char* Tree;  // the whole program
};

class Trees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(Trees, AreBuiltAsTheActionsSay) {
  ParseOutcome out = ParseSource(GetParam().Source);
  // A parse that fails ends the test here and shows its messages, so no tree is compared for it.
  ASSERT_EQ(out.Result, 0) << out.Output;
  // A result of 0 is not enough to prove a source faultless: a redeclared identifier, for one, is
  // reported while the parse still returns 0. The output has to be empty as well.
  EXPECT_EQ(out.Output, "");
  ASSERT_TRUE(out.Compiled);
  EXPECT_EQ(Dump(out.Program), GetParam().Tree);
}

// GoogleTest finds this overload by the argument's type when it prints a parameter. The text is
// turned into a std::string first because a plain char pointer would be printed with its address,
// which can change from run to run.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.Source)); }

// Several cases differ only in what counts as empty. A body of {} gives (seq _ _), while a lone
// semicolon, break or local declaration gives just _, and BodilessFunctionsBecomeExternal depends
// on that difference. Sequences lean to the left, so four statements nest as (seq (seq (seq a b)
// c) d), and call arguments are joined the same way. A local or parameter hides a global of the
// same name only inside its own function: x is f:x in f but :x in g.
INSTANTIATE_TEST_SUITE_P(
    TreeBuilding, Trees,
    ::testing::Values(
        TreeCase{"int x; void main() { x = 1 + 2 * 3; }", "(seq _ (func main L1 (= :x (+ 1 (* 2 3)))))"},
        TreeCase{"void main() { break; }", "(func main L1 _)"},
        TreeCase{"void main() { break; continue; }", "(func main L1 (seq _ _))"},
        TreeCase{"int x; void main() { for (; true ;) x = 1; }",
                 "(seq _ (func main L1 (for L2 _ true _ (= :x 1))))"},
        TreeCase{"int x; void main() { for (x = 0; x < 3; x = x + 1) ; }",
                 "(seq _ (func main L1 (for L2 (= :x 0) (< :x 3) (= :x (+ :x 1)) _)))"},
        TreeCase{"int a; int b; void main() { if (a>b) }", "(seq (seq _ _) (func main L1 (if L2/0/3 (> :a :b) _ _)))"},
        TreeCase{"void main() { int y; int z; }", "(func main L1 _)"},
        TreeCase{"void main() { asm { \"a\" \"b\" } }", "(func main L1 (seq (asm a) (asm b)))"},
        TreeCase{"void main() { asm { \"PUSHI 1\" } }", "(func main L1 (asm PUSHI 1))"},
        TreeCase{"void main() { {} }", "(func main L1 (seq _ _))"},
        TreeCase{"void main() { }", "(func main L1 (seq _ _))"},
        TreeCase{"void main() { { ; } }", "(func main L1 _)"},
        TreeCase{"void main() { ; }", "(func main L1 _)"},
        TreeCase{"int x; void main() { x = ; }", "(seq _ (func main L1 (= :x _)))"},
        TreeCase{"int f(int n) { return f(n - 1); }", "(func f L1 (return f (call f (- f:n 1))))"},
        TreeCase{"int g(int a, int b, int c); void main() { g(1, 2, 3); g(); g(4); }",
                 "(seq (func g L1 _) (func main L2 (seq (seq (call g (seq (seq 1 2) 3)) (call g _)) (call g 4))))"},
        TreeCase{"void f() { external obj; obj.a.b = obj.c; }", "(func f L1 (= (ext f:obj a.b) (ext f:obj c)))"},
        TreeCase{"int x; void f() { int x; x = 1; } void g() { x = 2; }",
                 "(seq (seq _ (func f L1 (= f:x 1))) (func g L2 (= :x 2)))"},
        TreeCase{"int p; void f(int p) { p = 1; }", "(seq _ (func f L1 (= f:p 1)))"},
        TreeCase{"string s; void main() { s = \"hi there\"; s = \"\"; }",
                 "(seq _ (func main L1 (seq (= :s \"hi there\") (= :s \"\"))))"},
        TreeCase{"string s; void main() { s = \"a\\\"b&&c\"; }", "(seq _ (func main L1 (= :s \"a\\\"b&&c\")))"},
        TreeCase{"float r; void main() { r = 1.5 - -2; }", "(seq _ (func main L1 (= :r (- 1.5 (neg 2)))))"},
        TreeCase{"int x; void main() { do x; sleep 1; wait 2; signal 3; }",
                 "(seq _ (func main L1 (seq (seq (seq (do :x) (sleep 1)) (wait 2)) (signal 3))))"},
        TreeCase{"bool t; void main() { t = true; t = false || 1 == 2; }",
                 "(seq _ (func main L1 (seq (= :t (bool true)) (= :t (bool (|| false (== 1 2)))))))"},
        TreeCase{"int x; void main() { x = (float)(string)x; }",
                 "(seq _ (func main L1 (= :x (cast 288 (cast 289 :x)))))"},
        TreeCase{"int x; void main() { return; } int y; void g() { }",
                 "(seq (seq (seq _ (func main L1 (return main _))) _) (func g L2 (seq _ _)))"},
        TreeCase{"int x; void main() { x = x\n"
                 "=< 1; }",
                 "(seq _ (func main L1 (= :x (bool (=< :x 1)))))"}));

// The function takes its label before its body is reduced, so main has L1. Inner statements are
// reduced before outer ones: the inner if with an else takes 2, 3 and 4, then the outer if without
// one takes 5 and 6 and shows 0 for the missing label. The for takes 7 and h takes 8.
TEST(TreeBuilding, LabelsAreTakenInReductionOrder) {
  ParseOutcome out = ParseSource(
      "int x;\n"
      "void main() {\n"
      "  if (x>1) { if (x>2) x=1; else x=2; }\n"
      "  for (;x>3;) x=3;\n"
      "}\n"
      "void h() { }\n");
  ASSERT_EQ(out.Result, 0) << out.Output;
  EXPECT_EQ(Dump(out.Program),
            "(seq (seq _ (func main L1 (seq (if L5/0/6 (> :x 1) (if L2/3/4 (> :x 2) (= :x 1) (= :x 2)) _)"
            " (for L7 _ (> :x 3) _ (= :x 3))))) (func h L8 (seq _ _)))");
  // Eight labels were taken, 1 to 8, so the counter stands at the next free one.
  EXPECT_EQ(CurrentCompilation().LabelCounter, 9);
}

// The numbers at the ends of the source strings are the line numbers that the dump shows after
// each @. Leaves keep the line they were read on: in the assignment split over two lines, x has 5
// and the constant 2 has 6, and the assignment itself gets 6, where it ends.
TEST(TreeBuilding, LinesAreStampedAtTheReduction) {
  ParseOutcome out = ParseSource(
      "int a; int b; int x;\n"  // 1
      "void main() {\n"         // 2
      "  if (a > b)\n"          // 3
      "    x = 1;\n"            // 4
      "  x =\n"                 // 5
      "    2;\n"                // 6
      "  { x = 3; }\n"          // 7
      "  do \"t\"\n"            // 8
      "  ;\n"                   // 9
      "}\n");
  ASSERT_EQ(out.Result, 0) << out.Output;
  // The if waits for a possible else, so it is stamped with the next line;
  // statements are restamped at their end; sequences carry no line.
  EXPECT_EQ(Dump(LastFunctionBody(out.Program), true),
            "(seq@0 (seq@0 (seq@0 (if@5 L2/0/3 (>@3 :a@3 :b@3) (=@4 :x@4 1@4) _) (=@6 :x@5 2@6)) (=@7 :x@7 3@7))"
            " (do@9 \"t\"@8))");
}

// Entries are compared in the order of declaration. A global is stored with an empty owner before
// the colon, a function under its bare name, and a parameter or local under its function's name.
// Slots count up within one kind and owner: y follows x with slot 1, while the parameter s and the
// local t of f both have slot 0.
TEST(TreeBuilding, DeclarationsEnterSymbols) {
  ParseOutcome out = ParseSource("int x, y;\nexternal e(int a);\nfloat f(string s) { bool t; return 1.0; }\n");
  ASSERT_EQ(out.Result, 0) << out.Output;
  struct Expected {
    const char* Name;
    int32_t Type, Number, Slot, Kind;
  } expected[] = {
      {":x", tcInt, -1, 0, ekGlobal},   {":y", tcInt, -1, 1, ekGlobal},   {"e", tcExternal, -1, 0, ekFunction},
      {"e:a", tcInt, -1, 0, ekParam},   {"f", tcFloat, 2, 0, ekFunction}, {"f:s", tcString, -1, 0, ekParam},
      {"f:t", tcBool, -1, 0, ekLocal},
  };
  // The sizes have to agree before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(Symbols().Entries().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Env_Entry& e = Symbols().Entries()[i];
    EXPECT_EQ(e.Name, expected[i].Name);
    EXPECT_EQ(e.TypeCode, expected[i].Type) << e.Name;
    EXPECT_EQ(e.Number, expected[i].Number) << e.Name;
    EXPECT_EQ(e.Slot, expected[i].Slot) << e.Name;
    EXPECT_EQ(e.Kind, expected[i].Kind) << e.Name;
  }
  EXPECT_EQ(Symbols().GlobalCount(), 2);
}

// What decides is whether the body left a tree, not whether braces were written. A body holding
// only a semicolon, a declaration or a break leaves none, so f is marked -1 just like a prototype.
// The empty pair of braces leaves a sequence node and the return leaves a return node, so those
// two keep label 1.
TEST(TreeBuilding, BodilessFunctionsBecomeExternal) {
  struct Case {
    const char* Source;
    int32_t Number;  // of f
  } cases[] = {
      {"void f();", -1},          {"void f() { ; }", -1},       {"void f() { int a; }", -1},
      {"void f() { break; }", -1}, {"void f() { }", 1},          {"void f() { return; }", 1},
  };
  for (const Case& c : cases) {
    ParseOutcome out = ParseSource(c.Source);
    ASSERT_EQ(out.Result, 0) << c.Source << out.Output;
    // Every source declares f, so the entry has to be looked up before the next round parses
    // another one.
    ASSERT_NE(FindEntry("f"), nullptr);
    EXPECT_EQ(FindEntry("f")->Number, c.Number) << c.Source;
  }
}

// Sources that report through SemanticError: the message lines, and whether
// the parse goes on to the end of the input.
struct MessageCase {
  const char* Source;
  const char* Messages;  // each line without its "error (line N, file F): " prefix, but with N
  // True where the fault is reported but the parse still reaches the end. It also fixes the
  // expected result: 0 when true, 1 when false.
  bool Compiled;
};

class Messages : public ::testing::TestWithParam<MessageCase> {};

// "error (line 3, file /tmp/x/test.q): text" becomes "3: text".
std::string Shorten(const std::string& output) {
  std::string out;
  size_t at = 0;
  while (at < output.size()) {
    // When the last line has no line end, find gives npos, and the substr below then takes all the
    // remaining text.
    size_t end = output.find('\n', at);
    std::string line = output.substr(at, end - at);
    const std::string head = "error (line ";
    // A line without this head is kept whole, so unexpected console output still shows up in the
    // comparison.
    if (line.rfind(head, 0) == 0) {
      size_t comma = line.find(',');
      size_t close = line.find("): ");
      // The head is 12 characters long, so for the sample above the number is what stands between
      // position 12 and the first comma, here 3. Adding 3 to the position of the closing mark
      // skips the parenthesis, the colon and the blank.
      line = line.substr(head.size(), comma - head.size()) + ": " + line.substr(close + 3);
    }
    out += line + "\n";
    // At npos the position moves to the end of the text, because npos + 1 would wrap round to 0
    // and start the loop again.
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return out;
}

// The file name is dropped from each message before the comparison, so the table needs to know
// only line numbers and texts.
TEST_P(Messages, AreReported) {
  ParseOutcome out = ParseSource(GetParam().Source);
  EXPECT_EQ(Shorten(out.Output), GetParam().Messages);
  EXPECT_EQ(out.Compiled, GetParam().Compiled);
  EXPECT_EQ(out.Result, GetParam().Compiled ? 0 : 1);
}

void PrintTo(const MessageCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.Source)); }

INSTANTIATE_TEST_SUITE_P(
    TreeBuilding, Messages,
    ::testing::Values(
        MessageCase{"void main() {\n g();\n}\nint g() { return 1; }\n", "2: undefined function g\n", false},
        MessageCase{"int x;\nvoid main() { x = 1;\n y = 2; }\n", "3: undeclared identifier \"y\"\n", false},
        // An empty name, as before '=' in x<=1 (x < (= 1)), is never declared.
        MessageCase{"int x;\nvoid main() { x <= 1; }\n", "2: undeclared identifier \"\"\n", false},
        MessageCase{"int x;\nvoid main() { x = main; }\n", "2: undeclared identifier \"main\"\n", false},
        MessageCase{"int g();\nint g() { return 1; }\n", "2: identifier redeclared\n", true},
        MessageCase{"int g(int a);\nint g(int a) { return a; }\n", "2: identifier redeclared\n2: identifier redeclared\n",
                    true},
        MessageCase{"void f(int a) {\n int a;\n}\n", "2: identifier redeclared\n", true},
        MessageCase{"int x; int y;\nfloat x;\n", "2: identifier redeclared\n", true},
        MessageCase{"require \"/nonexistent/missing.q\"\nint x;\n",
                    "1: could not open include file /nonexistent/missing.q\n", true},
        // A function defined inside a block is an error; the enclosing
        // function stays current, so its later names are still its own.
        MessageCase{"void f() {\n int x;\n int g() { }\n int y;\n x = 1; y = 2;\n}\n",
                    "3: function definition inside a block\n", true}));

// The second g has a body, and on its own it would be given a label as its number. Since the name
// is already taken, the entry made by the prototype stays as it was, with -1.
TEST(TreeBuilding, PrototypeKeepsItsNumberAfterARedefinition) {
  ParseOutcome out = ParseSource("int g();\nint g() { return 1; }\n");
  ASSERT_NE(FindEntry("g"), nullptr);
  EXPECT_EQ(FindEntry("g")->Number, -1);
}

// The assignment to p inside g must not show up in the tree of f, and the y declared after g must
// still become a local of f rather than a global. The nested function itself is entered all the
// same, with its parameter and with label 2, the next one after that of f.
TEST(TreeBuilding, NestedFunctionKeepsTheEnclosingLocals) {
  ParseOutcome out = ParseSource("void f() {\n int x;\n int g(int p) { p = 1; }\n int y;\n x = 1; y = 2;\n}\n");
  EXPECT_EQ(Dump(out.Program), "(func f L1 (seq (= f:x 1) (= f:y 2)))");
  ASSERT_NE(FindEntry("f:y"), nullptr);
  EXPECT_EQ(FindEntry("f:y")->Kind, ekLocal);
  EXPECT_EQ(FindEntry(":y"), nullptr);
  ASSERT_NE(FindEntry("g:p"), nullptr);
  EXPECT_EQ(FindEntry("g")->Number, 2);
}

// Each identifier is held in at most 255 characters; the names joined from
// them (f:x for a member of f, a.b for a member read) keep all of theirs.
struct LongNameCase {
  std::string Name;
  std::string Source;
  std::string Tree;      // the whole program; empty when the parse ends early
  std::string Messages;  // shortened as by Shorten
};

class LongNames : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongNames, KeepEachIdentifierToItsLimit) {
  ParseOutcome out = ParseSource(GetParam().Source);
  EXPECT_EQ(Shorten(out.Output), GetParam().Messages);
  // The tree is dumped only when the parse reached its end; otherwise an empty text is compared,
  // which is what such cases give as their tree.
  EXPECT_EQ(out.Compiled ? Dump(out.Program) : "", GetParam().Tree);
}

// Being exactly at the limit, this name is not cut itself, so whatever is joined to it makes a
// name longer than 255 characters.
const std::string kFunction(255, 'F');  // a function name at the limit

// Names of 300 characters are expected back with 255, in declarations, uses and messages alike.
// Where two names differ only after the cut, as with 256 times a followed by b or c, they become
// one and the second is a redeclaration. In the first case a global and a function share the cut
// name without a clash, because the global is stored with a colon in front. Each part of a dotted
// name is cut for itself, so the joined member read can hold 255 + 1 + 255 characters.
std::vector<LongNameCase> LongNameCases() {
  const std::string& f = kFunction;
  const std::string cut(255, 'n');
  return {
      {"IdentifierIsCut", "int " + std::string(300, 'n') + ";\nvoid " + std::string(300, 'n') + "();\nvoid main() { " +
                              std::string(300, 'n') + " = 1; }\n",
       "(seq (seq _ (func " + cut + " L1 _)) (func main L2 (= :" + cut + " 1)))", ""},
      {"IdentifiersDifferingPastTheLimitAreOne",
       "int " + std::string(256, 'a') + "b;\nint " + std::string(256, 'a') + "c;\n", "(seq _ _)",
       "2: identifier redeclared\n"},
      {"CalledNameIsCut", "void main() { " + std::string(300, 'q') + "(); }\n", "",
       "1: undefined function " + std::string(255, 'q') + "\n"},
      {"ReferencedNameIsCut", "void main() { int x; x = " + std::string(300, 'z') + "; }\n", "",
       "1: undeclared identifier \"" + std::string(255, 'z') + "\"\n"},
      {"GlobalInLongFunction", "int x;\nint " + f + "() { x = 1; return x; }\n",
       "(seq _ (func " + f + " L1 (seq (= :x 1) (return " + f + " :x))))", ""},
      {"UndeclaredInLongFunction", "int x;\nint " + f + "() { x = y; }\n", "", "2: undeclared identifier \"y\"\n"},
      {"MembersOfLongFunction", "void " + f + "(int a) { int b; a = 1; b = a; }\n",
       "(func " + f + " L1 (seq (= " + f + ":a 1) (= " + f + ":b " + f + ":a)))", ""},
      {"LongLocalOfLongFunction", "void " + f + "() { int " + std::string(300, 'l') + "; " + std::string(300, 'l') +
                                      " = 1; }\n",
       "(func " + f + " L1 (= " + f + ":" + std::string(255, 'l') + " 1))", ""},
      {"MemberReadInLongFunction", "void " + f + "() { external e; do e.a.b; }\n",
       "(func " + f + " L1 (do (ext " + f + ":e a.b)))", ""},
      {"LongMemberParts", "void g() { external e; do e." + std::string(300, 'm') + "." + std::string(300, 'k') + "; }\n",
       "(func g L1 (do (ext g:e " + std::string(255, 'm') + "." + std::string(255, 'k') + ")))", ""},
      {"LongOwnerPart", "void g() { external " + std::string(300, 'o') + "; do " + std::string(300, 'o') + ".a.b; }\n",
       "(func g L1 (do (ext g:" + std::string(255, 'o') + " a.b)))", ""},
  };
}

// Only the name is printed, since the sources and trees run to hundreds of characters.
void PrintTo(const LongNameCase& c, std::ostream* out) { *out << c.Name; }

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(TreeBuilding, LongNames, ::testing::ValuesIn(LongNameCases()),
                         [](const ::testing::TestParamInfo<LongNameCase>& info) { return info.param.Name; });

// The joined names are the symbols' own: two members of a long function
// are two entries, found by their whole names.
TEST(TreeBuilding, MembersOfALongFunctionAreEntriesOfTheirOwn) {
  ParseOutcome out = ParseSource("void " + kFunction + "(int a, int b) { int c; }\n");
  ASSERT_EQ(out.Output, "");
  for (const char* member : {"a", "b", "c"}) {
    Env_Entry* entry = FindEntry(kFunction + ":" + member);
    ASSERT_NE(entry, nullptr) << member;
    // 255 characters of the function name, the colon and one letter.
    EXPECT_EQ(entry->Name.size(), 257u);
  }
  EXPECT_EQ(FunctionMembers(kFunction).size(), 3u);
}

// The units of the required file take effect where the require stands: main can use y and twice,
// and twice gets L1 before main gets L2. The inner file is written first because the text of the
// outer one contains its path.
TEST(TreeBuilding, RequiredFilesAddTheirUnits) {
  SourceDir dir;
  std::string inner = dir.Write("inner.q", "int y;\nint twice(int v) { return v + v; }\n");
  std::string outer = dir.Write("outer.q", "int x;\nrequire \"" + inner + "\"\nvoid main() { x = twice(y); }\n");
  ParseOutcome out = ParseFile(outer);
  ASSERT_EQ(out.Result, 0) << out.Output;
  EXPECT_EQ(out.Output, "");
  EXPECT_EQ(Dump(out.Program),
            "(seq (seq _ _) (seq (seq _ (func twice L1 (return twice (+ twice:v twice:v)))) (func main L2 (= :x (call twice :y)))))");
}

}  // namespace
}  // namespace quarn::parser_test
