// AssembleProgram against qasm run as a process: the same code file for the
// assembly of every program in the repository, the same message for bad
// assembly text, and a code block that runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qasm/diagnostics.h"
#include "quarn/compiler.h"
#include "quarn/q_exception.h"
#include "quarn/vm.h"
#include "tool_runs.h"

namespace quarn::testing {
namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AssembleProgram, GivesQasmsCodeFileForEveryRepositoryProgram) {
  int assembled = 0;
  for (const std::string& path : RepositoryPrograms()) {
    SCOPED_TRACE(path);
    const ToolRun run = RunQuarnc("program.q", ReadFile(path));
    if (!run.Assembled) continue;
    const CompiledProgram program = AssembleProgram("program.asm", run.Assembly, run.DebugLines);
    ASSERT_TRUE(program.Succeeded);
    EXPECT_TRUE(program.Diagnostics.empty());
    EXPECT_EQ(Bytes(program.CodeFile), run.CodeFile);
    EXPECT_EQ(Bytes(program.DebugMap), run.DebugMap);
    // Without its debug lines the same text gives the same code and no map.
    const CompiledProgram bare = AssembleProgram("program.asm", run.Assembly);
    EXPECT_EQ(bare.CodeFile, program.CodeFile);
    EXPECT_TRUE(bare.DebugMap.empty());
    ++assembled;
  }
  // The examples alone are more than this; far fewer means the corpus was lost.
  EXPECT_GE(assembled, 10);
}

// Debug lines of another text are stale: the code is the same, with no map.
TEST(AssembleProgram, IgnoresDebugLinesOfAnotherText) {
  const ToolRun run = RunQuarnc("program.q", "int g;\r\nvoid main()\r\n{\r\n  g = 1;\r\n  do g;\r\n}\r\n");
  ASSERT_TRUE(run.Assembled) << run.Console;
  ASSERT_FALSE(run.DebugLines.empty());
  const std::string edited = run.Assembly + "; edited\r\n";
  const CompiledProgram program = AssembleProgram("program.asm", edited, run.DebugLines);
  ASSERT_TRUE(program.Succeeded);
  EXPECT_EQ(Bytes(program.CodeFile), run.CodeFile);
  EXPECT_TRUE(program.DebugMap.empty());
  const CompiledProgram garbage = AssembleProgram("program.asm", run.Assembly, "not debug lines\r\n");
  EXPECT_EQ(Bytes(garbage.CodeFile), run.CodeFile);
  EXPECT_TRUE(garbage.DebugMap.empty());
}

struct BadAssembly {
  std::string Name;
  std::string Text;
};

std::ostream& operator<<(std::ostream& out, const BadAssembly& c) { return out << c.Name; }

class AssemblerMessages : public ::testing::TestWithParam<BadAssembly> {};

// qasm prints "qasm: FILE(LINE): PROBLEM" for the first problem; the library
// gives the same three parts and no code file.
TEST_P(AssemblerMessages, AreQasmsMessage) {
  const std::string console = RunQasm("bad.asm", GetParam().Text);
  const std::vector<std::string> printed = LinesStartingWith(console, "qasm: ");
  ASSERT_EQ(printed.size(), 1u) << console;

  const CompiledProgram program = AssembleProgram("bad.asm", GetParam().Text);
  EXPECT_FALSE(program.Succeeded);
  EXPECT_TRUE(program.CodeFile.empty());
  ASSERT_EQ(program.Diagnostics.size(), 1u);
  const Diagnostic& problem = program.Diagnostics[0];
  EXPECT_EQ(problem.File, "bad.asm");
  EXPECT_EQ(FormatDiagnostic(problem.File, problem.Line, problem.Message), printed[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblerMessages,
    ::testing::Values(BadAssembly{"unknown_mnemonic", "$DATA 0\nNOP\nFOO\n"},
                      BadAssembly{"remainder_has_no_instruction", "$DATA 1\r\nL1:\r\nPUSHI 7\r\nPUSHI 2\r\nMOD\r\n"},
                      BadAssembly{"undefined_label", "$DATA 0\nJMP L9\n"},
                      BadAssembly{"label_defined_twice", "$DATA 0\nL1:\nL1:\n"},
                      BadAssembly{"no_data_line", "NOP\n"},
                      BadAssembly{"data_line_twice", "$DATA 0\n$DATA 1\n"},
                      BadAssembly{"bad_operand", "$DATA 0\nPUSHI 1.5\n"},
                      BadAssembly{"symbol_of_undefined_label", "$DATA 0\n$SYMBOL main L3\nRET\n"}),
    [](const ::testing::TestParamInfo<BadAssembly>& info) { return info.param.Name; });

std::vector<std::string> traps;

void RecordTrap(int32_t, std::string_view text) { traps.emplace_back(text); }

TEST(LoadProgram, GivesABlockThatRuns) {
  const CompiledProgram program =
      AssembleProgram("run.asm", "$DATA 1\r\n$SYMBOL main L1\r\nL1:\r\nPUSHS ready\r\nTRAP\r\nRET\r\n");
  ASSERT_TRUE(program.Succeeded);
  std::shared_ptr<const QCodeBlock> block = LoadProgram(program, "run");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->DataSize(), 1);

  traps.clear();
  const TrapHookFn previousTrap = CurrentTrapHook();
  SetTrapHook(RecordTrap);
  SetTraceHook(SilentTrace);
  QContext context;
  context.AttachCodeBlock(block.get());
  ASSERT_TRUE(context.SelectEntry("main"));
  quarn::Run(context);
  SetTrapHook(previousTrap);
  SetTraceHook(DefaultTrace);
  EXPECT_TRUE(context.IsFinished());
  EXPECT_EQ(traps, std::vector<std::string>{"ready"});
}

TEST(LoadProgram, GivesNothingForAFailedProgram) {
  const CompiledProgram program = AssembleProgram("bad.asm", "FOO\n");
  ASSERT_FALSE(program.Succeeded);
  EXPECT_EQ(LoadProgram(program, "bad"), nullptr);
}

void IgnoreReport(int32_t, std::string_view) {}

// A program put together by hand is untrusted: a cut or lying image, or a
// damaged map, is refused by the loader (nullptr or QException), never read
// out of bounds.
TEST(LoadProgram, RefusesABadImageMadeByHand) {
  const CompiledProgram good = AssembleProgram("run.asm", "$DATA 1\r\n$SYMBOL main L1\r\nL1:\r\nRET\r\n");
  ASSERT_TRUE(good.Succeeded);
  std::vector<std::vector<uint8_t>> images = {{}, {1, 2, 3}, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}};
  images.push_back(std::vector<uint8_t>(good.CodeFile.begin(), good.CodeFile.end() - 1));
  const FatalErrorHookFn previous = CurrentFatalErrorHook();
  SetFatalErrorHook(IgnoreReport);
  for (const std::vector<uint8_t>& image : images) {
    CompiledProgram program;
    program.Succeeded = true;
    program.CodeFile = image;
    try {
      EXPECT_EQ(LoadProgram(program, "bad"), nullptr) << image.size() << " bytes";
    } catch (const QException&) {
    }
  }
  CompiledProgram damagedMap = good;
  damagedMap.DebugMap = {'n', 'o', ' ', 'm', 'a', 'p'};
  const std::shared_ptr<const QCodeBlock> block = LoadProgram(damagedMap, "run");
  SetFatalErrorHook(previous);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->DebugMap(), nullptr);
}

}  // namespace
}  // namespace quarn::testing
