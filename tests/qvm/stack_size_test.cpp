/*
 * Checks that a context's stack size, fixed when it is constructed, bounds its pushes, frame
 * accesses and SP and BP moves. Programs are assembled with CodeBuilder, loaded through the
 * fixture and run on contexts of different sizes. Comparing a larger context with the fixture's
 * default one shows that the limit belongs to the context and not to the code block. Load comes
 * before Attach, and the hook record collects the fatal messages the tests compare.
 */
#include <gtest/gtest.h>

#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using O = Opcode;

class StackSizeTest : public VmTest {
 protected:
  // Attaches the loaded block to [other] and selects main there.
  void Attach(QContext& other) {
    other.AttachCodeBlock(block.get());
    ASSERT_TRUE(other.SelectEntry("main"));
  }
  using VmTest::RunQuietly;
  // Overloading the name here would hide the fixture's version without the using line above.
  void RunQuietly(QContext& other) {
    ::testing::internal::CaptureStdout();
    quarn::Run(other);
    (void)::testing::internal::GetCapturedStdout();
  }
};

TEST_F(StackSizeTest, TheSizeIsChosenAtCreationWithinItsBounds) {
  struct Case {
    int32_t Asked;
    int32_t Cells;
  };
  // Requests below 1 are raised to 1 and those above the maximum are cut to it.
  for (const Case& c : {Case{QContext::kDefaultStackCells, 513}, Case{1, 1}, Case{0, 1}, Case{-7, 1},
                        Case{100000, 100000}, Case{QContext::kMaxStackCells + 1, QContext::kMaxStackCells}}) {
    SCOPED_TRACE(c.Asked);
    QContext sized(c.Asked);
    EXPECT_EQ(sized.StackCells(), c.Cells);
    EXPECT_EQ(sized.StackTopIndex(), c.Cells - 1);
    EXPECT_EQ(sized.StackCell(c.Cells - 1).Kind(), VariantKind::Empty);
    EXPECT_EQ(&sized.StackCell(c.Cells), &sized.StackCell(-1));  // outside reads the one Empty
  }
  EXPECT_EQ(context.StackCells(), QContext::kDefaultStackCells);
  EXPECT_EQ(context.StackTopIndex(), QContext::StackTop);
}

TEST_F(StackSizeTest, PushAndPopUseTheContextsSize) {
  Load(CodeBuilder().Op(O::HALT));
  QContext small(4);
  Attach(small);  // the return offset is cell 0
  // Cells 1 to 3 take these values, so SP reaches the last index, 3, and the next push must fail
  // without moving it.
  for (int i = 1; i < 4; ++i) small.Push(Variant::Integer(i));
  EXPECT_EQ(small.SP(), 3);
  EXPECT_TRUE(Hooks().Fatal.empty());
  small.Push(Variant::Integer(9));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack overflow"});
  EXPECT_EQ(small.SP(), 3);
  EXPECT_EQ(small.LastStop(), QStopReason::StackFault);
}

// Frame cells, SP and BP moves are checked against the context's own top.
TEST_F(StackSizeTest, FrameCellsAndStackMovesAreBoundByTheSize) {
  struct Case {
    const char* Name;
    CodeBuilder Code;
  };
  // 900 lies between the two sizes: inside 1000 cells, beyond the default's last index, 512.
  const Case cases[] = {
      {"PUSHDISP", CodeBuilder().Op(O::PUSHDISP, 900).Op(O::HALT)},
      {"POPDISP", CodeBuilder().Op(O::PUSHI, 5).Op(O::POPDISP, 900).Op(O::HALT)},
      {"ADDSP", CodeBuilder().Op(O::ADDSP, 900).Op(O::HALT)},
      {"POPBP", CodeBuilder().Op(O::PUSHI, 900).Op(O::POPBP).Op(O::HALT)},
      {"MTSD", CodeBuilder().Op(O::ADDSP, 900).Op(O::PUSHI, 1).Op(O::MTSD, -50).Op(O::HALT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts with an empty record, because the default run below must leave exactly one
    // message.
    Hooks() = HookRecord();
    Load(c.Code);
    QContext big(1000);
    Attach(big);
    RunQuietly(big);
    EXPECT_TRUE(Hooks().Fatal.empty()) << Hooks().Fatal.front();
    EXPECT_EQ(big.LastStop(), QStopReason::Finished);

    RunQuietly();  // the default context: 513 cells
    ASSERT_EQ(Hooks().Fatal.size(), 1u);
    EXPECT_EQ(context.LastStop(), QStopReason::CodeFault) << Hooks().Fatal[0];
  }
}

// int down(int n) { int r; if (n < 1) r = 0; else r = down(n - 1) + 1; return r; }
// as the compiler writes it, called as down(n).
CodeBuilder Countdown(int32_t n) {
  CodeBuilder b;
  b.Op(O::PUSHI, n).Op(O::CALL, 16).Op(O::POPR, 0).Op(O::HALT);
  const int32_t down = b.Here();
  EXPECT_EQ(down, 16);
  // BP now points at the saved BP: the return offset is at -1, the argument at -2 and r at 1, four
  // cells a level.
  b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 1);
  b.Op(O::PUSHDISP, -2).Op(O::PUSHI, 1).Op(O::LT);
  const int32_t jz = b.Here();
  b.Op(O::JZ, 0);
  b.Op(O::PUSHI, 0).Op(O::POPDISP, 1);
  const int32_t jmp = b.Here();
  b.Op(O::JMP, 0);
  const int32_t recurse = b.Here();
  b.Op(O::PUSHDISP, -2).Op(O::PUSHI, 1).Op(O::SUB).Op(O::CALL, down).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, 1);
  const int32_t end = b.Here();
  // The result overwrites the argument, so after RET it is on top of the caller's stack.
  b.Op(O::PUSHDISP, 1).Op(O::POPDISP, -2).Op(O::MBPSP).Op(O::POPBP).Op(O::RET);
  auto patch = [&](int32_t at, int32_t target) {
    // The operand follows the opcode byte, lowest byte first.
    for (int i = 0; i < 4; ++i) b.Bytes[at + 1 + i] = static_cast<uint8_t>(uint32_t(target) >> (8 * i));
  };
  patch(jz, recurse);
  patch(jmp, end);
  return b;
}

TEST_F(StackSizeTest, ARecursionNests100000DeepOnABigStack) {
  Load(Countdown(100000), 1);
  // 1,048,576 cells; the recursion needs about 400,000.
  QContext big(1 << 20);
  Attach(big);
  RunQuietly(big);
  EXPECT_TRUE(Hooks().Fatal.empty());
  EXPECT_EQ(big.LastStop(), QStopReason::Finished);
  EXPECT_EQ(big.Registers()[0].IntegerValue(), 100000);
  // POPR took the result, leaving only the return offset in cell 0.
  EXPECT_EQ(big.SP(), 0);

  RunQuietly();  // the default stack holds about 128 levels
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack overflow"});
  EXPECT_EQ(context.LastStop(), QStopReason::StackFault);
  EXPECT_TRUE(context.IsFinished());
  EXPECT_EQ(context.SP(), QContext::StackTop);
}

}  // namespace
}  // namespace quarn::testing
