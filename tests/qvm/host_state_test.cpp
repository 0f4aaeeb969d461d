// What a host finds without globals of its own: the context a hook is called
// for, the context's user data, and the trace line it may route or silence.
#include <gtest/gtest.h>

#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// What the hooks below saw of CurrentContext().
struct Seen {
  std::vector<const QContext*> Contexts;
  std::vector<void*> UserData;
  std::vector<std::string> TraceLines;
  QContext* Nested = nullptr;  // run by the trap hook when set
};
Seen g_seen;

void NoteCurrent() {
  QContext* current = CurrentContext();
  g_seen.Contexts.push_back(current);
  g_seen.UserData.push_back(current != nullptr ? current->UserData() : nullptr);
}
void NoteTrap(int32_t, std::string_view) {
  NoteCurrent();
  if (QContext* nested = g_seen.Nested) {
    g_seen.Nested = nullptr;
    quarn::Run(*nested);
    NoteCurrent();  // the outer context again
  }
}
void NoteFatal(int32_t, std::string_view) { NoteCurrent(); }
// Loads a file that is not there, from inside a run.
void LoadFromTrap(int32_t, std::string_view) { LoadCodeBlock("/nonexistent/dir/x.cod"); }
void RouteTrace(const QContext& context) {
  NoteCurrent();
  g_seen.TraceLines.push_back(TraceLine(context));
}
QNativeResult NoteInRoutine(void*, const QArgWord*, int32_t) {
  NoteCurrent();
  return QNativeResult::None();
}

class HostStateTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    g_seen = Seen();
  }
  void TearDown() override {
    SetTraceHook(DefaultTrace);
    VmTest::TearDown();
  }
};

TEST_F(HostStateTest, UserDataIsTheHostsAndOutlivesAttaching) {
  EXPECT_EQ(context.UserData(), nullptr);
  int mine = 0;
  context.SetUserData(&mine);
  Load(CodeBuilder().Op(Opcode::HALT));
  context.AttachCodeBlock(nullptr);
  EXPECT_EQ(context.UserData(), &mine);
}

// Hooks, routines and the trace hook see the context they are called for,
// an inner run sees its own and the outer one comes back after it; outside
// a run there is none.
TEST_F(HostStateTest, CurrentContextDuringHooksRoutinesAndNestedRuns) {
  RegisterExternal("hoststate.note", nullptr, NoteInRoutine, {kKindNone, {}});
  SetTrapHook(NoteTrap);
  SetTraceHook(SilentTrace);
  int outer_data = 1, inner_data = 2;
  context.SetUserData(&outer_data);
  QContext inner;
  inner.SetUserData(&inner_data);
  std::vector<uint8_t> image = MainFile(CodeBuilder().Op(Opcode::PUSHI, 1).Op(Opcode::TRAP));
  auto inner_block = LoadCodeBlockFromMemory("inner", image.data(), image.size());
  inner.AttachCodeBlock(inner_block.get());
  ASSERT_TRUE(inner.SelectEntry("main"));
  g_seen.Nested = &inner;

  EXPECT_EQ(CurrentContext(), nullptr);
  RunProgram(CodeBuilder().Op(Opcode::PUSHI, 1).Op(Opcode::TRAP).Op(Opcode::CALLE, "hoststate.note"));
  EXPECT_EQ(CurrentContext(), nullptr);
  EXPECT_EQ(g_seen.Contexts, (std::vector<const QContext*>{&context, &inner, &context, &context}));
  EXPECT_EQ(g_seen.UserData, (std::vector<void*>{&outer_data, &inner_data, &outer_data, &outer_data}));
}

// A stack fault of Push outside Run names its context; the loader's reports
// name none, even when a hook of a running context loads.
TEST_F(HostStateTest, CurrentContextOfReports) {
  SetFatalErrorHook(NoteFatal);
  Load(CodeBuilder().Op(Opcode::HALT));
  while (context.SP() < QContext::StackTop) context.Push(Variant::Integer(0));
  context.Push(Variant::Integer(0));
  ASSERT_EQ(context.LastStop(), QStopReason::StackFault);
  EXPECT_EQ(g_seen.Contexts, std::vector<const QContext*>{&context});

  g_seen = Seen();
  SetTrapHook(LoadFromTrap);
  RunProgram(CodeBuilder().Op(Opcode::PUSHI, 1).Op(Opcode::TRAP));
  EXPECT_EQ(g_seen.Contexts, std::vector<const QContext*>{nullptr});
}

TEST_F(HostStateTest, TheTraceLineIsRoutedSilencedOrWrittenAsBefore) {
  const CodeBuilder code = CodeBuilder().Op(Opcode::PUSHI, 4).Op(Opcode::PUSHI, 2).Op(Opcode::SLEEP);
  Load(code);
  context.SetContextId(9);
  EXPECT_EQ(CurrentTraceHook(), DefaultTrace);
  EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 9 at 0 stack 0\n");

  SetTraceHook(RouteTrace);
  SetTraceHook(nullptr);  // ignored, as for every slot
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_EQ(g_seen.TraceLines, std::vector<std::string>{"QUARN DEBUG: executing 9 at 10 stack 2"});
  EXPECT_EQ(g_seen.Contexts, std::vector<const QContext*>{&context});

  SetTraceHook(SilentTrace);
  EXPECT_EQ(RunCapturing(), "");
  EXPECT_EQ(context.LastStop(), QStopReason::Finished);
}

TEST(TraceLine, FormatsTheFieldsOfTheContext) {
  QContext context;
  context.SetContextId(-3);
  EXPECT_EQ(TraceLine(context), "QUARN DEBUG: executing -3 at 0 stack 0");
  CaptureStdout();
  DefaultTrace(context);
  SilentTrace(context);
  EXPECT_EQ(GetCapturedStdout(), "QUARN DEBUG: executing -3 at 0 stack 0\n");
}

}  // namespace
}  // namespace quarn::testing
