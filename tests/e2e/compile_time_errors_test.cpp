// Faults the compiler can see are reported by the compiler, where they are,
// rather than left to the assembler or the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_runner.h"
#include "support/temp_dir.h"

namespace quarn::e2e {
namespace {

#define OUTPUT(registers) "Output file written, datasize is " #registers " element(s).\n"
#define TRACE "QUARN DEBUG: executing 0 at * stack 0\n"

// A remainder of constants is written as its value, as it always was.
TEST(RemainderPrograms, FoldedRemainderIsTheConstant) {
  EXPECT_EQ(AssemblyOf("int x;\nvoid main() { x = 7 % 3; x = (1 - 8) % 2; }\n"),
            AssemblyOf("int x;\nvoid main() { x = 1; x = -1; }\n"));
}

// A function name at the 255-character limit compiles exactly as a short
// one: its members, the globals it reads and the members it reads are its
// own. {F} stands for the function's name.
struct LongNameCase {
  const char* Name;
  const char* Source;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class LongFunctionNames : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongFunctionNames, CompileAsShortOnes) {
  const std::string name(255, 'F');
  std::string longConsole;
  std::string shortConsole;
  const std::string longAssembly = AssemblyOf(Replaced(GetParam().Source, "{F}", name), &longConsole);
  const std::string shortAssembly = AssemblyOf(Replaced(GetParam().Source, "{F}", "f"), &shortConsole);
  EXPECT_EQ(shortConsole.find("error"), std::string::npos) << shortConsole;
  EXPECT_EQ(Replaced(longConsole, name, "f"), shortConsole);
  EXPECT_EQ(Replaced(longAssembly, name, "f"), shortAssembly);
}

void PrintTo(const LongNameCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, LongFunctionNames,
    ::testing::Values(LongNameCase{"ReadsAGlobal", "int x;\nint {F}() { return x + 1; }\nvoid main() { x = 41; do {F}(); }\n"},
                      LongNameCase{"ParameterAndLocals",
                                   "int {F}(int a, int b) { int c; int d; c = a * 2; d = b; return c + d; }\n"
                                   "void main() { do {F}(20, 2); }\n"},
                      LongNameCase{"ReadsMembers", "external e;\nvoid {F}() { external h; do e.pos.x; do h.name; }\n"},
                      LongNameCase{"LocalHidesGlobal", "int x;\nvoid {F}() { int x; x = 1; do x; }\n"}),
    [](const ::testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.Name); });

TEST(LongFunctionNames, RunAsShortOnes) {
  const std::string name(255, 'F');
  ProgramRun run = CompileAndRun("int x;\nint " + name + "(int a) { int b; b = a + x; return b; }\n" +
                                 "void main() { x = 40; do " + name + "(2); }\n");
  EXPECT_EQ(run.Compile + WithoutEntryOffset(run.Run), OUTPUT(1) TRACE "Trap: 42\n");
}

// A type error in a required file names that file; one in the main file
// still names the main file.
TEST(RequiredFiles, TypeErrorsNameTheirFile) {
  testing::TempDir dir("quarn-required");
  const std::string lib = dir.Write("lib.q", "bool b;\r\nvoid set() {\r\n  b = 1;\r\n}\r\n");
  ProgramRun run = CompileAndRun("require \"" + lib + "\"\nint x;\nvoid main() {\n  set();\n  x = \"a\";\n}\n");
  EXPECT_EQ(run.Compile, "error (line 3, file " + lib + "): no appropriate conversion from 'int' to 'bool'\n" +
                             "error (line 5, file program.q): no appropriate conversion from 'string' to 'int'\n");
  EXPECT_FALSE(run.Ran);
}

}  // namespace
}  // namespace quarn::e2e
