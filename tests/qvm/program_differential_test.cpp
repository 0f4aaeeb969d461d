// Every program of the repository (the examples, the language cases and the
// benchmarks), compiled, then run translated and plain side by side under the
// same instruction budget: at every budget stop both contexts must be in the
// same state (IP, SP, BP, the stop reason, every register, the stack cells up
// to two above the top, what was printed and reported). The budget stops at
// every instruction first, then at odd strides, so stops fall inside steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter.h"
#include "quarn/vm.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;

// What each context printed and reported, by context id (1 plain, 2 translated).
std::string g_console[3];
void RecordTrap(int32_t id, std::string_view text) { g_console[id] += "trap " + std::string(text) + "\n"; }
void RecordFatal(int32_t id, std::string_view text) { g_console[id] += "fatal " + std::string(text) + "\n"; }
void RecordSignal(int32_t id, std::string_view text) { g_console[id] += "signal " + std::string(text) + "\n"; }

std::string Cell(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::String: return "T" + std::string(v.StringValue());
    case VariantKind::Double: return "D" + std::to_string(std::bit_cast<uint64_t>(v.DoubleValue()));
    case VariantKind::Single: return "S" + std::to_string(std::bit_cast<uint32_t>(v.SingleValue()));
    default: return std::to_string(v.KindCode()) + ":" + std::to_string(v.IntegerValue());
  }
}

std::string State(const QContext& c) {
  std::string s = "IP " + std::to_string(c.IP()) + " SP " + std::to_string(c.SP()) + " BP " + std::to_string(c.BP()) +
                  " stop " + std::to_string(int(c.LastStop())) + "\n";
  for (const Variant& r : c.Registers()) s += Cell(r) + " ";
  s += "\n";
  for (int32_t i = 0; i <= c.SP() + 2; ++i) s += Cell(c.StackCell(i)) + " ";
  return s + "\n" + g_console[c.ContextId()];
}

std::vector<std::string> Programs() {
  std::vector<std::string> found;
  for (const char* dir : {"examples", "tests/language", "bench/programs"})
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / dir))
      if (entry.path().extension() == ".q") found.push_back(fs::relative(entry.path(), SOURCE_DIR).string());
  std::sort(found.begin(), found.end());
  return found;
}

class ProgramDifferentialTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    SetTrapHook(RecordTrap);
    SetFatalErrorHook(RecordFatal);
    SetSignalHook(RecordSignal);
    SetTraceHook(SilentTrace);
  }
  void TearDown() override {
    SetTrapHook(DefaultTrap);
    SetFatalErrorHook(DefaultFatalError);
    SetSignalHook(DefaultSignal);
    SetTraceHook(DefaultTrace);
    Interpreter::SetPlainOnly(false);
  }
};

TEST_P(ProgramDifferentialTest, TranslatedMatchesPlainAtEveryStop) {
  TempDir work("quarn-differential");
  fs::copy_file(fs::path(SOURCE_DIR) / GetParam(), work.Path() / "program.q");
  (void)Capture("cd " + Quoted(work.Path().string()) + " && PATH=" + Quoted(QASM_DIR) + ":\"$PATH\" " +
                Quoted(QUARNC_PATH) + " program.q");
  std::ifstream file(work.Path() / "program.cod", std::ios::binary);
  if (!file) GTEST_SKIP() << "the program does not compile";
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  g_console[1].clear();
  g_console[2].clear();
  std::unique_ptr<QCodeBlock> block = LoadCodeBlockFromMemory("program", image.data(), image.size());
  ASSERT_NE(block, nullptr);
  QContext plain, translated;
  QContext* both[] = {&plain, &translated};
  for (int k = 0; k < 2; ++k) {
    both[k]->SetContextId(k + 1);
    both[k]->AttachCodeBlock(block.get());
    ASSERT_TRUE(both[k]->SelectEntry("main"));
  }
  // Every instruction of the first 3,000, then strides of 1,009 up to
  // 3,000,000 instructions; the benchmarks run far longer and are compared
  // that far.
  uint64_t executed = 0;
  for (int stop = 0; !plain.IsFinished() && executed < 3000000; ++stop) {
    const uint64_t budget = stop < 3000 ? 1 : 1009;
    for (int k = 0; k < 2; ++k) {
      Interpreter::SetPlainOnly(k == 0);
      both[k]->SetInstructionBudget(budget);
      quarn::Run(*both[k]);
    }
    executed += budget;
    ASSERT_EQ(State(translated), State(plain)) << "after about " << executed << " instructions";
  }
  EXPECT_EQ(translated.IsFinished(), plain.IsFinished());
}

INSTANTIATE_TEST_SUITE_P(Repository, ProgramDifferentialTest, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace quarn::testing
