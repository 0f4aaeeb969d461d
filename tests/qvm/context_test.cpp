/*
 * Checks the state of a context around a run: IP, SP, BP, registers, stack cells, symbol lookup
 * and stack faults. Most tests attach a small block loaded from an in-memory image, then push, pop
 * or select an entry by hand and compare what the context shows. Attaching sets IP and SP to -1,
 * and selecting an entry then pushes a return offset and moves IP to the symbol's address. Fatal
 * reports collect in the fixture's hook record, which the fault tests compare as a whole, so a
 * repeated report fails them too.
 */
#include <gtest/gtest.h>

#include "vm_fixture.h"

namespace quarn::testing {
namespace {

class ContextTest : public VmTest {
 protected:
  // The caller keeps the returned pointer for as long as the context uses the block, since the
  // tests attach only the raw pointer. The code is three bytes long, so symbol addresses 0 to 2
  // lie inside it.
  std::unique_ptr<QCodeBlock> Block(int32_t dataSize, const std::vector<SymbolRecord>& symbols) {
    std::vector<uint8_t> image = CodeFile({0x71, 0x71, 0x71}, dataSize, symbols);
    return LoadCodeBlockFromMemory("ctx", image.data(), image.size());
  }
};

// IP and SP start at 0 here, not at the -1 that attaching sets, yet a context without a block
// already counts as finished.
TEST_F(ContextTest, ANewContextIsAllZeros) {
  EXPECT_EQ(context.IP(), 0);
  EXPECT_EQ(context.SP(), 0);
  EXPECT_EQ(context.BP(), 0);
  EXPECT_EQ(context.SleepCount(), 0);
  EXPECT_EQ(context.ContextId(), 0);
  EXPECT_EQ(context.CodeBlock(), nullptr);
  EXPECT_TRUE(context.Registers().empty());
  for (int32_t i = 0; i <= QContext::StackTop; ++i) EXPECT_EQ(context.StackCell(i).Kind(), VariantKind::Empty);
  EXPECT_TRUE(context.IsFinished());
  EXPECT_FALSE(context.IsSuspended());
}

TEST_F(ContextTest, AttachSizesTheRegistersWithIntegerZeros) {
  auto none = Block(0, {});
  context.AttachCodeBlock(none.get());
  EXPECT_TRUE(context.Registers().empty());

  auto three = Block(3, {});
  context.AttachCodeBlock(three.get());
  ASSERT_EQ(context.Registers().size(), 3u);
  for (const Variant& r : context.Registers()) {
    EXPECT_EQ(r.Kind(), VariantKind::Integer);
    EXPECT_EQ(r.IntegerValue(), 0);
  }
  EXPECT_EQ(context.IP(), -1);
  EXPECT_EQ(context.SP(), -1);

  // Attaching null still resets the context: the three registers of the block before it must go.
  context.AttachCodeBlock(nullptr);
  EXPECT_TRUE(context.Registers().empty());
  EXPECT_EQ(context.IP(), -1);
  EXPECT_EQ(context.SP(), -1);
  EXPECT_EQ(context.CodeBlock(), nullptr);
}

TEST_F(ContextTest, AttachKeepsBPAndTheStackCells) {
  // The return offset takes cell 0, so 9 lands in cell 1 and MSPBP sets BP to 1.
  Load(CodeBuilder().Op(Opcode::PUSHI, 9).Op(Opcode::MSPBP).Op(Opcode::PUSHI, 4).Op(Opcode::SLEEP));
  RunQuietly();
  ASSERT_EQ(context.BP(), 1);
  ASSERT_EQ(context.SleepCount(), 1);
  context.AttachCodeBlock(block.get());
  EXPECT_EQ(context.BP(), 1);
  EXPECT_EQ(context.SleepCount(), 0);
  EXPECT_EQ(context.StackCell(1).IntegerValue(), 9);
}

TEST_F(ContextTest, FindSymbol) {
  // The result -1 stands both for no block and for an unknown name, as 0 is a valid address.
  EXPECT_EQ(context.FindSymbol("main"), -1);
  auto b = Block(0, {{"main", 2}, {"f", 1}});
  context.AttachCodeBlock(b.get());
  EXPECT_EQ(context.FindSymbol("main"), 2);
  EXPECT_EQ(context.FindSymbol("f"), 1);
  EXPECT_EQ(context.FindSymbol("g"), -1);
}

TEST_F(ContextTest, SelectEntry) {
  // A failed selection leaves IP and SP as they were: 0 before any attach, -1 after one.
  EXPECT_FALSE(context.SelectEntry("main"));
  EXPECT_EQ(context.IP(), 0);
  EXPECT_EQ(context.SP(), 0);

  auto b = Block(0, {{"main", 2}});
  context.AttachCodeBlock(b.get());
  EXPECT_FALSE(context.SelectEntry("absent"));
  EXPECT_EQ(context.IP(), -1);
  EXPECT_EQ(context.SP(), -1);

  EXPECT_TRUE(context.SelectEntry("main"));
  EXPECT_EQ(context.IP(), 2);
  EXPECT_EQ(context.SP(), 0);
  EXPECT_EQ(Top().Kind(), VariantKind::Integer);
  // This is the return offset for main's own RET; -1 lies outside the code, so returning from main
  // ends the run.
  EXPECT_EQ(Top().IntegerValue(), -1);
  EXPECT_FALSE(context.IsFinished());
  EXPECT_FALSE(context.IsSuspended());
}

TEST_F(ContextTest, TheStackHolds513CellsAndReportsOverflow) {
  auto b = Block(0, {});
  context.AttachCodeBlock(b.get());
  // StackTop is the highest index, 512, so the inclusive loop fills all 513 cells and leaves each
  // index as its cell's value.
  for (int32_t i = 0; i <= QContext::StackTop; ++i) context.Push(Variant::Integer(i));
  EXPECT_EQ(context.SP(), 512);
  EXPECT_TRUE(Hooks().Fatal.empty());

  context.Push(Variant::Integer(1000));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack overflow"});
  EXPECT_EQ(context.SP(), 512);
  EXPECT_EQ(Top().IntegerValue(), 512);  // the failed push dropped its value
}

TEST_F(ContextTest, PopReportsUnderflowAndHandsOutEmpty) {
  auto b = Block(0, {});
  context.AttachCodeBlock(b.get());
  Variant v = context.Pop();
  EXPECT_EQ(v.Kind(), VariantKind::Empty);
  EXPECT_EQ(context.SP(), -1);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack underflow"});
}

// Outside Run, as inside: a stack fault is reported once, leaves the stack
// as it was and finishes the context until it is started again.
TEST_F(ContextTest, AStackFaultOfTheHostFinishesTheContext) {
  auto b = Block(0, {{"main", 1}});
  for (bool overflow : {true, false}) {
    SCOPED_TRACE(overflow ? "overflow" : "underflow");
    Hooks() = HookRecord();
    context.AttachCodeBlock(b.get());
    ASSERT_TRUE(context.SelectEntry("main"));
    // SelectEntry has filled cell 0, so 512 more pushes end at SP 512, while a single pop empties
    // the stack to SP -1. Neither is a fault yet.
    const int32_t end = overflow ? QContext::StackTop : -1;
    if (overflow)
      for (int32_t i = 0; i < QContext::StackTop; ++i) context.Push(Variant::Integer(i));
    else
      context.Pop();
    ASSERT_EQ(context.SP(), end);
    ASSERT_TRUE(Hooks().Fatal.empty());

    for (int i = 0; i < 3; ++i) {
      // In the overflow case the push has to come first, as a pop on the full stack would succeed.
      // After the fault, Pop hands out Empty although the cells are full, and Push drops its value
      // even where the stack is empty.
      if (overflow) context.Push(Variant::Integer(1000));
      EXPECT_EQ(context.Pop().Kind(), VariantKind::Empty);
      context.Push(Variant::Integer(1000));
    }
    EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{overflow ? "data stack overflow" : "data stack underflow"});
    EXPECT_EQ(context.SP(), end);
    EXPECT_EQ(context.LastStop(), QStopReason::StackFault);
    EXPECT_TRUE(context.IsFinished());
    EXPECT_FALSE(context.IsSuspended());
    // Not even the trace line appears, so the faulted context runs no instruction.
    EXPECT_EQ(RunCapturing(), "");
  }
  // Selecting the entry starts the context again.
  ASSERT_TRUE(context.SelectEntry("main"));
  EXPECT_EQ(context.LastStop(), QStopReason::NotRun);
  EXPECT_EQ(context.SP(), 0);
  EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 0 at 1 stack 0\n");
  EXPECT_EQ(context.LastStop(), QStopReason::Finished);
}

TEST_F(ContextTest, SelectEntryOnAFullStackFails) {
  auto b = Block(0, {{"main", 1}});
  context.AttachCodeBlock(b.get());
  for (int32_t i = 0; i <= QContext::StackTop; ++i) context.Push(Variant::Integer(i));
  // Selecting has to push the return offset, and no cell is left for it.
  EXPECT_FALSE(context.SelectEntry("main"));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack overflow"});
  EXPECT_EQ(context.LastStop(), QStopReason::StackFault);
  EXPECT_TRUE(context.IsFinished());
}

TEST_F(ContextTest, PopLeavesTheCellInPlace) {
  auto b = Block(0, {});
  context.AttachCodeBlock(b.get());
  context.Push(Variant::String("kept"));
  Variant v = context.Pop();
  EXPECT_EQ(v.StringValue(), "kept");
  // Pop only lowers SP; the old value stays in its cell until a later push overwrites it.
  EXPECT_EQ(context.StackCell(0).StringValue(), "kept");
}

TEST_F(ContextTest, PushOfAStackCellCopiesItFirst) {
  auto b = Block(0, {});
  context.AttachCodeBlock(b.get());
  context.Push(Variant::String("a"));
  context.Push(Variant::String("b"));
  context.Pop();
  // Cell 1 still holds "b"; pushing a copy of it writes that same cell.
  context.Push(context.StackCell(1));
  EXPECT_EQ(context.SP(), 1);
  EXPECT_EQ(Top().StringValue(), "b");
}

}  // namespace
}  // namespace quarn::testing
