/*
 * Connects the VM's hooks to one static record, so that a test can run a small program and then
 * look at what it reported. SetUp replaces the record before it installs the recorders, which
 * keeps calls of an earlier test out. The wait and get recorders also answer from the record, so a
 * test sets those answers before the run. Load must come before a run, because it attaches the
 * block and selects main.
 */
#include "vm_fixture.h"

namespace quarn::testing {

HookRecord& Hooks() {
  static HookRecord record;
  return record;
}

namespace {

void RecordFatal(int32_t id, std::string_view message) {
  Hooks().Fatal.emplace_back(message);
  Hooks().FatalIds.push_back(id);
}
void RecordTrap(int32_t, std::string_view text) { Hooks().Traps.emplace_back(text); }
void RecordSignal(int32_t, std::string_view name) { Hooks().Signals.emplace_back(name); }
bool RecordWait(int32_t, std::string_view name) {
  Hooks().Waits.emplace_back(name);
  return Hooks().WaitAnswer;
}
void RecordGet(const Variant&, std::string_view key, Variant& result) {
  Hooks().GetKeys.emplace_back(key);
  result = Hooks().GetAnswer;
}

}  // namespace

void VmTest::SetUp() {
  Hooks() = HookRecord();
  SetFatalErrorHook(RecordFatal);
  SetTrapHook(RecordTrap);
  SetSignalHook(RecordSignal);
  SetWaitHook(RecordWait);
  SetGetHook(RecordGet);
}

void VmTest::TearDown() {
  SetFatalErrorHook(DefaultFatalError);
  SetTrapHook(DefaultTrap);
  SetSignalHook(DefaultSignal);
  SetWaitHook(DefaultWait);
  SetGetHook(DefaultGet);
  SetInputText("");
}

void VmTest::Load(const CodeBuilder& code, int32_t dataSize, int32_t entry) {
  std::vector<uint8_t> image = CodeFile(code.Bytes, dataSize, {{"main", entry}});
  block = LoadCodeBlockFromMemory("test", image.data(), image.size());
  ASSERT_NE(block, nullptr);
  context.AttachCodeBlock(block.get());
  ASSERT_TRUE(context.SelectEntry("main"));
}

void VmTest::RunProgram(const CodeBuilder& code, int32_t dataSize) {
  Load(code, dataSize);
  RunQuietly();
}

std::string VmTest::RunCapturing() {
  ::testing::internal::CaptureStdout();
  // The qualifier is needed: inside a fixture a plain Run would find the private member of
  // ::testing::Test first.
  quarn::Run(context);
  return ::testing::internal::GetCapturedStdout();
}

void VmTest::RunQuietly() { (void)RunCapturing(); }

}  // namespace quarn::testing
