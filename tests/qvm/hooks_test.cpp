/*
 * Tests the hooks through which the VM reports fatal errors, traps and signals, and asks for waits
 * and member values. The first tests call the default hooks directly and check their output or
 * result. The fixture-based ones go through the setters, run small bytecode programs, and then
 * look at what the hooks recorded, what was printed, or what was left on the stack. Hooks must be
 * installed before the run that is meant to reach them.
 */
#include <gtest/gtest.h>

#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(DefaultHooks, FatalErrorAndTrapPrintOneLineEach) {
  CaptureStdout();
  DefaultFatalError(7, "could not open x");
  DefaultTrap(7, "1.5");
  EXPECT_EQ(GetCapturedStdout(), "fatal vm error: could not open x\nTrap: 1.5\n");
}

TEST(DefaultHooks, GetAnswersNullAndWaitGoesOn) {
  // Starts as a non-null value, so the Null seen below can only come from DefaultGet overwriting
  // it.
  Variant result = Variant::Integer(3);
  DefaultGet(Variant::String("obj"), "key", result);
  EXPECT_EQ(result.Kind(), VariantKind::Null);
  EXPECT_TRUE(DefaultWait(0, "anything"));
  CaptureStdout();
  DefaultSignal(0, "go");
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(VmTest, SettersIgnoreNullAndKeepTheCurrentHook) {
  SetFatalErrorHook(nullptr);
  SetTrapHook(nullptr);
  SetGetHook(nullptr);
  SetSignalHook(nullptr);
  SetWaitHook(nullptr);
  EXPECT_NE(CurrentFatalErrorHook(), nullptr);
  // Being non-null is not enough: a setter that fell back to the default on null would pass that
  // check, so each hook is also compared with its default.
  EXPECT_NE(CurrentFatalErrorHook(), DefaultFatalError);
  EXPECT_NE(CurrentTrapHook(), DefaultTrap);
  EXPECT_NE(CurrentGetHook(), DefaultGet);
  EXPECT_NE(CurrentSignalHook(), DefaultSignal);
  EXPECT_NE(CurrentWaitHook(), DefaultWait);
}

TEST_F(VmTest, TrapWithDefaultHookAfterNullSetterStillPrints) {
  SetTrapHook(DefaultTrap);
  SetTrapHook(nullptr);
  Load(CodeBuilder().Op(Opcode::PUSHS, "hello").Op(Opcode::TRAP));
  EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 0 at 0 stack 0\nTrap: hello\n");
}

TEST_F(VmTest, EveryHookIsReachedFromItsInstruction) {
  Hooks().GetAnswer = Variant::Integer(42);
  RunProgram(CodeBuilder()
                 .Op(Opcode::PUSHI, 5)
                 .Op(Opcode::TRAP)
                 .Op(Opcode::PUSHS, "ready")
                 .Op(Opcode::SIGNAL)
                 .Op(Opcode::PUSHS, "door")
                 .Op(Opcode::WAIT)
                 .Op(Opcode::PUSHS, "obj")
                 .Op(Opcode::PUSHS, "width")
                 .Op(Opcode::GET));
  // The integer operand 5 reaches the trap hook as the text "5".
  EXPECT_EQ(Hooks().Traps, std::vector<std::string>{"5"});
  EXPECT_EQ(Hooks().Signals, std::vector<std::string>{"ready"});
  EXPECT_EQ(Hooks().Waits, std::vector<std::string>{"door"});
  EXPECT_EQ(Hooks().GetKeys, std::vector<std::string>{"width"});
  ASSERT_EQ(Top().Kind(), VariantKind::Integer);
  EXPECT_EQ(Top().IntegerValue(), 42);
  EXPECT_TRUE(Hooks().Fatal.empty());
}

TEST_F(VmTest, DefaultGetPushesNull) {
  SetGetHook(DefaultGet);
  RunProgram(CodeBuilder().Op(Opcode::PUSHI, 1).Op(Opcode::PUSHS, "k").Op(Opcode::GET));
  EXPECT_EQ(Top().Kind(), VariantKind::Null);
  EXPECT_EQ(context.SP(), 1);  // the return offset and the answer
}

// Starts at -1, which differs from both ids used below, so a hook that never ran cannot look like
// a pass.
int32_t g_last_trap_id = -1;
void TrapId(int32_t id, std::string_view) { g_last_trap_id = id; }

TEST_F(VmTest, HooksReceiveTheContextIdAndTheLoaderReportsWithZero) {
  SetTrapHook(TrapId);
  // TRAP reports first, then POPR 9 fails, so a single run exercises both the trap and fatal hooks
  // with id 17.
  Load(CodeBuilder().Op(Opcode::PUSHI, 1).Op(Opcode::TRAP).Op(Opcode::POPR, 9));
  context.SetContextId(17);
  std::string out = RunCapturing();
  EXPECT_EQ(out, "QUARN DEBUG: executing 17 at 0 stack 0\n");
  EXPECT_EQ(g_last_trap_id, 17);
  ASSERT_EQ(Hooks().FatalIds.size(), 1u);
  EXPECT_EQ(Hooks().FatalIds[0], 17);

  // The context still has id 17 here, yet a failed load reports 0.
  LoadCodeBlock("/nonexistent/dir/file.cod");
  ASSERT_EQ(Hooks().FatalIds.size(), 2u);
  EXPECT_EQ(Hooks().FatalIds[1], 0);
}

}  // namespace
}  // namespace quarn::testing
