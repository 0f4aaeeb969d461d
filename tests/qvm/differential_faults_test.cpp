// Hand-made code in the shapes the compiler writes (frame arithmetic into a
// cell, compare and branch, loop steps, calls, frame entry and exit, moves,
// register arithmetic), where a value error, a cell outside the stack, a full
// stack, a jump or call outside the code or a bad frame strikes in the
// middle of what a fast step may cover. Each program runs plain, fast, and
// plain up to every budget stop with the rest fast; all runs must record the
// same reports and hook calls with the same state seen and end the same.
// Each runs on a default-sized stack and on a small one, whose loop differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "code_builder.h"
#include "differential_run.h"

namespace quarn::differential {
namespace {

using quarn::testing::CodeBuilder;
using O = Opcode;

// A value a frame cell starts with, and the code that pushes it.
struct Value {
  const char* Name;
  std::function<void(CodeBuilder&)> Push;
};

// GET with an empty key gives Null (RecordGet).
const Value kNull{"Null", [](CodeBuilder& c) { c.Op(O::PUSHI, 0).Op(O::PUSHS, "").Op(O::GET); }};
const Value kValues[] = {
    {"Integer 6", [](CodeBuilder& c) { c.Op(O::PUSHI, 6); }},
    {"Integer max", [](CodeBuilder& c) { c.Op(O::PUSHI, INT32_MAX); }},
    {"Integer min", [](CodeBuilder& c) { c.Op(O::PUSHI, INT32_MIN); }},
    {"Integer -1", [](CodeBuilder& c) { c.Op(O::PUSHI, -1); }},
    {"Double 0.5", [](CodeBuilder& c) { c.PushF(0.5f); }},
    {"Double 3e38", [](CodeBuilder& c) { c.PushF(3e38f); }},
    {"String 12", [](CodeBuilder& c) { c.Op(O::PUSHS, "12"); }},
    {"String x", [](CodeBuilder& c) { c.Op(O::PUSHS, "x"); }},
    {"Boolean true", [](CodeBuilder& c) { c.Op(O::PUSHI, 1).Op(O::PUSHI, 1).Op(O::EQ); }},
    kNull,
    {"Empty", nullptr},  // the cell is never written
};

// Where the sequence under test finds its cells and how much room is left.
struct Frame {
  const char* Name;
  int32_t A = 1, B = 2, To = 3;  // displacements of the operands and the result
  int32_t Room = 100;            // free cells above the top when the sequence starts
};
const Frame kFrames[] = {
    {"cells 1 2 to 3"},
    {"result into operand", 1, 2, 1},
    {"one cell twice", 2, 2, 2},
    {"result into the loop counter", 1, 2, 5},
    {"first cell just above the top", 7, 2, 3},  // SP is 7, BP 1
    {"second cell just above the top", 1, 7, 3},
    {"result just above the top", 1, 2, 7},
    {"first cell above the top", 9, 2, 3},
    {"result above the top", 1, 2, 11},
    {"first cell below the stack", -9, 2, 3},
    {"second cell below the stack", 1, -9, 3},
    {"result below the stack", 1, 2, -9},
    {"first cell past the top", 600, 2, 3},
    {"result past the top", 1, 2, 600},
    {"full stack", 1, 2, 3, 0},
    {"room for one", 1, 2, 3, 1},
    {"room for two", 1, 2, 3, 2},
};

// Stack sizes: the default, whose loop has its top fixed, and a small one.
constexpr int32_t kStackSizes[] = {QContext::kDefaultStackCells, 24};

// What a sequence is given: the frame's cells, SP and the highest cell.
struct Place {
  int32_t A, B, To;
  int32_t SP, Top;
};

// A program: the frame of main (return offset at cell 0, saved BP at 1, BP
// = 1, six frame cells), frame cells 1 and 2 set to [a] and [b], 3 and 4 to
// the Integers 0 and 3, 5 and 6 to [counter] and [bound] (a loop's counter
// and bound), the stack filled up to [frame]'s room, then [sequence]
// (given the builder and the offset of the code after it, for jump targets),
// then a trap of 77 that shows the sequence was left at its end, and HALT.
// Offset [kElsewhere] after the code holds a trap of 88 and a RET.
using Sequence = std::function<void(CodeBuilder&, const Place&)>;
std::vector<uint8_t> Program(const Value& a, const Value& b, const Frame& frame, int32_t stackCells,
                             const Sequence& sequence, int32_t counter, int32_t bound) {
  CodeBuilder c;
  c.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 6);
  if (a.Push) a.Push(c), c.Op(O::POPDISP, 1);
  if (b.Push) b.Push(c), c.Op(O::POPDISP, 2);
  c.Op(O::PUSHI, 0).Op(O::POPDISP, 3).Op(O::PUSHI, 3).Op(O::POPDISP, 4);
  c.Op(O::PUSHI, counter).Op(O::POPDISP, 5).Op(O::PUSHI, bound).Op(O::POPDISP, 6);
  // SP is 7 here; the highest cell is stackCells - 1.
  const int32_t fill = stackCells - 1 - 7 - frame.Room;
  if (fill > 0) c.Op(O::ADDSP, fill);
  sequence(c, Place{frame.A, frame.B, frame.To, 7 + std::max(fill, 0), stackCells - 1});
  c.Op(O::PUSHI, 77).Op(O::TRAP).Op(O::HALT);
  c.Op(O::PUSHI, 88).Op(O::TRAP).Op(O::RET);
  return quarn::testing::MainFile(c, 3);
}

// The fewest instructions Program runs before the sequence: the frame and
// the four Integers, for values that need no code and a stack without fill.
constexpr uint64_t kSetUpInstructions = 3 + 4 + 4;

// The trap of 88 lies this far after the end of the sequence.
constexpr int32_t kAfterEnd = 5 + 1 + 1;

class DifferentialFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallRecordingHooks(); }
  void TearDown() override {
    RestoreDefaultHooks();
    RecordProperty("programs", checked_);
    RecordProperty("endless_dropped", endless_);
  }

  // Checks [sequence]: every value against an Integer on either side and a
  // few other pairs on the plain frame, on the default stack; and every
  // other frame with two Integers on both stack sizes, as only the bounds
  // differ between them.
  void CheckAll(const std::string& shape, const Sequence& sequence, int32_t counter = 0, int32_t bound = 3) {
    std::vector<std::pair<const Value*, const Value*>> pairs;
    const Value& six = kValues[0];
    for (const Value& v : kValues) {
      pairs.emplace_back(&v, &six);
      if (&v != &six) pairs.emplace_back(&six, &v);
    }
    for (auto [a, b] : {std::pair{7, 6}, {4, 8}, {9, 10}, {1, 1}, {2, 3}, {5, 4}}) pairs.emplace_back(&kValues[a], &kValues[b]);
    const int32_t cells = QContext::kDefaultStackCells;
    for (auto [a, b] : pairs)
      Check(shape + ", " + a->Name + " and " + b->Name, Program(*a, *b, kFrames[0], cells, sequence, counter, bound),
            cells);
    for (int32_t size : kStackSizes)
      for (const Frame& frame : kFrames)
        if (&frame != &kFrames[0])
          Check(shape + ", " + frame.Name + ", " + std::to_string(size) + " cells",
                Program(six, kValues[3], frame, size, sequence, counter, bound), size);
  }

  void Check(const std::string& name, const std::vector<uint8_t>& image, int32_t stackCells) {
    std::unique_ptr<QCodeBlock> block = LoadCodeBlockFromMemory("case", image.data(), image.size());
    ASSERT_NE(block, nullptr) << name;
    Watchdog::Label(name);
    Limits limits;
    limits.Instructions = 20'000;
    uint64_t length = 0;
    // Budget stops from the end of the frame set-up on.
    EXPECT_EQ(CheckProgram(*block, limits, kStopWork, length, stackCells, kSetUpInstructions), "") << name;
    ++checked_;
    if (length == 0) ++endless_;
  }

  int checked_ = 0, endless_ = 0;
};

const O kArithmetic[] = {O::ADD, O::SUB, O::MUL};
const O kCompares[] = {O::LT, O::GT, O::LTE, O::GTE, O::EQ};
const O kBranches[] = {O::JZ, O::JNZ};

// D D op P and D I op P, with every operation and odd constants.
TEST_F(DifferentialFaultTest, ArithmeticIntoACell) {
  for (O op : kArithmetic) {
    CheckAll("D D op P", [op](CodeBuilder& c, const Place& f) {
      c.Op(O::PUSHDISP, f.A).Op(O::PUSHDISP, f.B).Op(op).Op(O::POPDISP, f.To);
    });
    for (int32_t k : {1, -1, INT32_MAX, INT32_MIN})
      CheckAll("D I op P", [op, k](CodeBuilder& c, const Place& f) {
        c.Op(O::PUSHDISP, f.A).Op(O::PUSHI, k).Op(op).Op(O::POPDISP, f.To);
      });
    // The operands come from elsewhere; only op P is one step.
    CheckAll("R D op P", [op](CodeBuilder& c, const Place& f) {
      c.Op(O::PUSHDISP, f.A).Op(O::NOP).Op(O::PUSHDISP, f.B).Op(op).Op(O::POPDISP, f.To);
    });
  }
}

// D D cmp J and D I cmp J, with targets inside the code, at its end and
// outside it (reported, then the run goes on or ends).
TEST_F(DifferentialFaultTest, CompareAndBranch) {
  for (O cmp : kCompares)
    for (O branch : kBranches) {
      CheckAll("D D cmp J", [cmp, branch](CodeBuilder& c, const Place& f) {
        const int32_t start = c.Here();
        c.Op(O::PUSHDISP, f.A).Op(O::PUSHDISP, f.B).Op(cmp).Op(branch, start + 16 + kAfterEnd);
      });
      for (int32_t target : {-1, 100000, INT32_MIN})
        CheckAll("D I cmp J outside", [cmp, branch, target](CodeBuilder& c, const Place& f) {
          c.Op(O::PUSHDISP, f.A).Op(O::PUSHI, 6).Op(cmp).Op(branch, target);
      });
    }
  // A target at the code's end finishes the run.
  CheckAll("D I cmp J to the end", [](CodeBuilder& c, const Place& f) {
    const int32_t start = c.Here();
    c.Op(O::PUSHDISP, f.A).Op(O::PUSHI, 6).Op(O::LT).Op(O::JNZ, start + 16 + kAfterEnd + 5 + 1 + 1);
  });
}

// A loop's counter: its start, the step i = i op k, and the test i cmp n
// whose branch goes back; each row's loop ends after a few turns.
struct Counter {
  int32_t Start;
  O Op;
  int32_t K;
  O Cmp;
  O Branch;
  int32_t Bound;
};
const Counter kCounters[] = {
    {0, O::ADD, 1, O::LT, O::JNZ, 3},
    {0, O::SUB, -1, O::LTE, O::JNZ, 3},
    {3, O::SUB, 1, O::GT, O::JNZ, 0},
    {3, O::ADD, -1, O::GTE, O::JNZ, 0},
    {0, O::ADD, 1, O::EQ, O::JZ, 3},
    {0, O::ADD, 2, O::GTE, O::JZ, 3},
    {3, O::SUB, 1, O::LT, O::JZ, 0},
    {0, O::ADD, 1, O::GT, O::JNZ, 3},                    // leaves at once
    {INT32_MAX - 2, O::ADD, 1, O::LTE, O::JNZ, INT32_MAX},  // steps past the Integer range
    {INT32_MIN + 2, O::SUB, 1, O::GTE, O::JNZ, INT32_MIN},
};

std::string Name(O op) { return std::string(FindOpcode(static_cast<uint8_t>(op))->Mnemonic); }

std::string Describe(const Counter& n) {
  return "counter from " + std::to_string(n.Start) + ", " + Name(n.Op) + " " + std::to_string(n.K) + ", " +
         Name(n.Cmp) + " " + std::to_string(n.Bound) + " " + Name(n.Branch);
}

// Loop steps on the counter in frame cell 5 against a constant bound or the
// bound in cell 6, alone and after a body that works on the frame's cells,
// so that odd values strike on some turn; and a step on the frame's own
// cells, so that the counter is the odd value.
TEST_F(DifferentialFaultTest, LoopSteps) {
  for (const Counter& n : kCounters) {
    auto step = [n](CodeBuilder& c, int32_t back, bool boundInCell) {
      c.Op(O::PUSHDISP, 5).Op(O::PUSHI, n.K).Op(n.Op).Op(O::POPDISP, 5).Op(O::PUSHDISP, 5);
      boundInCell ? c.Op(O::PUSHDISP, 6) : c.Op(O::PUSHI, n.Bound);
      c.Op(n.Cmp).Op(n.Branch, back);
    };
    for (bool boundInCell : {false, true}) {
      const std::string bound = boundInCell ? ", bound in a cell" : ", constant bound";
      CheckAll("loop step, " + Describe(n) + bound,
               [step, boundInCell](CodeBuilder& c, const Place&) { step(c, c.Here(), boundInCell); }, n.Start, n.Bound);
      CheckAll("loop body D D op P and step, " + Describe(n) + bound, [step, boundInCell](CodeBuilder& c, const Place& f) {
        const int32_t body = c.Here();
        c.Op(O::PUSHDISP, f.A).Op(O::PUSHDISP, f.B).Op(O::ADD).Op(O::POPDISP, f.To);
        step(c, body, boundInCell);
      }, n.Start, n.Bound);
      CheckAll("loop body D I op P and step, " + Describe(n) + bound, [step, boundInCell](CodeBuilder& c, const Place& f) {
        const int32_t body = c.Here();
        c.Op(O::PUSHDISP, f.A).Op(O::PUSHI, 7).Op(O::MUL).Op(O::POPDISP, f.To);
        step(c, body, boundInCell);
      }, n.Start, n.Bound);
    }
  }
  // The frame's first cell counts up to its second, or to 3.
  for (O cmp : {O::LT, O::LTE, O::EQ})
    for (bool boundInCell : {false, true})
      CheckAll("loop step on the frame's cells", [cmp, boundInCell](CodeBuilder& c, const Place& f) {
        const int32_t step = c.Here();
        c.Op(O::PUSHDISP, f.A).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, f.A).Op(O::PUSHDISP, f.A);
        boundInCell ? c.Op(O::PUSHDISP, f.B) : c.Op(O::PUSHI, 3);
        c.Op(cmp).Op(cmp == O::EQ ? O::JZ : O::JNZ, step);
      });
}

// D I op CALL into a routine that traps and returns, and outside the code.
TEST_F(DifferentialFaultTest, ArithmeticThenCall) {
  for (O op : kArithmetic)
    for (int32_t target : {0, -1, 100000}) {
      CheckAll("D I op CALL", [op, target](CodeBuilder& c, const Place& f) {
        const int32_t start = c.Here();
        c.Op(O::PUSHDISP, f.A).Op(O::PUSHI, 2).Op(op).Op(O::CALL, target == 0 ? start + 16 + kAfterEnd : target);
      });
    }
}

// PUSHBP MSPBP ADDSP n with n moving SP to each end of the stack and one
// past it; MBPSP POPBP RET on an inner frame whose return offset and saved
// BP are the frame's values, or Integers at and past their bounds.
TEST_F(DifferentialFaultTest, FrameEntryAndExit) {
  // After PUSHBP and MSPBP, SP and BP are SP + 1; ADDSP moves SP by n.
  using Move = int32_t (*)(const Place&);
  for (Move n : {+[](const Place&) { return 0; }, +[](const Place&) { return 3; },
                 +[](const Place& p) { return -(p.SP + 2); }, +[](const Place& p) { return -(p.SP + 3); },
                 +[](const Place& p) { return p.Top - p.SP - 1; }, +[](const Place& p) { return p.Top - p.SP; }})
    CheckAll("enter", [n](CodeBuilder& c, const Place& p) { c.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, n(p)); });
  // The inner frame: BP moves to cell 3, whose saved BP is the value b;
  // the return offset below it is the value a.
  auto leave = [](CodeBuilder& c) { c.Op(O::PUSHBP).Op(O::PUSHI, 2).Op(O::ADD).Op(O::POPBP).Op(O::MBPSP).Op(O::POPBP).Op(O::RET); };
  CheckAll("leave", [leave](CodeBuilder& c, const Place&) { leave(c); });
  // The same with Integers: a return offset to the code after the
  // sequence (20 + 11 bytes long), to the trap of 88, to the end of the
  // code and past it, and to -1; a saved BP at -2, -1, 0, the highest cell
  // and past it.
  for (int32_t to : {0, kAfterEnd, kAfterEnd + 7, kAfterEnd + 8, INT32_MIN})
    for (int32_t saved : {-2, -1, 0, -3, -4}) {
      CheckAll("leave with Integers", [leave, to, saved](CodeBuilder& c, const Place& p) {
        const int32_t after = c.Here() + 31;
        const int32_t bp = saved >= -2 ? saved : saved == -3 ? p.Top : p.Top + 1;
        c.Op(O::PUSHI, to == INT32_MIN ? -1 : after + to).Op(O::POPDISP, 1).Op(O::PUSHI, bp).Op(O::POPDISP, 2);
        leave(c);
      });
    }
}

// D P, and register arithmetic (PUSHR, POPR) with registers that exist and
// one that does not.
TEST_F(DifferentialFaultTest, MovesAndRegisters) {
  CheckAll("D P", [](CodeBuilder& c, const Place& f) { c.Op(O::PUSHDISP, f.A).Op(O::POPDISP, f.To); });
  for (int32_t r : {2, 3, -1}) {
    CheckAll("D P R, R R op P", [r](CodeBuilder& c, const Place& f) {
      const int32_t start = c.Here();
      c.Op(O::PUSHDISP, f.A).Op(O::POPR, 0).Op(O::PUSHDISP, f.B).Op(O::POPR, r);
      c.Op(O::PUSHR, 0).Op(O::PUSHR, r).Op(O::ADD).Op(O::POPDISP, f.To);
      c.Op(O::PUSHR, r).Op(O::PUSHI, 1).Op(O::SUB).Op(O::POPR, 1);
      c.Op(O::PUSHR, 1).Op(O::PUSHDISP, f.B).Op(O::LT).Op(O::JZ, start + 68 + kAfterEnd);
      });
  }
}

}  // namespace
}  // namespace quarn::differential
