#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarn_process.h"

namespace quarn::testing {
namespace {

// One command line with the files it needs, and what quarn must do with it:
// its exit status, its standard output and error, byte for byte.
struct StatusCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Files;
  std::string Arguments;
  int Status;
  std::string Out;
  std::string Err;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.Name; }

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, ExitsAndReportsAsDocumented) {
  const StatusCase& c = GetParam();
  TempDir dir("quarn-runner");
  for (const auto& [name, text] : c.Files) dir.Write(name, text);
  const QuarnRun run = RunQuarnIn(dir, c.Arguments);
  EXPECT_EQ(run.Status, c.Status);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
}

const std::string kTryHelp = "Try 'quarn --help'.\n";

INSTANTIATE_TEST_SUITE_P(CommandLines, StatusTest, ::testing::Values(
    StatusCase{"version", {}, "--version", 0, "quarn 0.1.0\n", ""},
    StatusCase{"no_program", {}, "", 2, "", "quarn: no program given\n" + kTryHelp},
    StatusCase{"unknown_option", {}, "--fast p.q", 2, "", "quarn: unknown option '--fast'\n" + kTryHelp},
    StatusCase{"bad_step_count", {}, "--max-steps ten p.q", 2, "",
               "quarn: --max-steps needs a number of 1 or more, not 'ten'\n" + kTryHelp},
    StatusCase{"missing_source", {}, "missing.q", 1, "", "quarn: cannot read missing.q\n"},
    StatusCase{"missing_code_file", {}, "missing.cod", 1, "", "missing.cod: could not open missing.cod\n"},
    StatusCase{"truncated_code_file", {{"cut.cod", std::string("\x05\x00", 2)}}, "cut.cod", 1, "",
               "cut.cod: Read beyond end of file\n"}));

TEST(Runner, HelpNamesEveryOptionAndTheStatuses) {
  TempDir dir("quarn-runner");
  const QuarnRun run = RunQuarnIn(dir, "--help");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  for (const char* text : {"usage: quarn", "-e SOURCE", "--max-steps N", "--stack N", "--methods", "--version",
                           "argc()", "exit status: 0"})
    EXPECT_NE(run.Out.find(text), std::string::npos) << text;
}

TEST(Runner, MethodsListsTheDeclarationsToCopy) {
  TempDir dir("quarn-runner");
  const QuarnRun run = RunQuarnIn(dir, "--methods");
  EXPECT_EQ(run.Status, 0);
  for (const char* text : {"float cos(float x);", "int mod(int a, int b);", "string substr(string s, int start, int count);"})
    EXPECT_NE(run.Out.find(text), std::string::npos) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What fib.q's do statements print: the program's own lines, nothing else.
std::string FibOutput() {
  std::string expected;
  for (int i = 0, a = 0, b = 1; i <= 10; ++i, b = a + b, a = b - a)
    expected += "fib(" + std::to_string(i) + ") = " + std::to_string(a) + "\n";
  return expected;
}

TEST(Runner, ACodeFileRunsWithOnlyTheProgramsOutput) {
  TempDir dir("quarn-runner");
  dir.Write("fib.q", ReadFile(EXAMPLES_DIR "/fib.q"));
  ASSERT_EQ(CompileToCodeFile(dir, "fib.q"), 0);
  const QuarnRun run = RunQuarnIn(dir, "fib.cod");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, FibOutput());
  EXPECT_EQ(run.Err, "");
}

// A function of one parameter recursing 100,000 levels deep fits the default
// stack; a stack of 513 cells, the VM's default, does not.
TEST(Runner, TheDefaultStackHoldsADeepRecursion) {
  TempDir dir("quarn-runner");
  dir.Write("deep.q",
            "int depth(int n)\n{\n  if (n == 0) return 0; else return depth(n - 1) + 1;\n}\n"
            "void main() { do depth(100000); }\n");
  ASSERT_EQ(CompileToCodeFile(dir, "deep.q"), 0);
  QuarnRun run = RunQuarnIn(dir, "deep.cod");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "100000\n");
  EXPECT_EQ(run.Err, "");
  run = RunQuarnIn(dir, "--stack 513 deep.cod");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("data stack overflow"), std::string::npos) << run.Err;
}

// The step budget ends an endless loop, and also a program that sleeps
// without end; a program within its budget is not touched.
TEST(Runner, MaxStepsEndsEndlessPrograms) {
  TempDir dir("quarn-runner");
  dir.Write("spin.q", "void main()\n{\n  int i;\n  for (i = 0; true; i = i + 1) ;\n}\n");
  dir.Write("nap.q", "void main()\n{\n  int i;\n  for (i = 0; true; i = i + 1) sleep 1;\n}\n");
  dir.Write("short.q", "void main()\n{\n  sleep 3;\n  do \"done\";\n}\n");
  for (const char* name : {"spin.q", "nap.q", "short.q"}) ASSERT_EQ(CompileToCodeFile(dir, name), 0) << name;
  for (const char* name : {"spin", "nap"}) {
    const QuarnRun run = RunQuarnIn(dir, std::string("--max-steps 5000 ") + name + ".cod");
    EXPECT_EQ(run.Status, 1) << name;
    EXPECT_EQ(run.Out, "") << name;
    EXPECT_EQ(run.Err, std::string(name) + ".cod: stopped after 5000 steps (--max-steps)\n");
  }
  const QuarnRun run = RunQuarnIn(dir, "--max-steps 5000 short.cod");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "done\n");
}

// The other tools answer --help and --version too, and change nothing else.
TEST(Tools, AnswerHelpAndVersion) {
  TempDir dir("quarn-runner");
  const std::string qasm = std::string(QASM_DIR) + "/qasm";
  for (const std::string& tool : {std::string(QUARNC_PATH), qasm}) {
    const std::string name = tool == qasm ? "qasm" : "quarnc";
    EXPECT_EQ(Capture(Quoted(tool) + " --version"), name + " 0.1.0\n");
    const std::string help = Capture(Quoted(tool) + " --help");
    EXPECT_TRUE(help.starts_with("usage: " + name + " FILE")) << help;
    EXPECT_EQ(std::system((Quoted(tool) + " --help >/dev/null").c_str()), 0);
  }
}

}  // namespace
}  // namespace quarn::testing
