/*
 * Runs the quarn command as a user would and compares its exit status, standard output and
 * standard error. Most behaviour is in tables of StatusCase: the test writes the files of a case
 * into a temporary directory, runs one command line there and compares the three results exactly.
 * The separate tests need more than one run, a compile step or a partial comparison. Some first
 * compile a source to a code file with quarnc and qasm, then run that file from the same
 * directory. The last test covers the two tools themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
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
  // Pairs of file name and content.
  std::vector<std::pair<std::string, std::string>> Files;
  // This goes to the shell as it stands, so words with spaces or special characters carry their
  // own quotes, as in 'two words'.
  std::string Arguments;
  int Status;
  std::string Out;
  std::string Err;
};

// Failure messages then name the case and do not dump the bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.Name; }

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, ExitsAndReportsAsDocumented) {
  const StatusCase& c = GetParam();
  TempDir dir("quarn-runner");
  // The run puts its output into stdout.txt and stderr.txt in the same directory, so a case must
  // not use these names for its own files.
  for (const auto& [name, text] : c.Files) dir.Write(name, text);
  const QuarnRun run = RunQuarnIn(dir, c.Arguments);
  // All three checks are EXPECT, so a failure shows the status together with both texts, which
  // usually explains it.
  EXPECT_EQ(run.Status, c.Status);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
}

// This follows the errors in the command line itself, which exit with 2. A program that cannot be
// read or fails exits with 1 and gets no such line.
const std::string kTryHelp = "Try 'quarn --help'.\n";

// The code files contain zero bytes, so their strings need an explicit length; without it they
// would end at the first zero. The 18 bytes are 8 of header, 1 of code, 1 for the name length, 4
// for the name and 4 for the offset. The file of 2 bytes ends within the first header field.
INSTANTIATE_TEST_SUITE_P(CommandLines, StatusTest, ::testing::Values(
    StatusCase{"version", {}, "--version", 0, "quarn 0.1.0\n", ""},
    StatusCase{"no_program", {}, "", 2, "", "quarn: no program given\n" + kTryHelp},
    StatusCase{"unknown_option", {}, "--fast p.q", 2, "", "quarn: unknown option '--fast'\n" + kTryHelp},
    StatusCase{"bad_step_count", {}, "--max-steps ten p.q", 2, "",
               "quarn: --max-steps needs a number of 1 or more, not 'ten'\n" + kTryHelp},
    StatusCase{"missing_source", {}, "missing.q", 1, "", "quarn: cannot read missing.q\n"},
    StatusCase{"missing_code_file", {}, "missing.cod", 1, "", "missing.cod: could not open missing.cod\n"},
    // One HALT, and main at offset 1, just past it.
    StatusCase{"main_past_the_code",
               {{"out.cod", std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x71\x04main\x01\x00\x00\x00", 18)}},
               "out.cod", 1, "", "out.cod: main at offset 1 lies outside the code\n"},
    StatusCase{"truncated_code_file", {{"cut.cod", std::string("\x05\x00", 2)}}, "cut.cod", 1, "",
               "cut.cod: Read beyond end of file\n"}));

const std::string kDeclareMod = "int mod(int a, int b);\n";

INSTANTIATE_TEST_SUITE_P(Programs, StatusTest, ::testing::Values(
    StatusCase{"output_without_prefix", {{"p.q", "void main()\n{\n  do \"hi\";\n  do 1 + 2;\n}\n"}}, "p.q", 0,
               "hi\n3\n", ""},
    StatusCase{"snippet_as_a_body", {}, "-e 'do 6 * 7;'", 0, "42\n", ""},
    StatusCase{"snippet_with_main", {}, "-e 'void main() { do \"m\"; }'", 0, "m\n", ""},
    StatusCase{"snippet_naming_main_in_a_string", {}, "-e 'do \"main\";'", 0, "main\n", ""},
    StatusCase{"snippet_error_on_its_line", {}, "-e 'do 1 1;'", 1, "", "-e:1: syntax error near '1'\n"},
    StatusCase{"arguments", {{"p.q", "int argc();\nstring argv(int i);\nvoid main()\n{\n  do argc();\n  do argv(0);\n  do argv(2);\n}\n"}},
               "p.q one 'two words'", 0, "3\np.q\ntwo words\n", ""},
    StatusCase{"arguments_as_getc_text", {{"p.q", "void main()\n{\n  asm { \"GETC\" \"TRAP\" }\n}\n"}}, "p.q a b", 0,
               "a b\n", ""},
    StatusCase{"sleep_resumes", {{"p.q", "void main()\n{\n  sleep 2;\n  do \"after\";\n}\n"}}, "p.q", 0, "after\n", ""},
    StatusCase{"value_error", {{"p.q", kDeclareMod + "void main()\n{\n  do \"before\";\n  do mod(1, 0);\n  do \"after\";\n}\n"}},
               "p.q", 1, "before\n", "p.q:5: in main: stack error: remainder by zero\n"},
    StatusCase{"floating_point_fault", {{"p.q", "void main()\n{\n  do 1 / 0;\n}\n"}}, "p.q", 1, "",
               "p.q:3: in main: Floating point division by zero\n"},
    StatusCase{"unregistered_method", {{"p.q", "int nothere(int x);\nvoid main()\n{\n  do nothere(1);\n}\n"}}, "p.q", 1,
               "", "p.q:4: in main: unregistered external method \"nothere\"\n"},
    StatusCase{"fault_with_its_calls",
               {{"p.q", kDeclareMod + "int f(int x)\n{\n  return mod(x, 0);\n}\nvoid main()\n{\n  do f(1);\n}\n"}}, "p.q", 1,
               "", "p.q:4: in f: stack error: remainder by zero\n  called from p.q:8: in main\n"},
    StatusCase{"no_main", {{"p.q", "void start()\n{\n  do 1;\n}\n"}}, "p.q", 1, "", "p.q: no function main to run\n"},
    StatusCase{"two_type_errors", {{"p.q", "void main()\n{\n  int i;\n  bool b;\n  i = \"a\";\n  b = 1;\n}\n"}}, "p.q", 1, "",
               "p.q:5: no appropriate conversion from 'string' to 'int'\n"
               "p.q:6: no appropriate conversion from 'int' to 'bool'\n"}));

// A C habit in a real program: the diagnostic as editors read it, and the
// hint below it.
INSTANTIATE_TEST_SUITE_P(Hints, StatusTest, ::testing::Values(
    StatusCase{"not_equal", {{"p.q", "void main()\n{\n  int i;\n  i = 1;\n  if (i != 2) do i;\n}\n"}}, "p.q", 1, "",
               "p.q:5: syntax error near '!'\n"
               "p.q:5: hint: Quarn has no != and no !: write (a < b) || (a > b), or test a == b and swap the branches\n"},
    StatusCase{"while", {{"p.q", "void main()\n{\n  int i;\n  i = 1;\n  while (i < 3) i = i + 1;\n}\n"}}, "p.q", 1, "",
               "p.q:5: syntax error near 'while'\n"
               "p.q:5: hint: Quarn has no while loop: for (; cond ;) body tests after the body, so write "
               "if (cond) for (; cond ;) body\n"},
    StatusCase{"less_or_equal", {{"p.q", "void main()\n{\n  int i;\n  i = 1;\n  if (i <= 2) do i;\n}\n"}}, "p.q", 1, "",
               "p.q:5: undeclared identifier \"\"\n"
               "p.q:5: hint: less-or-equal is written =< in Quarn: a <= b reads as a < (= b)\n"},
    StatusCase{"line_comment", {{"p.q", "void main()\n{\n  int i;\n  // count\n  i = 1;\n}\n"}}, "p.q", 1, "",
               "p.q:4: syntax error near '/'\n"
               "p.q:4: hint: Quarn has only /* ... */ comments: // is two divisions\n"},
    StatusCase{"declaration_after_statement", {{"p.q", "void main()\n{\n  int i;\n  i = 1;\n  int j;\n}\n"}}, "p.q", 1, "",
               "p.q:5: syntax error near 'int'\n"
               "p.q:5: hint: a block declares all its variables before its first statement: move this declaration up\n"},
    StatusCase{"function_further_down", {{"p.q", "void main()\n{\n  do f(1);\n}\nint f(int x) { return x; }\n"}}, "p.q", 1,
               "",
               "p.q:3: undefined function f\n"
               "p.q:3: hint: f is defined further down, on line 5: a function calls only itself and the functions "
               "above it, so move f up\n"},
    StatusCase{"tab_in_string", {{"p.q", "void main()\n{\n  do \"a\tb\";\n}\n"}}, "p.q", 1, "",
               "p.q:3: syntax error near '\\t'\n"
               "p.q:3: hint: a string cannot hold a tab: join it from pieces, \"a\" + chr(9) + \"b\", with the "
               "standard string chr(int code);\n"},
    StatusCase{"byte_above_ascii", {{"p.q", "void main()\n{\n  do \"caf\xC3\xA9\";\n}\n"}}, "p.q", 1, "",
               "p.q:3: syntax error near '\\xC3'\n"
               "p.q:3: hint: a string holds only the ASCII characters from space to ~: join other bytes with the "
               "standard string chr(int code);\n"},
    StatusCase{"increment", {{"p.q", "void main()\n{\n  int i;\n  i = 0;\n  i++;\n}\n"}}, "p.q", 1, "",
               "p.q:5: missing operand of '+'\n"
               "p.q:5: hint: Quarn has no ++, --, += or -=: write i = i + 1\n"
               "p.q:5: missing operand of '+'\n"},
    StatusCase{"add_assign", {{"p.q", "void main()\n{\n  int i;\n  i = 0;\n  i += 2;\n}\n"}}, "p.q", 1, "",
               "p.q:5: undeclared identifier \"\"\n"
               "p.q:5: hint: Quarn has no ++, --, += or -=: write i = i + 1\n"},
    StatusCase{"remainder_of_variables", {{"p.q", "void main()\n{\n  int i;\n  i = 7;\n  do i % 2;\n}\n"}}, "p.q", 1, "",
               "p.q:5: remainder needs constant operands\n"
               "p.q:5: hint: % works only on constants: declare int mod(int a, int b); and write mod(a, b)\n"},
    StatusCase{"no_hint_for_others", {{"p.q", "void main()\n{\n  do 1 1;\n}\n"}}, "p.q", 1, "",
               "p.q:3: syntax error near '1'\n"}));

TEST(Runner, HelpNamesEveryOptionAndTheStatuses) {
  TempDir dir("quarn-runner");
  const QuarnRun run = RunQuarnIn(dir, "--help");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  // Only the presence of these texts is checked, so the wording around them may change freely.
  for (const char* text : {"usage: quarn", "-e SOURCE", "--max-steps N", "--stack N", "--methods", "--version",
                           "argc()", "exit status: 0"})
    EXPECT_NE(run.Out.find(text), std::string::npos) << text;
}

TEST(Runner, MethodsListsTheDeclarationsToCopy) {
  TempDir dir("quarn-runner");
  const QuarnRun run = RunQuarnIn(dir, "--methods");
  EXPECT_EQ(run.Status, 0);
  // A sample of the list; the next test compiles the whole of it.
  for (const char* text : {"float cos(float x);", "int mod(int a, int b);", "string substr(string s, int start, int count);"})
    EXPECT_NE(run.Out.find(text), std::string::npos) << text;
}

// What --methods prints is Quarn a script can paste: declared that way, the
// methods compile and answer through quarn.
TEST(Runner, TheListedDeclarationsCompileAndAnswer) {
  TempDir dir("quarn-runner");
  const QuarnRun listing = RunQuarnIn(dir, "--methods");
  ASSERT_EQ(listing.Status, 0);
  // The listing goes in unchanged, ahead of main, so a line in it that is not valid Quarn fails
  // the compile.
  dir.Write("p.q", listing.Out +
                       "void main()\n{\n  do substr(\"hello\", 1, 3);\n  do mod(17, 5) + div(17, 5);\n"
                       "  do sqrt(16);\n  do toint(\"12\") + 1;\n  do chr(65) + ord(\"B\");\n  do strlen(\"abc\");\n"
                       "  do floor(2.5) + abs(-3);\n  do argc();\n}\n");
  const QuarnRun run = RunQuarnIn(dir, "p.q");
  // Checked first, so that a compile error is shown before the mismatches it causes.
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
  // mod gives 2 and div 3, which makes 5. chr(65) + ord("B") joins "A" and 66 to A66, while
  // toint("12") + 1 adds up to 13. floor(2.5) is 2 and abs(-3) is 3, again 5. argc is 1 because
  // the program name alone counts.
  EXPECT_EQ(run.Out, "ell\n5\n4\n13\nA66\n3\n5\n1\n");
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What fib.q's do statements print: the program's own lines, nothing else.
std::string FibOutput() {
  std::string expected;
  // The order of the two steps matters: b first becomes the sum, then b - a gives back the old b
  // as the new a. From a = 0, b = 1 the pairs run (1, 1), (1, 2), (2, 3), (3, 5), so a goes 0, 1,
  // 1, 2, 3 and reaches 55 at i = 10.
  for (int i = 0, a = 0, b = 1; i <= 10; ++i, b = a + b, a = b - a)
    expected += "fib(" + std::to_string(i) + ") = " + std::to_string(a) + "\n";
  return expected;
}

TEST(Runner, TheFibExamplePrintsOnlyItsOwnOutput) {
  TempDir dir("quarn-runner");
  // The example is run from where it is, by its quoted path, while the output files go into the
  // temporary directory.
  const QuarnRun run = RunQuarnIn(dir, Quoted(EXAMPLES_DIR "/fib.q"));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, FibOutput());
  EXPECT_EQ(run.Err, "");
}

TEST(Runner, ACodeFileRunsWithOnlyTheProgramsOutput) {
  TempDir dir("quarn-runner");
  // CompileToCodeFile takes a name within the directory, so the source has to be copied there; the
  // code file is then found beside it.
  dir.Write("fib.q", ReadFile(EXAMPLES_DIR "/fib.q"));
  ASSERT_EQ(CompileToCodeFile(dir, "fib.q"), 0);
  const QuarnRun run = RunQuarnIn(dir, "fib.cod");
  EXPECT_EQ(run.Status, 0);
  // The exact comparison also rules out the QUARN DEBUG line that qvmrun prints before a program.
  EXPECT_EQ(run.Out, FibOutput());
  EXPECT_EQ(run.Err, "");
}

// A function of one parameter recursing 100,000 levels deep fits the default
// stack; a stack of 513 cells, the VM's default, does not.
TEST(Runner, TheDefaultStackHoldsADeepRecursion) {
  TempDir dir("quarn-runner");
  // The addition comes after the recursive call returns, so each level has to keep its frame until
  // n reaches 0. The result counts the levels: depth(0) is 0 and each return adds 1, which gives
  // 100000.
  dir.Write("deep.q",
            "int depth(int n)\n{\n  if (n == 0) return 0; else return depth(n - 1) + 1;\n}\n"
            "void main() { do depth(100000); }\n");
  QuarnRun run = RunQuarnIn(dir, "deep.q");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "100000\n");
  EXPECT_EQ(run.Err, "");
  run = RunQuarnIn(dir, "--stack 513 deep.q");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  // Only the cause is looked for; the rest of the report is left open.
  EXPECT_NE(run.Err.find("data stack overflow"), std::string::npos) << run.Err;
}

// With the debug map quarnc and qasm write beside the code file, the VM words
// its reports with the source position and the calls in progress, and quarn
// prints them as they are; without one it names the program.
TEST(Runner, ReportsOfMappedCodeNameTheirSourceLine) {
  TempDir dir("quarn-runner");
  dir.Write("p.q", "int mod(int a, int b);\nint f(int x)\n{\n  return mod(x, 0);\n}\nvoid main()\n{\n  do f(1);\n}\n");
  ASSERT_EQ(CompileToCodeFile(dir, "p.q"), 0);
  QuarnRun run = RunQuarnIn(dir, "p.cod");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "p.q:4: in f: stack error: remainder by zero\n  called from p.q:8: in main\n");
  dir.Write("p.q", "void main()\n{\n  do 1 / 0;\n}\n");
  // This compile replaces p.cod and its map, so the positions below belong to the new source.
  ASSERT_EQ(CompileToCodeFile(dir, "p.q"), 0);
  run = RunQuarnIn(dir, "p.cod");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "p.q:3: in main: Floating point division by zero\n");
  // The code file stays and p.q is still there, so the changed report shows that the position came
  // from the map. The program name takes its place.
  std::filesystem::remove(dir.Path() / "p.cdbg");
  run = RunQuarnIn(dir, "p.cod");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "p.cod: Floating point division by zero\n");
}

// The step budget ends an endless loop, and also a program that sleeps
// without end; a program within its budget is not touched.
TEST(Runner, MaxStepsEndsEndlessPrograms) {
  TempDir dir("quarn-runner");
  // The loop has an empty body and never sleeps, so the budget must take effect in the middle of a
  // run.
  dir.Write("spin.q", "void main()\n{\n  int i;\n  for (i = 0; true; i = i + 1) ;\n}\n");
  // Each turn is only a few instructions. A count that started again after a sleep would never
  // reach 5000, and the test would hang.
  dir.Write("nap.q", "void main()\n{\n  int i;\n  for (i = 0; true; i = i + 1) sleep 1;\n}\n");
  dir.Write("short.q", "void main()\n{\n  sleep 3;\n  do \"done\";\n}\n");
  for (const char* name : {"spin", "nap"}) {
    const QuarnRun run = RunQuarnIn(dir, std::string("--max-steps 5000 ") + name + ".q");
    EXPECT_EQ(run.Status, 1) << name;
    EXPECT_EQ(run.Out, "") << name;
    // The message names the program as it was given on the command line.
    EXPECT_EQ(run.Err, std::string(name) + ".q: stopped after 5000 steps (--max-steps)\n");
  }
  // Three sleeps and a short main stay far below the same limit, so neither the status nor the
  // output changes.
  const QuarnRun run = RunQuarnIn(dir, "--max-steps 5000 short.q");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "done\n");
}

// One budget covers the whole program: 100 turns of a loop that sleeps take
// more than 500 instructions in all, though each stretch between two sleeps
// is short.
TEST(Runner, MaxStepsCountsAcrossSleeps) {
  TempDir dir("quarn-runner");
  dir.Write("turns.q", "void main()\n{\n  int i;\n  for (i = 0; i < 100; i = i + 1) sleep 1;\n  do \"done\";\n}\n");
  // With a count for each stretch between sleeps, no stretch would come near 500 and the run would
  // end with "done".
  QuarnRun run = RunQuarnIn(dir, "--max-steps 500 turns.q");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "turns.q: stopped after 500 steps (--max-steps)\n");
  // The larger budget shows that the loop ends by itself, so the failure above came from the
  // limit.
  run = RunQuarnIn(dir, "--max-steps 100000 turns.q");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "done\n");
}

// The other tools answer --help and --version too, and change nothing else.
TEST(Tools, AnswerHelpAndVersion) {
  TempDir dir("quarn-runner");
  // QASM_DIR names a directory, as the PATH entry for quarnc needs, while QUARNC_PATH names the
  // program file.
  const std::string qasm = std::string(QASM_DIR) + "/qasm";
  for (const std::string& tool : {std::string(QUARNC_PATH), qasm}) {
    // Both tools must begin their answers with their own name, so the expected name follows the
    // path.
    const std::string name = tool == qasm ? "qasm" : "quarnc";
    EXPECT_EQ(Capture(Quoted(tool) + " --version"), name + " 0.1.0\n");
    const std::string help = Capture(Quoted(tool) + " --help");
    EXPECT_TRUE(help.starts_with("usage: " + name + " FILE")) << help;
    // The text above was captured without looking at the exit status, so a second run checks it. A
    // result of 0 from system means a normal exit with status 0.
    EXPECT_EQ(std::system((Quoted(tool) + " --help >/dev/null").c_str()), 0);
  }
}

}  // namespace
}  // namespace quarn::testing
