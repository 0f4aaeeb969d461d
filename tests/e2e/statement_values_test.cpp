#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_runner.h"

namespace quarn::e2e {
namespace {

// A program and everything it prints (as in language_test.cpp). A statement
// that left a cell behind on each turn of a million-turn loop would overflow
// the 513-cell stack long before the end, so reaching the last line shows
// that every turn leaves the stack as it found it.
struct StatementCase {
  const char* Name;
  const char* Source;
  const char* Console;
};

class StatementValueTest : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementValueTest, RunsToTheEnd) {
  ProgramRun run = CompileAndRun(GetParam().Source);
  EXPECT_EQ(run.Compile + WithoutEntryOffset(run.Run), GetParam().Console);
}

#define OUTPUT(registers) "Output file written, datasize is " #registers " element(s).\n"
#define TRACE "QUARN DEBUG: executing 0 at * stack 0\n"

INSTANTIATE_TEST_SUITE_P(
    MillionTurns, StatementValueTest,
    ::testing::Values(
        StatementCase{"CallWithUnusedResult",
                      "int calls;\n"
                      "int f(int x) { calls = calls + 1; return x * 2; }\n"
                      "void main() { int i; for (i = 0; i < 1000000; i = i + 1) f(i); do calls; }\n",
                      OUTPUT(1) TRACE "Trap: 1000000\n"},
        StatementCase{"Comparison",
                      "int x;\n"
                      "void main() { int i; for (i = 0; i < 1000000; i = i + 1) x == 1; do \"end\"; }\n",
                      OUTPUT(1) TRACE "Trap: end\n"},
        StatementCase{"ValuesOfEveryKind",
                      "float g;\n"
                      "void main() { int i; string s; s = \"a\";\n"
                      "  for (i = 0; i < 1000000; i = i + 1) { i + 1; g; s; 2.5; -i; i > 3 && i < 9; (float) i; }\n"
                      "  do i; }\n",
                      OUTPUT(1) TRACE "Trap: 1000000\n"},
        StatementCase{"Assignment",
                      "int x;\n"
                      "void main() { int i; for (i = 0; i < 1000000; i = i + 1) x = i; do x; }\n",
                      OUTPUT(1) TRACE "Trap: 999999\n"},
        StatementCase{"UnusedValuesInTheLoopHeader",
                      "int f(int x) { return x; }\n"
                      "void main() { int i; i = 0; for (f(0); i < 1000000; i = i + f(1)) f(2); do i; }\n",
                      OUTPUT(0) TRACE "Trap: 1000000\n"},
        StatementCase{"ReturnInsideTheLoop",
                      "int last(int n) { int i; for (i = 0; i < n; i = i + 1) return i; }\n"
                      "void main() { do last(1000000); }\n",
                      OUTPUT(0) TRACE "Trap: 999999\n"},
        StatementCase{"CallOfAFunctionReturningInALoop",
                      "int count;\n"
                      "int f(int n) { int i; for (i = 0; i < 3; i = i + 1) return n + i; }\n"
                      "void main() { int i; for (i = 0; i < 1000000; i = i + 1) count = count + f(i) - i; do count; }\n",
                      OUTPUT(1) TRACE "Trap: 2000000\n"}));

INSTANTIATE_TEST_SUITE_P(
    Results, StatementValueTest,
    ::testing::Values(
        // The result is the value of the last return that ran; statements
        // after it still run and cannot change it, even by assigning the
        // first parameter, whose cell takes the result at the end.
        StatementCase{"EarlyReturnThenAssignedParameter",
                      "int f(int n) { if (n > 5) return n; n = 0; }\n"
                      "void main() { do f(7); }\n",
                      OUTPUT(0) TRACE "Trap: 7\n"},
        StatementCase{"LaterReturnWins",
                      "int f(int n, int m) { if (n > 5) return n; n = m; return n + 1; }\n"
                      "void main() { do f(7, 40); do f(1, 40); }\n",
                      OUTPUT(0) TRACE "Trap: 41\nTrap: 41\n"},
        StatementCase{"NoReturnRanGivesTheZeroOfTheType",
                      "int i(int n) { if (n > 5) return n; }\n"
                      "float f(int n) { if (n > 5) return 1.5; }\n"
                      "string s(int n) { if (n > 5) return \"six\"; }\n"
                      "bool b(int n) { if (n > 5) return n > 6; }\n"
                      "void main() { do i(1); do f(1); do \"[\" + s(1) + \"]\"; do b(1); do s(6); }\n",
                      OUTPUT(0) TRACE "Trap: 0\nTrap: 0\nTrap: []\nTrap: 0\nTrap: six\n"},
        StatementCase{"ResultWithoutParametersFromALoop",
                      "int count() { int i; int n; for (i = 0; i < 10; i = i + 1) if (i > 6) return i; n = 3; }\n"
                      "void main() { do count() + 1; }\n",
                      OUTPUT(0) TRACE "Trap: 10\n"},
        StatementCase{"RecursionWithEarlyReturn",
                      "int fact(int n) { int r; r = 1; if (n > 1) r = n * fact(n - 1); return r; }\n"
                      "int sum(int n) { if (n < 1) return 0; if (n > 0) return n + sum(n - 1); }\n"
                      "void main() { do fact(10); do sum(40); }\n",
                      OUTPUT(0) TRACE "Trap: 3628800\nTrap: 820\n"},
        StatementCase{"FibonacciWithReturnsInBothBranches",
                      "int fib(int n) { if (n < 2) return n; else return fib(n - 1) + fib(n - 2); }\n"
                      "void main() { do fib(20); }\n",
                      OUTPUT(0) TRACE "Trap: 6765\n"}));

// A function with a result must have a return statement; the error names it.
TEST(MissingReturnTest, IsACompileError) {
  std::string console;
  std::string assembly = AssemblyOf(
      "int f(int a)\n"
      "{\n"
      "  a = 1;\n"
      "}\n"
      "void g() { }\n"
      "string h() { }\n"
      "void main() { f(1); }\n",
      &console);
  EXPECT_EQ(console,
            "error (line 1, file program.q): missing return statement in function \"f\"\n"
            "error (line 6, file program.q): missing return statement in function \"h\"\n");
  EXPECT_EQ(assembly, "");
}

TEST(MissingReturnTest, NamesTheRequiredFileItIsIn) {
  std::string pattern = ::testing::TempDir() + "quarn_required_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string lib = (dir / "lib.q").string();
  std::ofstream(lib, std::ios::binary) << "int x;\r\n\r\nint get()\r\n{\r\n  x = 1;\r\n}\r\n";
  std::string console;
  AssemblyOf("require \"" + lib + "\"\nvoid main() { do get(); }\n", &console);
  EXPECT_EQ(console, "error (line 3, file " + lib + "): missing return statement in function \"get\"\n");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Where a function's only return is its last statement, or returns end both
// branches of a closing if, its result stays on top of the stack: no extra
// cell, no extra instruction. A value nobody uses is dropped at once.
TEST(StatementCodeTest, TailReturnsAndDroppedValues) {
  EXPECT_EQ(AssemblyOf("int max(int a, int b) { if (a > b) return a; else return b; }\n"
                       "void main() { max(1, 2); }\n"),
            "$DATA 0\r\n$SYMBOL max L1\r\n$SYMBOL main L5\r\n"
            "L1:\r\nPUSHBP\r\nMSPBP\r\nPUSHDISP -3\r\nPUSHDISP -2\r\nGT\r\nJZ L3\r\nL2:\r\nPUSHDISP -3\r\nJMP L4\r\n"
            "L3:\r\nPUSHDISP -2\r\nL4:\r\nPOPDISP -3\r\nMBPSP\r\nPOPBP\r\nMTSD 1\r\nSUBSP 1\r\nRET\r\n"
            "L5:\r\nPUSHBP\r\nMSPBP\r\nPUSHI 1\r\nPUSHI 2\r\nCALL L1\r\nSUBSP 1\r\nMBPSP\r\nPOPBP\r\nRET\r\n");
  // An early return stores into a hidden local after the declared ones,
  // which starts as the zero of the result type.
  EXPECT_EQ(AssemblyOf("int f(int n) { int t; if (n > 1) return n; t = n; return t; }\n"),
            "$DATA 0\r\n$SYMBOL f L1\r\n"
            "L1:\r\nPUSHBP\r\nMSPBP\r\nADDSP 1\r\nPUSHI 0\r\nPUSHDISP -2\r\nPUSHI 1\r\nGT\r\nJZ L3\r\nL2:\r\n"
            "PUSHDISP -2\r\nPOPDISP 2\r\nL3:\r\nPUSHDISP -2\r\nPOPDISP 1\r\nPUSHDISP 1\r\nPOPDISP 2\r\n"
            "PUSHDISP 2\r\nPOPDISP -2\r\nMBPSP\r\nPOPBP\r\nRET\r\n");
}

}  // namespace
}  // namespace quarn::e2e
