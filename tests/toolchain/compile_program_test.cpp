// CompileProgram against quarnc and qasm run as processes: the same code file
// for every program in the repository, the same messages in the same order
// for bad programs, require through the callback, and a process that
// compiles many times.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "quarn/compiler.h"
#include "quarn/vm.h"
#include "support/temp_dir.h"
#include "tool_runs.h"

namespace quarn::testing {
namespace {

// Runs the same source down two paths and compares what comes out. RunQuarnc gives a ToolRun with
// console text and file bytes, while CompileProgram gives a CompiledProgram with a list of
// diagnostics. MessageLines cuts the console down to its messages and PrintedForm words the
// diagnostics as the tools would, so two lists of strings can be compared in order.
// ExpectSameAsTools joins these steps for the repository programs and the bad ones. The later
// tests check the required-file callback, the working directory, repeated compiles and a run in
// the VM, and put back the directory or hooks they change.
std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The message lines of a console: the compiler's diagnostics and qasm's.
std::vector<std::string> MessageLines(const std::string& console) {
  std::vector<std::string> lines;
  // One pass takes both kinds of message, so they stay in console order. Filtering once per prefix
  // would group them by tool and hide a wrong order.
  for (const std::string& line : LinesStartingWith(console, ""))
    if (line.rfind("error (", 0) == 0 || line.rfind("qasm: ", 0) == 0) lines.push_back(line);
  return lines;
}

// The lines quarnc and qasm print for [program]'s diagnostics. The assembler
// is the one that names the ".asm" file.
std::vector<std::string> PrintedForm(const CompiledProgram& program) {
  std::vector<std::string> lines;
  for (const Diagnostic& problem : program.Diagnostics) {
    const bool fromAssembler = problem.File.ends_with(".asm");
    if (fromAssembler) {
      lines.push_back("qasm: " + problem.File +
                      (problem.Line > 0 ? "(" + std::to_string(problem.Line) + ")" : std::string()) + ": " +
                      problem.Message);
    } else {
      lines.push_back("error (line " + std::to_string(problem.Line) + ", file " + problem.File +
                      "): " + problem.Message);
    }
  }
  return lines;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A reader that knows [files] only.
RequireReader ReaderOf(const Files& files) {
  // The list is captured by copy, so the reader stays usable after the caller's list is gone. If a
  // name occurs twice, the first entry wins.
  return [files](const std::string& name) -> std::optional<std::string> {
    for (const auto& [file, bytes] : files)
      if (file == name) return bytes;
    // An unknown name gives nullopt, which differs from a file that exists but is empty.
    return std::nullopt;
  };
}

// Checks that the library gives what the tools give for [source] with
// [files] beside it.
void ExpectSameAsTools(const std::string& source, const Files& files = {}) {
  // Both sides get the same main file name, because the messages compared below contain it.
  const ToolRun run = RunQuarnc("program.q", source, files);
  const CompiledProgram program = CompileProgram("program.q", source, {ReaderOf(files)});
  EXPECT_EQ(PrintedForm(program), MessageLines(run.Console)) << run.Console;
  // An assembled run counts as a success only if it printed no message, so any message on the
  // console requires Succeeded to be false.
  EXPECT_EQ(program.Succeeded, run.Assembled && MessageLines(run.Console).empty()) << run.Console;
  // The bytes are compared for failed programs too, so the library must hold the same output as
  // the tools there as well.
  EXPECT_EQ(Bytes(program.CodeFile), run.CodeFile);
  EXPECT_EQ(Bytes(program.DebugMap), run.DebugMap);
}

TEST(CompileProgram, GivesTheToolsCodeFileAndMessagesForEveryRepositoryProgram) {
  int assembled = 0;
  for (const std::string& path : RepositoryPrograms()) {
    SCOPED_TRACE(path);
    const std::string source = ReadFile(path);
    ExpectSameAsTools(source);
    // ExpectSameAsTools returns nothing, so the program is compiled again just to count it. A
    // program that fails alike on both sides passes the comparison but is not counted.
    if (CompileProgram("program.q", source).Succeeded) ++assembled;
  }
  // An empty program list would skip the loop and check nothing; this floor makes that fail.
  EXPECT_GE(assembled, 10);
}

// Name becomes the end of the test's name, so it must be unique and hold only letters, digits and
// underscores. Required lists the files that both the tools and the reader can find.
struct BadProgram {
  std::string Name;
  std::string Source;
  Files Required;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the case name.
std::ostream& operator<<(std::ostream& out, const BadProgram& c) { return out << c.Name; }

class BadPrograms : public ::testing::TestWithParam<BadProgram> {};

// No expected text is written down: the console of the tools is the reference, so a changed
// message must change on both sides.
TEST_P(BadPrograms, GiveTheToolsMessagesInTheirOrder) { ExpectSameAsTools(GetParam().Source, GetParam().Required); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPrograms,
    ::testing::Values(
        BadProgram{"syntax_error", "void main()\r\n{\r\n  int x x;\r\n}\r\n", {}},
        BadProgram{"syntax_error_at_the_end", "void main()\r\n{\r\n", {}},
        BadProgram{"undeclared_identifier", "void main() { y = 1; }\r\n", {}},
        BadProgram{"undefined_function", "void main() {\r\n f(1); }\r\n", {}},
        BadProgram{"two_redeclarations", "int a;\r\nint a;\r\nfloat a;\r\nvoid main() { }\r\n", {}},
        BadProgram{"type_errors_after_a_redeclaration",
                   "bool b;\r\nint b;\r\nvoid main() { b = 1;\r\n if (1 == \"a\") do 1; }\r\n", {}},
        BadProgram{"remainder_the_assembler_refuses", "int a;\r\nvoid main() { a = 7; do a % 2; }\r\n", {}},
        BadProgram{"missing_required_file", "require \"nowhere.q\"\r\nvoid main() { do 1; }\r\n", {}},
        BadProgram{"error_in_a_required_file",
                   "require \"lib.q\"\r\nvoid main() { do twice(1); }\r\n",
                   {{"lib.q", "int twice(int a)\r\n{\r\n  return a + ;\r\n}\r\n"}}},
        BadProgram{"type_error_in_a_required_file_names_the_main_file",
                   "require \"lib.q\"\r\nvoid main() { do 1; }\r\n",
                   {{"lib.q", "bool b;\r\nvoid f() {\r\n b = 1; }\r\n"}}},
        BadProgram{"nested_requires",
                   "require \"a.q\"\r\nvoid main() { do fa(); }\r\n",
                   {{"a.q", "require \"b.q\"\r\nint fa() { return fb() + 1; }\r\n"},
                    {"b.q", "int fb() { return \"x\" - 1; }\r\n"}}}),
    [](const ::testing::TestParamInfo<BadProgram>& info) { return info.param.Name; });

TEST(CompileProgram, ReadsRequiredFilesThroughTheCallback) {
  const Files files = {{"lib.q", "int twice(int a) { return a + a; }\r\n"}};
  const std::string source = "require \"lib.q\"\r\nvoid main() { do twice(21); }\r\n";
  std::vector<std::string> asked;
  CompileOptions options;
  // Notes each name before passing it on, so the test sees both what was asked for and how often.
  options.ReadRequired = [&](const std::string& name) {
    asked.push_back(name);
    return ReaderOf(files)(name);
  };
  const CompiledProgram program = CompileProgram("program.q", source, options);
  const ToolRun run = RunQuarnc("program.q", source, files);
  ASSERT_TRUE(run.Assembled) << run.Console;
  EXPECT_TRUE(program.Succeeded);
  EXPECT_EQ(Bytes(program.CodeFile), run.CodeFile);
  EXPECT_EQ(Bytes(program.DebugMap), run.DebugMap);
  // Exactly one entry: the name as the source spells it, asked for once.
  EXPECT_EQ(asked, std::vector<std::string>{"lib.q"});
}

// Without a callback, required files are read relative to the working
// directory, as quarnc started there reads them.
TEST(CompileProgram, ReadsRequiredFilesFromTheWorkingDirectoryWithoutACallback) {
  TempDir work("quarn-toolchain");
  const std::string lib = "int twice(int a) { return a + a; }\r\n";
  work.Write("lib.q", lib);
  const std::string source = "require \"lib.q\"\r\nvoid main() { do twice(21); }\r\n";
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(work.Path());
  const CompiledProgram program = CompileProgram("program.q", source);
  // The working directory belongs to the whole process. It is put back before the checks and
  // before the TempDir removes the folder, so later tests do not start in a deleted one.
  std::filesystem::current_path(previous);
  const ToolRun run = RunQuarnc("program.q", source, {{"lib.q", lib}});
  EXPECT_TRUE(program.Succeeded);
  EXPECT_EQ(Bytes(program.CodeFile), run.CodeFile);
}

// Each compile starts afresh: labels, symbols and the error state of one
// never reach the next.
TEST(CompileProgram, RepeatedCompilesInOneProcessAreIndependent) {
  const std::string good = "int g;\r\nint f(int a) { return a + 1; }\r\nvoid main() { g = f(1); do g; }\r\n";
  // Declares g as the good program does and fails on the undefined h, so a symbol or error left
  // behind would meet the next good compile.
  const std::string bad = "int g;\r\nvoid main() { do h(1); }\r\n";
  const CompiledProgram first = CompileProgram("good.q", good);
  ASSERT_TRUE(first.Succeeded);
  // Failing and good compiles alternate, so each good one directly follows a failure and must
  // still give the first one's bytes.
  for (int i = 0; i < 20; ++i) {
    const CompiledProgram failed = CompileProgram("bad.q", bad);
    EXPECT_FALSE(failed.Succeeded);
    EXPECT_EQ(failed.Diagnostics.size(), 1u);
    const CompiledProgram again = CompileProgram("good.q", good);
    EXPECT_TRUE(again.Succeeded);
    EXPECT_TRUE(again.Diagnostics.empty());
    EXPECT_EQ(again.CodeFile, first.CodeFile);
  }
}

// RecordReport is a free function and cannot capture a local, so the reports land here; the test
// clears them before its run.
std::vector<std::string> reports;

void RecordReport(int32_t, std::string_view message) { reports.emplace_back(message); }

// The block carries the program's debug map, so the VM's report of a
// run-time error names the source file, line and function.
TEST(LoadProgram, AppliesTheDebugMapSoReportsNameTheSourceLine) {
  const CompiledProgram program =
      CompileProgram("robot.q", "external e;\r\nvoid main()\r\n{\r\n  e = \"player\";\r\n  do e.name;\r\n}\r\n");
  ASSERT_TRUE(program.Succeeded);
  ASSERT_FALSE(program.DebugMap.empty());
  const std::shared_ptr<const QCodeBlock> block = LoadProgram(program, "robot");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->DebugMapState(), DebugMapStatus::Valid);

  reports.clear();
  const FatalErrorHookFn previous = CurrentFatalErrorHook();
  SetFatalErrorHook(RecordReport);
  SetTraceHook(SilentTrace);
  QContext context;
  // The context is given a bare pointer. The block is declared before it and so is destroyed after
  // it.
  context.AttachCodeBlock(block.get());
  ASSERT_TRUE(context.SelectEntry("main"));
  quarn::Run(context);
  SetFatalErrorHook(previous);
  SetTraceHook(DefaultTrace);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "robot.q:5: in main: stack error: Invalid variant type conversion");
}

}  // namespace
}  // namespace quarn::testing
