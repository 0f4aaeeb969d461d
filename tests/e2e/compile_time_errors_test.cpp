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

// Each function is checked and generated once its definition is read, yet
// the messages and the code are those of the whole program: the parser's
// messages come before the checker's, and what a later declaration decides
// (a member's owner, the parameters a call is held to) is decided at the end.
struct WholeProgramCase {
  const char* Name;
  const char* Source;
  const char* Console;
};

class WholeProgramChecks : public ::testing::TestWithParam<WholeProgramCase> {};

TEST_P(WholeProgramChecks, ReportWhatTheWholeProgramShows) {
  std::string console;
  AssemblyOf(GetParam().Source, &console);
  EXPECT_EQ(console, GetParam().Console);
}

void PrintTo(const WholeProgramCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeProgramChecks,
    ::testing::Values(
        WholeProgramCase{"ParserMessagesFirst", "int f() { int s; s = \"a\"; return 1; }\nint x;\nint x;\nvoid main() { do f(); }\n",
                         "error (line 3, file program.q): identifier redeclared\n"
                         "error (line 1, file program.q): no appropriate conversion from 'string' to 'int'\n"},
        WholeProgramCase{"OwnerDeclaredAfter", "int f() { return g.x; }\nexternal g;\nvoid main() { do f(); }\n", OUTPUT(1)},
        WholeProgramCase{"OwnerNeverDeclared", "int f() { return h.x; }\nint y;\nint y;\nvoid main() { do f(); }\n",
                         "error (line 3, file program.q): identifier redeclared\n"
                         "error (line 1, file program.q): undeclared identifier \"h\"\n"},
        WholeProgramCase{"ParametersAddedAfterTheCall",
                         "int f(int a);\nint g() { return f(1); }\nint f(int a, int b) { return a; }\nvoid main() { do g(); }\n",
                         "error (line 3, file program.q): identifier redeclared\n"
                         "error (line 3, file program.q): identifier redeclared\n"
                         "error (line 2, file program.q): wrong number of arguments in call of f: 1 given, 2 expected\n"},
        WholeProgramCase{"MessagesInFunctionOrder",
                         "int f() { return \"a\"; }\nint g() { return f(2); }\nint h() { float z; z = \"b\"; return 1; }\n",
                         "error (line 1, file program.q): no appropriate conversion from 'string' to 'int'\n"
                         "error (line 2, file program.q): wrong number of arguments in call of f: 1 given, 0 expected\n"
                         "error (line 3, file program.q): no appropriate conversion from 'string' to 'float'\n"}),
    [](const ::testing::TestParamInfo<WholeProgramCase>& info) { return std::string(info.param.Name); });

// A function whose member's owner is declared after it waits for the whole
// program, and so do the functions after it: the code is that of the owner
// declared first.
TEST(WholeProgramChecks, CodeOfAFunctionThatWaitedUsesTheLaterOwner) {
  const std::string body = "int f() { return g.x; }\nint k(int a) { return a + 1; }\n";
  EXPECT_EQ(AssemblyOf(body + "external g;\nvoid main() { do f(); do k(1); }\n"),
            AssemblyOf("external g;\n" + body + "void main() { do f(); do k(1); }\n"));
}

}  // namespace
}  // namespace quarn::e2e
