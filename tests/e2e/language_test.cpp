/*
 * Runs small Quarn programs through the real compiler and virtual machine and compares the whole
 * console text. Each table entry goes through the same test body, which joins the compiler's lines
 * and the run's lines into one string. Programs that must be rejected sit in the same table, since
 * a failed compile leaves the run part empty. A separate test at the end keeps the entry offset
 * that the table hides.
 */
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace quarn::e2e {
namespace {

// A program (lines ended by "\n"; written with CR LF) and everything it
// prints: the compiler's lines after its banner, then the run's, with the
// entry offset of the trace line shown as "*".
struct ProgramCase {
  // Becomes the last part of the test's name, so it must be unique in the table and, as GoogleTest
  // demands, hold only letters, digits or underscores.
  const char* Name;
  const char* Source;
  // Compared as a whole, so order and the last "\n" count. In UnaryMinus, do -x prints 2147483648
  // in full, but the same value stored in the float f prints as 2147484000, with seven significant
  // digits.
  const char* Console;
};

// The fixture holds no state. The cases share only the macros below, and each gets its own
// temporary directory from the runner, so they can run in any order or alone.
class LanguageTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(LanguageTest, CompilesAndRuns) {
  ProgramRun run = CompileAndRun(GetParam().Source);
  // Joining both parts lets one string cover both outcomes. For a rejected program Run is empty
  // and only the error lines remain; if such a program did compile, the output and trace lines
  // would appear and the comparison would fail.
  EXPECT_EQ(run.Compile + WithoutEntryOffset(run.Run), GetParam().Console);
}

// The # turns the argument into text, so OUTPUT(1) reads "datasize is 1 element(s)." and joins the
// literals next to it at compile time. The number follows the program's globals:
// GlobalsAndFunctions has one and expects 1, while ForLoop has only locals and expects 0.
#define OUTPUT(registers) "Output file written, datasize is " #registers " element(s).\n"
// The offset is hidden because functions placed before main can move its start, so a change in
// their code size would otherwise break unrelated cases. This must stay a literal to join its
// neighbours.
#define TRACE "QUARN DEBUG: executing 0 at * stack 0\n"

INSTANTIATE_TEST_SUITE_P(
    Constructs, LanguageTest,
    ::testing::Values(
        ProgramCase{"GlobalsAndFunctions",
                    "int count;\n"
                    "int add(int a, int b) { return a + b; }\n"
                    "void main() { count = add(1, 2); do count; }\n",
                    OUTPUT(1) TRACE "Trap: 3\n"},
        ProgramCase{"ArgumentsInSourceOrder",
                    "int sub(int a, int b) { return a - b; }\n"
                    "string join(string a, string b, string c) { return a + b + c; }\n"
                    "void main() { do sub(5, 3); do join(\"x\", \"y\", \"z\"); }\n",
                    OUTPUT(0) TRACE "Trap: 2\nTrap: xyz\n"},
        ProgramCase{"ResultWithoutParameters",
                    "int answer() { int t; t = 40; return t + 2; }\n"
                    "string name() { return \"quarn\"; }\n"
                    "void main() { do answer() + 1; do name() + answer(); }\n",
                    OUTPUT(0) TRACE "Trap: 43\nTrap: quarn42\n"},
        ProgramCase{"IntMainEndsNormally", "int main() { do \"in main\"; return 7; }\n",
                    OUTPUT(0) TRACE "Trap: in main\n"},
        ProgramCase{"RecursiveFibonacci",
                    "int fib(int n) { if (n < 2) return n; else return fib(n - 1) + fib(n - 2); }\n"
                    "void main() { do fib(15); }\n",
                    OUTPUT(0) TRACE "Trap: 610\n"},
        ProgramCase{"RecursiveFactorial",
                    "int fact(int n) { if (n =< 1) return 1; else return n * fact(n - 1); }\n"
                    "void main() { do fact(10); }\n",
                    OUTPUT(0) TRACE "Trap: 3628800\n"},
        ProgramCase{"IfElseAndTheDanglingElse",
                    "void show(int x) {\n"
                    "  if (x > 0) { if (x > 10) do \"big\"; else do \"small\"; } else do \"not positive\";\n"
                    "  if (x > 0) if (x > 10) do \"inner big\"; else do \"inner else\";\n"
                    "  if (x == 5) do \"five\";\n"
                    "}\n"
                    "void main() { show(50); show(5); show(-1); }\n",
                    OUTPUT(0) TRACE
                    "Trap: big\nTrap: inner big\nTrap: small\nTrap: inner else\nTrap: five\nTrap: not positive\n"},
        ProgramCase{"ForLoop",
                    "void main() { int i; int sum; sum = 0;\n"
                    "  for (i = 1; i =< 10; i = i + 1) sum = sum + i;\n"
                    "  do sum; do i; }\n",
                    OUTPUT(0) TRACE "Trap: 55\nTrap: 11\n"},
        ProgramCase{"ForBodyRunsBeforeTheTest",
                    "void main() { int i; for (i = 5; i < 3; i = i + 1) do i; do i; for (; false ;) do \"once\"; }\n",
                    OUTPUT(0) TRACE "Trap: 5\nTrap: 6\nTrap: once\n"},
        ProgramCase{"BreakAndContinueDoNothing",
                    "void main() { int i; for (i = 0; i < 3; i = i + 1) { do i; break; continue; } ; ; }\n",
                    OUTPUT(0) TRACE "Trap: 0\nTrap: 1\nTrap: 2\n"},
        ProgramCase{"Strings",
                    "string s;\n"
                    "void main() { s = \"two words\"; do s; do \"n=\" + 5; do \"\" + 2.5; do \"[\" + \"\" + \"]\";\n"
                    "  s = (string) 42; do s + \"!\"; do \"a&&b\"; }\n",
                    OUTPUT(1) TRACE "Trap: two words\nTrap: n=5\nTrap: 2.5\nTrap: []\nTrap: 42!\nTrap: a&&b\n"},
        ProgramCase{"ComparisonsAsValues",
                    "bool b;\n"
                    "void main() { b = 3 > 1; do b; b = 1 > 3; do b; do 2 =< 2; do \"B\" < \"a\";\n"
                    "  b = 3 > 1; if (b == false) do \"no\"; else do \"yes\"; }\n",
                    OUTPUT(1) TRACE "Trap: true\nTrap: false\nTrap: true\nTrap: true\nTrap: yes\n"},
        ProgramCase{"TrueLiteralEqualsAComputedTruth",
                    "bool b;\n"
                    "void main() { b = 3 > 1; if (b == true) do \"yes\"; else do \"no\"; b = true;\n"
                    "  if (b == (2 > 1)) do \"same\"; }\n",
                    OUTPUT(1) TRACE "Trap: yes\nTrap: same\n"},
        ProgramCase{"ArgumentCountMustMatch",
                    "int twice(int a) { return a + a; }\n"
                    "void main() { do twice(1, 2); }\n",
                    "error (line 2, file program.q): wrong number of arguments in call of twice: 2 given, 1 expected\n"},
        ProgramCase{"BothOperandsOfAndOrRun",
                    "int seen;\n"
                    "int mark(int v) { seen = seen + 1; return v; }\n"
                    "void main() { bool b;\n"
                    "  b = (1 > 2) && (mark(1) > 0); b = (2 > 1) || (mark(1) > 0); do seen;\n"
                    "  b = (mark(1) > 0) && false; do seen; do b; }\n",
                    OUTPUT(1) TRACE "Trap: 2\nTrap: 2\nTrap: 0\n"},
        ProgramCase{"UnaryMinus",
                    "void main() { int x; float f; x = 5; do -x; f = 2.5; do -f; do -3 * 2;\n"
                    "  x = -2147483647 - 1; do x; do -x; f = -x; do f; }\n",
                    OUTPUT(0) TRACE
                    "Trap: -5\nTrap: -2.5\nTrap: -6\nTrap: -2147483648\nTrap: 2147483648\nTrap: 2147484000\n"},
        ProgramCase{"DivisionAndConversions",
                    "void main() { int x; float f;\n"
                    "  x = 7 / 2; do x; x = 7; do x / 2;\n"
                    "  x = 2.5; do x; f = 2.5; x = f; do x; f = 3.5; x = f; do x;\n"
                    "  x = (int) 3.5; do x; do (int) 3.5; f = 3; do f; }\n",
                    OUTPUT(0) TRACE "Trap: 3\nTrap: 3.5\nTrap: 2\nTrap: 2\nTrap: 4\nTrap: 3\nTrap: 4\nTrap: 3\n"},
        ProgramCase{"BitwiseOperators",
                    "void main() { int x; x = 12; do x & 10; do x | 3; x = 6 & 3; do x; }\n",
                    OUTPUT(0) TRACE "Trap: 8\nTrap: 15\nTrap: 2\n"},
        ProgramCase{"ReturnDoesNotLeaveTheFunction",
                    "int f() { return 1; do \"still running\"; return 2; }\n"
                    "void g() { return; do \"void goes on\"; }\n"
                    "void main() { do f(); g(); }\n",
                    OUTPUT(0) TRACE "Trap: still running\nTrap: 2\nTrap: void goes on\n"},
        ProgramCase{"InlineAssembly", "void main() { asm { \"PUSHI 42\" \"TRAP\" } }\n", OUTPUT(0) TRACE "Trap: 42\n"},
        ProgramCase{"WaitSignalAndSleep",
                    "void main() { wait \"go\"; signal \"done\"; sleep 0; do \"after\"; sleep 1; do \"never\"; }\n",
                    OUTPUT(0) TRACE "Trap: after\n"},
        ProgramCase{"ExternalValuesGoThroughTheGetHook",
                    "external e;\n"
                    "void main() { e = \"player\"; do \"assigned\"; do e.name; do \"never\"; }\n",
                    OUTPUT(1) TRACE "Trap: assigned\nfatal vm error: stack error: Invalid variant type conversion\n"},
        ProgramCase{"MissingValue", "void main() { int x; x = ; }\n",
                    "error (line 1, file program.q): missing value in assignment\n"},
        ProgramCase{"MissingOperand", "void main() { int x; x = 1 + ; }\n",
                    "error (line 1, file program.q): missing operand of '+'\n"},
        ProgramCase{"MissingArgument", "int f(int a, int b) { return a; }\nvoid main() { do f(1, ); }\n",
                    "error (line 2, file program.q): missing argument in call of f\n"},
        ProgramCase{"MissingReturnValue", "int f() { return; }\n",
                    "error (line 1, file program.q): missing return value\n"},
        ProgramCase{"MissingTrapOperand", "void main() { do ; }\n",
                    "error (line 1, file program.q): missing operand of do\n"},
        ProgramCase{"NegatedString", "void main() { string s; s = -\"a\"; }\n",
                    "error (line 1, file program.q): can not negate a value of type 'string'\n"},
        ProgramCase{"AssignmentToMember", "external e;\nvoid main() { e.a = 1; }\n",
                    "error (line 2, file program.q): can not assign to member \"a\" of \"e\"\n"},
        ProgramCase{"UndeclaredMemberOwner", "void main() { do nothing.a; }\n",
                    "error (line 1, file program.q): undeclared identifier \"nothing\"\n"},
        ProgramCase{"TypeErrors", "bool b;\nvoid main() { b = 1;\n if (1 == \"a\") do 1; }\n",
                    "error (line 2, file program.q): no appropriate conversion from 'int' to 'bool'\n"
                    "error (line 3, file program.q): no appropriate conversion from 'int' to 'string'\n"}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.Name); });

// The program of the overview, with its exact trace line: main is the only
// code, so it starts at offset 0.
TEST(OverviewProgram, CosineThroughTheHost) {
  // cos is declared without a body, so the program has to get its result from outside its own
  // code. Declaring it adds no code before main, which the exact offset below depends on.
  ProgramRun run = CompileAndRun("float cos(float x);\nfloat r;\nvoid main() { r = cos(0.5); do r; }\n");
  // The one element is r; the cos declaration takes none.
  EXPECT_EQ(run.Compile, "Output file written, datasize is 1 element(s).\n");
  // Run is compared without WithoutEntryOffset, so a wrong entry offset shows up here. The cosine
  // of 0.5 is about 0.87758256, which seven significant digits round to 0.8775826.
  EXPECT_EQ(run.Run, "QUARN DEBUG: executing 0 at 0 stack 0\nTrap: 0.8775826\n");
}

}  // namespace
}  // namespace quarn::e2e
