#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_runner.h"
#include "support/temp_dir.h"

namespace quarn::e2e {
namespace {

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
  testing::TempDir dir("quarn-required");
  const std::string lib = dir.Write("lib.q", "int x;\r\n\r\nint get()\r\n{\r\n  x = 1;\r\n}\r\n");
  std::string console;
  AssemblyOf("require \"" + lib + "\"\nvoid main() { do get(); }\n", &console);
  EXPECT_EQ(console, "error (line 3, file " + lib + "): missing return statement in function \"get\"\n");
}

// Blocks nested in the last statement of blocks, each starting with a
// statement of its own; the only return is the first statement at level
// [returnLevel] (none when it is -1). The search for returns keeps every
// level's first statement while it looks deeper.
std::string NestedBody(int levels, int returnLevel) {
  std::string body;
  for (int level = 0; level < levels; ++level) body += level == returnLevel ? "{ return n; " : "{ n = 1; ";
  body += "n = 2;";
  for (int level = 0; level < levels; ++level) body += " }";
  return "int f(int n) " + body + "\nvoid main() { f(1); }\n";
}

TEST(MissingReturnTest, FindsAReturnAtAnyDepth) {
  struct Case {
    int ReturnLevel;
    bool Missing;
  };
  for (const Case& c : {Case{0, false}, Case{31, false}, Case{32, false}, Case{33, false}, Case{59, false},
                        Case{-1, true}}) {
    SCOPED_TRACE(c.ReturnLevel);
    std::string console;
    AssemblyOf(NestedBody(60, c.ReturnLevel), &console);
    EXPECT_EQ(console, c.Missing ? "error (line 1, file program.q): missing return statement in function \"f\"\n"
                                 : "Output file written, datasize is 0 element(s).\n");
  }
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
