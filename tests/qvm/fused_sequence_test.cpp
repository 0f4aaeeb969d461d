// The interpreter runs common instruction sequences in one step unless an
// instruction budget is set, in which case it counts plain instructions. These
// tests run each program both ways and require the same end state: every
// stack cell (those above the top included), the registers, the pointers, the
// reports, the traps and any escaping failure.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fused_code.h"
#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using O = Opcode;

// Kind and exact payload of a cell.
std::string Exact(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Empty: return "E";
    case VariantKind::Null: return "N";
    case VariantKind::Integer: return "I" + std::to_string(v.IntegerValue());
    case VariantKind::Single: return "S" + std::to_string(std::bit_cast<uint32_t>(v.SingleValue()));
    case VariantKind::Double: return "D" + std::to_string(std::bit_cast<uint64_t>(v.DoubleValue()));
    case VariantKind::Boolean: return "B" + std::to_string(v.BooleanValue());
    case VariantKind::String: return "T\"" + std::string(v.StringValue()) + "\"";
  }
  return "?";
}

struct EndState {
  std::vector<std::string> Cells;
  std::vector<std::string> Registers;
  int32_t IP = 0, SP = 0, BP = 0;
  QStopReason Stop = QStopReason::NotRun;
  std::vector<std::string> Fatal;
  std::vector<std::string> Traps;
  std::string Escaped;

  bool operator==(const EndState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EndState& s) {
  out << "IP " << s.IP << " SP " << s.SP << " BP " << s.BP << " stop " << int(s.Stop) << " escaped '" << s.Escaped
      << "'\n";
  for (const std::string& f : s.Fatal) out << "  fatal: " << f << "\n";
  for (const std::string& t : s.Traps) out << "  trap: " << t << "\n";
  for (size_t i = 0; i < s.Cells.size(); ++i)
    if (s.Cells[i] != "E") out << "  cell " << i << ": " << s.Cells[i] << "\n";
  for (size_t i = 0; i < s.Registers.size(); ++i) out << "  register " << i << ": " << s.Registers[i] << "\n";
  return out;
}

class FusedSequenceTest : public VmTest {
 protected:
  // Runs [code] from [entry] in a fresh context, plain instruction by
  // instruction when [counted], else as the fast loop runs it. The counted
  // run stops after [budget] instructions.
  EndState RunOnce(const CodeBuilder& code, bool counted, int32_t entry, uint64_t budget = 1000000) {
    Hooks() = HookRecord();
    std::vector<uint8_t> image = CodeFile(code.Bytes, 2, {{"main", entry}});
    std::unique_ptr<QCodeBlock> loaded = LoadCodeBlockFromMemory("test", image.data(), image.size());
    EXPECT_NE(loaded, nullptr);
    QContext run;
    run.AttachCodeBlock(loaded.get());
    run.SelectEntry("main");
    if (counted) run.SetInstructionBudget(budget);
    EndState state;
    ::testing::internal::CaptureStdout();
    try {
      quarn::Run(run);
    } catch (const std::exception& error) {
      state.Escaped = error.what();
    }
    (void)::testing::internal::GetCapturedStdout();
    for (int32_t i = 0; i <= QContext::StackTop; ++i) state.Cells.push_back(Exact(run.StackCell(i)));
    for (const Variant& r : run.Registers()) state.Registers.push_back(Exact(r));
    state.IP = run.IP();
    state.SP = run.SP();
    state.BP = run.BP();
    state.Stop = run.LastStop();
    state.Fatal = Hooks().Fatal;
    state.Traps = Hooks().Traps;
    return state;
  }

  // ExpectSameBothWays for programs that may not end: those the plain run
  // does not finish within 10,000 instructions are left out. Returns whether
  // it ran.
  bool ExpectSameBothWaysIfItEnds(const std::string& name, const CodeBuilder& code) {
    const EndState plain = RunOnce(code, true, 0, 10000);
    if (plain.Stop == QStopReason::Budget) return false;
    const EndState fast = RunOnce(code, false, 0);
    EXPECT_EQ(fast, plain) << name;
    return true;
  }

  void ExpectSameBothWays(const char* name, const CodeBuilder& code, int32_t entry = 0) {
    const EndState plain = RunOnce(code, true, entry);
    ASSERT_NE(plain.Stop, QStopReason::Budget) << name << ": the program does not end";
    const EndState fast = RunOnce(code, false, entry);
    EXPECT_EQ(fast, plain) << name;
  }
};

using Emit = std::function<void(CodeBuilder&)>;

uint8_t F(Fused id) { return static_cast<uint8_t>(id); }

Emit Int(int32_t v) {
  return [v](CodeBuilder& b) { b.Op(O::PUSHI, v); };
}
Emit Real(float v) {
  return [v](CodeBuilder& b) { b.PushF(v); };
}
Emit Text(const char* v) {
  return [v](CodeBuilder& b) { b.Op(O::PUSHS, v); };
}
Emit Truth(bool v) {
  return [v](CodeBuilder& b) { b.Op(O::PUSHI, 1).Op(O::PUSHI, v ? 1 : 2).Op(O::EQ); };
}
Emit Nothing() {
  return [](CodeBuilder&) {};
}
// Exposes a never-written cell on top.
Emit Empty() {
  return [](CodeBuilder& b) { b.Op(O::ADDSP, 1); };
}

// A frame of four locals: cells BP+1 to BP+4 hold [c1] to [c4] (a cell whose
// emitter pushes nothing stays Empty). The cells above the top get Strings,
// so the writes above the top replace counted values.
CodeBuilder Frame(const Emit& c1, const Emit& c2, const Emit& c3 = Nothing(), const Emit& c4 = Nothing()) {
  CodeBuilder b;
  b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 4);
  const Emit* cells[] = {&c1, &c2, &c3, &c4};
  for (int i = 0; i < 4; ++i) {
    CodeBuilder probe;
    (*cells[i])(probe);
    if (probe.Bytes.empty()) continue;
    (*cells[i])(b);
    b.Op(O::POPDISP, i + 1);
  }
  b.Op(O::PUSHS, "above").Op(O::PUSHS, "above").Op(O::PUSHS, "above").Op(O::SUBSP, 3);
  return b;
}

struct Operands {
  const char* Name;
  Emit A, B;
};

const Operands kOperandPairs[] = {
    {"integers", Int(40), Int(2)},
    {"negative integers", Int(-7), Int(-9)},
    {"equal integers", Int(5), Int(5)},
    {"add overflow", Int(2147483647), Int(1)},
    {"sub overflow", Int(INT32_MIN), Int(1)},
    {"mul overflow", Int(65536), Int(65536)},
    {"double and integer", Real(1.5f), Int(3)},
    {"integer and double", Int(3), Real(0.1f)},
    {"doubles", Real(0.1f), Real(0.2f)},
    {"huge doubles", Real(3e38f), Real(3e38f)},
    {"infinity", Real(std::numeric_limits<float>::infinity()), Int(1)},
    {"nan", Real(std::numeric_limits<float>::quiet_NaN()), Int(1)},
    {"strings", Text("ab"), Text("cd")},
    {"numeric text", Text("1"), Int(2)},
    {"bad text", Text("x"), Int(2)},
    {"booleans", Truth(true), Truth(false)},
    {"boolean and integer", Truth(true), Int(5)},
    {"empty cell", Nothing(), Int(1)},
};

const O kArithmetic[] = {O::ADD, O::SUB, O::MUL};
const O kCompares[] = {O::LT, O::GT, O::LTE, O::GTE, O::EQ};
const O kBranches[] = {O::JZ, O::JNZ};

TEST_F(FusedSequenceTest, ArithmeticIntoAFrameCellMatchesThePlainInstructions) {
  for (const Operands& pair : kOperandPairs) {
    for (O op : kArithmetic) {
      // D D op P, with the result into a third cell and into an operand.
      for (int32_t to : {3, 1}) {
        CodeBuilder b = Frame(pair.A, pair.B);
        b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(op).Op(O::POPDISP, to).Op(O::HALT);
        ExpectSameBothWays(pair.Name, b);
      }
      // D I op P
      for (int32_t k : {2, 2147483647}) {
        CodeBuilder constant = Frame(pair.A, pair.B);
        constant.Op(O::PUSHDISP, 1).Op(O::PUSHI, k).Op(op).Op(O::POPDISP, 1).Op(O::HALT);
        ExpectSameBothWays(pair.Name, constant);
      }
      // op P on the two values on top.
      CodeBuilder popped = Frame(pair.A, pair.B);
      popped.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::NOP).Op(op).Op(O::POPDISP, 4).Op(O::HALT);
      ExpectSameBothWays(pair.Name, popped);
    }
  }
}

TEST_F(FusedSequenceTest, CompareAndBranchMatchesThePlainInstructions) {
  for (const Operands& pair : kOperandPairs) {
    for (O compare : kCompares) {
      for (O branch : kBranches) {
        for (bool second_is_cell : {true, false}) {
          CodeBuilder b = Frame(pair.A, pair.B);
          b.Op(O::PUSHDISP, 1);
          if (second_is_cell)
            b.Op(O::PUSHDISP, 2);
          else
            b.Op(O::PUSHI, 5);
          const int32_t target = b.Here() + 12;
          b.Op(compare).Op(branch, target).Op(O::PUSHI, 0).Op(O::HALT);
          ASSERT_EQ(b.Here(), target);
          b.Op(O::PUSHI, 1).Op(O::HALT);
          ExpectSameBothWays(pair.Name, b);
        }
      }
    }
  }
}

TEST_F(FusedSequenceTest, BranchTargetsOutsideTheCodeAreReportedAsBefore) {
  for (int32_t target : {-1, 1000000}) {
    for (O branch : kBranches) {
      CodeBuilder b = Frame(Int(1), Int(2));
      b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::LT).Op(branch, target).Op(O::PUSHS, "next").Op(O::HALT);
      ExpectSameBothWays("bad target", b);
    }
  }
  // A target at the end of the code ends the run like HALT.
  CodeBuilder b = Frame(Int(1), Int(2));
  b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(O::LT);
  b.Op(O::JNZ, b.Here() + 5);
  ExpectSameBothWays("target at the end", b);
}

TEST_F(FusedSequenceTest, ArgumentAndCallMatchesThePlainInstructions) {
  for (const Operands& pair : kOperandPairs) {
    for (O op : kArithmetic) {
      CodeBuilder b = Frame(pair.A, pair.B);
      b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(op);
      b.Op(O::CALL, b.Here() + 6).Op(O::HALT).Op(O::TRAP).Op(O::HALT);
      ExpectSameBothWays(pair.Name, b);
    }
  }
  for (int32_t target : {-5, 100000}) {
    CodeBuilder b = Frame(Int(3), Int(4));
    b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(O::SUB).Op(O::CALL, target).Op(O::HALT);
    ExpectSameBothWays("call outside", b);
  }
}

TEST_F(FusedSequenceTest, CellOperandsOutsideTheLiveStackTakeThePlainPath) {
  // Displacements reaching above the top, below the stack and past its end.
  for (int32_t d : {5, 6, 40, -6, -100, 600}) {
    for (O op : {O::ADD, O::LT}) {
      CodeBuilder read_first = Frame(Int(1), Int(2));
      read_first.Op(O::PUSHDISP, d).Op(O::PUSHDISP, 2).Op(op);
      if (op == O::LT)
        read_first.Op(O::JZ, read_first.Here() + 5);
      else
        read_first.Op(O::POPDISP, 3);
      read_first.Op(O::HALT);
      ExpectSameBothWays("first operand", read_first);

      CodeBuilder read_second = Frame(Int(1), Int(2));
      read_second.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, d).Op(O::ADD).Op(O::POPDISP, 3).Op(O::HALT);
      ExpectSameBothWays("second operand", read_second);
    }
    CodeBuilder write = Frame(Int(1), Int(2));
    write.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(O::ADD).Op(O::POPDISP, d).Op(O::HALT);
    ExpectSameBothWays("destination", write);

    CodeBuilder popped = Frame(Int(1), Int(2));
    popped.Op(O::PUSHI, 1).Op(O::PUSHI, 2).Op(O::MUL).Op(O::POPDISP, d).Op(O::HALT);
    ExpectSameBothWays("popped destination", popped);

    for (int32_t other : {1, 3}) {
      CodeBuilder move = Frame(Text("s"), Int(2));
      move.Op(O::PUSHDISP, d).Op(O::POPDISP, other).Op(O::PUSHDISP, other).Op(O::POPDISP, d).Op(O::HALT);
      ExpectSameBothWays("move", move);
    }
  }
}

TEST_F(FusedSequenceTest, AFullStackTakesThePlainPath) {
  // SP ends at 510, 511 and 512 before the sequence, so one or both of its
  // pushes overflow.
  for (int32_t room : {2, 1, 0}) {
    CodeBuilder b;
    b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 2).Op(O::PUSHI, 7).Op(O::POPDISP, 1);
    b.Op(O::ADDSP, QContext::StackTop - 3 - room);
    b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 1).Op(O::ADD).Op(O::POPDISP, 2);
    b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 3).Op(O::LT).Op(O::JZ, b.Here() + 5);
    b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(O::SUB).Op(O::CALL, b.Here() + 6).Op(O::HALT);
    b.Op(O::PUSHDISP, 1).Op(O::POPDISP, 2);
    b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 0).Op(O::HALT);
    ExpectSameBothWays("full stack", b);
  }
}

TEST_F(FusedSequenceTest, FrameEntryAndExitMatchThePlainInstructions) {
  // A procedure called twice, with locals, returning through MBPSP POPBP RET.
  CodeBuilder b;
  b.Op(O::JMP, 0);  // patched below to the main program
  const int32_t procedure = b.Here();
  b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 2);
  b.Op(O::PUSHDISP, -2).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, 1);
  b.Op(O::PUSHDISP, 1).Op(O::POPDISP, -2).Op(O::MBPSP).Op(O::POPBP).Op(O::RET);
  const int32_t main = b.Here();
  b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::PUSHI, 4).Op(O::CALL, procedure).Op(O::CALL, procedure).Op(O::TRAP);
  b.Op(O::HALT);
  std::memcpy(&b.Bytes[1], &main, 4);
  ExpectSameBothWays("procedure", b);

  // Saved base pointers and return offsets that are not plain Integers or
  // are out of range: the return offset lies in cell 1, the saved BP in cell 2.
  // Every return offset leaves the code, so that each program ends.
  const Emit bases[] = {Int(-1), Int(0), Int(600), Int(-2), Real(2.0f), Text("3"), Text("x"), Empty()};
  for (const Emit& base : bases) {
    CodeBuilder b;
    b.Op(O::PUSHI, 1000);
    base(b);
    b.Op(O::MSPBP).Op(O::MBPSP).Op(O::POPBP).Op(O::RET).Op(O::HALT);
    ExpectSameBothWays("saved base pointer", b);
  }
  const Emit returns[] = {Int(-1), Int(1000), Real(1000.0f), Text("1000"), Text("x")};
  for (const Emit& offset : returns) {
    CodeBuilder b;
    offset(b);
    b.Op(O::PUSHI, 0).Op(O::MSPBP).Op(O::MBPSP).Op(O::POPBP).Op(O::RET).Op(O::HALT);
    ExpectSameBothWays("return offset", b);
  }
  // The stack runs out under POPBP or RET, which ends the run.
  for (int32_t bp : {0, -1}) {
    CodeBuilder leave;
    leave.Op(O::HALT).Op(O::PUSHI, bp).Op(O::POPBP).Op(O::MBPSP).Op(O::POPBP).Op(O::RET).Op(O::HALT);
    ExpectSameBothWays("leave at the bottom", leave, 1);
  }
  for (int32_t locals : {-3, -2, 0, 510, 511, 512}) {
    CodeBuilder enter;
    enter.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, locals).Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 1).Op(O::HALT);
    ExpectSameBothWays("enter", enter);
  }
  // A procedure without locals: its entry onto a String above the top, at
  // the stack's end and as the code's last bytes.
  for (int32_t filled : {0, 510, 511, 512}) {
    CodeBuilder bare;
    bare.Op(O::PUSHS, "above").Op(O::SUBSP, 1).Op(O::ADDSP, filled);
    bare.Op(O::PUSHBP).Op(O::MSPBP).Op(O::PUSHDISP, 0).Op(O::TRAP).Op(O::PUSHBP).Op(O::MSPBP);
    ExpectSameBothWays("enter without locals", bare);
  }
}

TEST_F(FusedSequenceTest, EndlessRecursionStopsAtTheFullStackBothWays) {
  // f(n) calls f(n + 1) as the compiler writes it: a frame, the argument and
  // the call in one fused step each. Each level takes three cells, so the
  // padding lets each of the level's pushes be the one that overflows.
  for (int32_t pad : {0, 1, 2}) {
    CodeBuilder b;
    b.Op(O::ADDSP, pad).Op(O::PUSHI, 0);
    const int32_t call = b.Here();
    b.Op(O::CALL, call + 6).Op(O::HALT);
    const int32_t f = b.Here();
    ASSERT_EQ(f, call + 6);
    b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 0);
    b.Op(O::PUSHDISP, -2).Op(O::PUSHI, 1).Op(O::ADD).Op(O::CALL, f);
    b.Op(O::MBPSP).Op(O::POPBP).Op(O::RET);
    const EndState plain = RunOnce(b, true, 0);
    // Without that stop the fast loop would never end.
    ASSERT_EQ(plain.Stop, QStopReason::StackFault) << "pad " << pad;
    EXPECT_EQ(plain.Fatal, std::vector<std::string>{"data stack overflow"}) << "pad " << pad;
    EXPECT_EQ(plain.SP, QContext::StackTop) << "pad " << pad;
    EXPECT_EQ(RunOnce(b, false, 0), plain) << "pad " << pad;
  }
}

TEST_F(FusedSequenceTest, JumpsIntoTheMiddleOfASequenceRunItsTail) {
  // Offsets past each instruction of D D ADD P, and into an operand.
  for (int32_t into : {0, 5, 10, 11, 2}) {
    CodeBuilder b = Frame(Int(10), Int(20));
    const int32_t over = b.Here();
    b.Op(O::JMP, over + 5 + 17);
    const int32_t sequence = b.Here();
    b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::ADD).Op(O::POPDISP, 3).Op(O::HALT);
    ASSERT_EQ(b.Here(), over + 5 + 17);
    b.Op(O::PUSHI, 1).Op(O::PUSHI, 2).Op(O::JMP, sequence + into);
    ExpectSameBothWays("jump into", b);
  }
}

TEST_F(FusedSequenceTest, ALoopSummingPastTheIntegerRangeMatches) {
  // s = s + i for i = 0 .. 49999: the sum turns into a Double on the way.
  CodeBuilder b = Frame(Int(0), Int(50000), Int(2147000000));
  const int32_t loop = b.Here();
  b.Op(O::PUSHDISP, 3).Op(O::PUSHDISP, 1).Op(O::ADD).Op(O::POPDISP, 3);
  b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, 1);
  b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::LT).Op(O::JNZ, loop);
  b.Op(O::PUSHDISP, 3).Op(O::TRAP).Op(O::HALT);
  ExpectSameBothWays("loop", b);
}

// i = i op k; then i cmp bound and a branch: the loop step and test.
TEST_F(FusedSequenceTest, LoopStepAndTestMatchesThePlainInstructions) {
  struct StepCase {
    const char* Name;
    Emit Counter, Bound;
    int32_t K;
  };
  const StepCase cases[] = {
      {"integers", Int(3), Int(5), 1},
      {"reaching the bound", Int(4), Int(5), 1},
      {"negative step", Int(3), Int(-2), -7},
      {"step overflow", Int(2147483647), Int(5), 1},
      {"double counter", Real(1.5f), Int(5), 1},
      {"double bound", Int(3), Real(4.5f), 1},
      {"text bound", Int(3), Text("9"), 1},
      {"empty bound", Int(3), Nothing(), 1},
      {"string counter", Text("x"), Int(5), 1},
  };
  for (const StepCase& c : cases) {
    for (O op : {O::ADD, O::SUB}) {
      for (O compare : kCompares) {
        for (O branch : kBranches) {
          // The bound in a cell, as a constant, and the counter compared with itself.
          for (int32_t bound_cell : {2, 0, 1}) {
            CodeBuilder b = Frame(c.Counter, c.Bound);
            b.Op(O::PUSHDISP, 1).Op(O::PUSHI, c.K).Op(op).Op(O::POPDISP, 1);
            b.Op(O::PUSHDISP, 1);
            if (bound_cell == 0)
              b.Op(O::PUSHI, 4);
            else
              b.Op(O::PUSHDISP, bound_cell);
            const int32_t target = b.Here() + 12;
            b.Op(compare).Op(branch, target).Op(O::PUSHI, 0).Op(O::HALT);
            b.Op(O::PUSHI, 1).Op(O::HALT);
            ExpectSameBothWays(c.Name, b);
          }
        }
      }
    }
  }
}

TEST_F(FusedSequenceTest, LoopStepOnlyWhenTheCompareReadsTheStoredCell) {
  // Only i = i + 1 followed by a compare of i is one step; the others keep
  // their own forms.
  for (int32_t stored : {1, 3}) {
    for (int32_t compared : {1, 2}) {
      CodeBuilder b = Frame(Int(1), Int(7), Int(4));
      const int32_t start = b.Here();
      b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, stored);
      b.Op(O::PUSHDISP, compared).Op(O::PUSHDISP, 3).Op(O::LT).Op(O::JNZ, b.Here() + 6).Op(O::HALT);
      b.Op(O::PUSHI, 1).Op(O::HALT);
      const DispatchId first = BuildDispatchCode(b.Bytes)[start];
      EXPECT_EQ(first, stored == 1 && compared == 1 ? F(Fused::StepAddLtDDJnz) : OperandStepId(OperandStep::ADD_Cell_Integer_Cell));
      ExpectSameBothWays("other cells", b);
    }
  }
}

TEST_F(FusedSequenceTest, ACountingLoopMatches) {
  CodeBuilder b = Frame(Int(0), Int(1000), Real(0.5f));
  const int32_t loop = b.Here();
  b.Op(O::PUSHDISP, 3).Op(O::PUSHDISP, 1).Op(O::SUB).Op(O::POPDISP, 3);
  b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 3).Op(O::ADD).Op(O::POPDISP, 1);
  b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::LTE).Op(O::JNZ, loop);
  b.Op(O::PUSHDISP, 1).Op(O::TRAP).Op(O::HALT);
  ExpectSameBothWays("counting loop", b);
}

// A loop whose body is one arithmetic into a cell, followed by a step whose
// branch goes back to the body, runs in one step until it leaves. Cells: 1 the
// counter, 2 the bound, 3 and 4 the body's operands.
struct LoopStepForm {
  O Op;
  int32_t K;
  O Compare;
  O Branch;
  int32_t BoundCell;  // 0: the constant 5
};

std::vector<LoopStepForm> AllLoopSteps() {
  std::vector<LoopStepForm> forms;
  for (O op : {O::ADD, O::SUB})
    for (O compare : kCompares)
      for (O branch : kBranches)
        // The bound in a cell, as a constant, and the counter compared with itself.
        for (int32_t bound_cell : {2, 0, 1}) forms.push_back({op, op == O::ADD ? 1 : 2, compare, branch, bound_cell});
  return forms;
}

// The loop at the start of the code after [b]'s frame, then the result trapped.
void EmitLoop(CodeBuilder& b, O body, bool second_is_cell, int32_t to, const LoopStepForm& step) {
  const int32_t loop = b.Here();
  b.Op(O::PUSHDISP, 3);
  if (second_is_cell)
    b.Op(O::PUSHDISP, 4);
  else
    b.Op(O::PUSHI, 3);
  b.Op(body).Op(O::POPDISP, to);
  b.Op(O::PUSHDISP, 1).Op(O::PUSHI, step.K).Op(step.Op).Op(O::POPDISP, 1);
  b.Op(O::PUSHDISP, 1);
  if (step.BoundCell == 0)
    b.Op(O::PUSHI, 5);
  else
    b.Op(O::PUSHDISP, step.BoundCell);
  b.Op(step.Compare).Op(step.Branch, loop);
  b.Op(O::PUSHDISP, to).Op(O::TRAP).Op(O::HALT);
}

TEST_F(FusedSequenceTest, LoopBodiesMatchThePlainInstructions) {
  struct BodyCase {
    const char* Name;
    Emit A, B;
  };
  const BodyCase bodies[] = {
      {"integers", Int(7), Int(2)},
      {"into doubles", Int(2147483000), Int(400)},
      {"inexact doubles", Real(0.1f), Real(0.2f)},
      {"text", Text("ab"), Int(1)},
      {"numeric text", Int(1), Text("7")},
  };
  int ran = 0;
  for (const BodyCase& c : bodies)
    for (O body : kArithmetic)
      for (bool second_is_cell : {true, false})
        // Into its own cell, the other operand, the counter and the bound.
        for (int32_t to : {3, 4, 1, 2})
          for (const LoopStepForm& step : AllLoopSteps()) {
            CodeBuilder b = Frame(Int(0), Int(5), c.A, c.B);
            EmitLoop(b, body, second_is_cell, to, step);
            ran += ExpectSameBothWaysIfItEnds(std::string(c.Name) + " into " + std::to_string(to), b);
          }
  EXPECT_GT(ran, 1000);
}

TEST_F(FusedSequenceTest, LoopStepsInsideALoopMatchThePlainInstructions) {
  struct StepCase {
    const char* Name;
    Emit Counter, Bound;
  };
  const StepCase cases[] = {
      {"negative bound", Int(0), Int(-5)},
      {"counter overflow", Int(2147483640), Int(2147483647)},
      {"double counter", Real(0.5f), Int(5)},
      {"double bound", Int(0), Real(4.5f)},
      {"text bound", Int(0), Text("3")},
      {"empty bound", Int(0), Nothing()},
  };
  for (const StepCase& c : cases)
    for (const LoopStepForm& step : AllLoopSteps()) {
      CodeBuilder sum = Frame(c.Counter, c.Bound, Int(1), Int(2));
      EmitLoop(sum, O::ADD, true, 3, step);
      ExpectSameBothWaysIfItEnds(c.Name, sum);
      CodeBuilder product = Frame(c.Counter, c.Bound, Int(1), Int(2));
      EmitLoop(product, O::MUL, false, 4, step);
      ExpectSameBothWaysIfItEnds(c.Name, product);
    }
}

// Two operands from each place (already on the stack, a frame cell, an
// integer or float constant, a register), each operation, and each use of
// its result (left on the stack, into a cell or a register, a branch, a
// call), on operands of every kind: whatever the fast loop runs in one step
// must end as the plain instructions do. Cells 1 and 2 and registers 0 and 1
// hold the table's two values; the constants are the table's too.
struct StepValues {
  const char* Name;
  Emit A, B;
  int32_t Int;
  float Real;
};

const StepValues kStepValues[] = {
    {"integers", Int(40), Int(2), 3, 0.5f},
    {"overflow", Int(2147483647), Int(65536), 2147483647, 1e30f},
    {"zero", Int(0), Int(0), 0, 0.0f},
    {"doubles", Real(0.1f), Real(-2.5f), -7, 2.5f},
    {"nan", Real(std::numeric_limits<float>::quiet_NaN()), Int(1), 1, std::numeric_limits<float>::infinity()},
    {"strings", Text("ab"), Text("2"), 2, 0.25f},
    {"booleans", Truth(true), Truth(false), -1, 1.0f},
    {"empty", Nothing(), Int(1), 1, 1.0f},
};

const O kOperations[] = {O::ADD, O::SUB, O::MUL, O::DIV, O::AND, O::OR, O::LT, O::GT, O::LTE, O::GTE, O::EQ};

enum class Source { Stack, Cell, Int, Float, Reg };
const Source kSources[] = {Source::Stack, Source::Cell, Source::Int, Source::Float, Source::Reg};
enum class Into { Push, Cell, Reg, Jz, Jnz, Call };
const Into kSinks[] = {Into::Push, Into::Cell, Into::Reg, Into::Jz, Into::Jnz, Into::Call};

// Emits the instruction that pushes operand [which] (0 or 1) from [source].
// A Stack operand is pushed before a NOP, so that it is on the stack before
// the instructions that follow.
void EmitSource(CodeBuilder& b, Source source, int which, const StepValues& v) {
  switch (source) {
    case Source::Stack: b.Op(O::PUSHDISP, which + 1); break;
    case Source::Cell: b.Op(O::PUSHDISP, which + 1); break;
    case Source::Int: b.Op(O::PUSHI, v.Int); break;
    case Source::Float: b.PushF(v.Real); break;
    case Source::Reg: b.Op(O::PUSHR, which); break;
  }
}

// Ends with [sink]; the branch and call targets trap the top.
void EmitSink(CodeBuilder& b, Into sink) {
  switch (sink) {
    case Into::Push: b.Op(O::TRAP).Op(O::HALT); return;
    case Into::Cell: b.Op(O::POPDISP, 3).Op(O::HALT); return;
    case Into::Reg: b.Op(O::POPR, 1).Op(O::HALT); return;
    case Into::Jz:
    case Into::Jnz:
    case Into::Call: {
      const int32_t target = b.Here() + 7;
      b.Op(sink == Into::Jz ? O::JZ : sink == Into::Jnz ? O::JNZ : O::CALL, target).Op(O::PUSHI, 1).Op(O::HALT);
      b.Op(O::PUSHS, "taken").Op(O::TRAP).Op(O::HALT);
      return;
    }
  }
}

// The frame of [v] with its values copied into the registers.
CodeBuilder StepFrame(const StepValues& v) {
  CodeBuilder b = Frame(v.A, v.B);
  b.Op(O::PUSHDISP, 1).Op(O::POPR, 0).Op(O::PUSHDISP, 2).Op(O::POPR, 1);
  return b;
}

TEST_F(FusedSequenceTest, EveryOperandPlaceOperationAndSinkMatchesThePlainInstructions) {
  for (const StepValues& v : kStepValues)
    for (Source first : kSources)
      for (Source second : kSources) {
        if (first != Source::Stack && second == Source::Stack) continue;
        for (O op : kOperations)
          for (Into sink : kSinks) {
            CodeBuilder b = StepFrame(v);
            EmitSource(b, first, 0, v);
            if (first == Source::Stack) b.Op(O::NOP);
            EmitSource(b, second, 1, v);
            if (second == Source::Stack) b.Op(O::NOP);
            b.Op(op);
            EmitSink(b, sink);
            ExpectSameBothWays(v.Name, b);
          }
      }
}

// ITOF and FTOI of every place into every sink; reals beyond the 32-bit
// range and NaN make FTOI fail, Strings and Empty cells go the general way.
// Jumps and calls to every kind of target: an instruction, an operand byte,
// the end of the code, beyond it and before it; a call with no room left.
TEST_F(FusedSequenceTest, JumpsAndCallsMatchThePlainInstructions) {
  for (O op : {O::JMP, O::CALL})
    for (int32_t target : {17, 18, 19, 23, 24, 25, -1, INT32_MAX})
      for (int32_t filled : {0, QContext::StackTop - 1}) {
        CodeBuilder b;
        b.Op(O::ADDSP, filled).Op(O::PUSHI, 3).Op(O::PUSHI, 4);  // 0
        b.Op(op, target).Op(O::PUSHS, "after");                     // 15
        b.Op(O::TRAP);                                              // 23
        ExpectSameBothWays("jump", b);
      }
}

TEST_F(FusedSequenceTest, EveryCastPlaceAndSinkMatchesThePlainInstructions) {
  for (const StepValues& v : kStepValues)
    for (Source source : kSources)
      for (O cast : {O::ITOF, O::FTOI})
        for (Into sink : kSinks) {
          CodeBuilder b = StepFrame(v);
          EmitSource(b, source, 0, v);
          if (source == Source::Stack) b.Op(O::NOP);
          b.Op(cast);
          EmitSink(b, sink);
          ExpectSameBothWays(v.Name, b);
        }
  // Into the cell the value came from, the top and the cells above it, or
  // none; from cells above the top; with no room for the push.
  for (O cast : {O::ITOF, O::FTOI}) {
    for (int32_t target : {-1, 0, 1, 4, 5, 6, 7, 600})
      for (int32_t source : {1, 5, 6}) {
        CodeBuilder b = Frame(Int(12), Real(2.5f));
        b.Op(O::PUSHDISP, source).Op(cast).Op(O::POPDISP, target);
        b.Op(O::PUSHDISP, 2).Op(cast).Op(O::POPDISP, target).Op(O::HALT);
        ExpectSameBothWays("targets", b);
      }
    CodeBuilder full = Frame(Int(12), Real(2.5f));
    full.Op(O::ADDSP, QContext::StackTop - 5).Op(O::PUSHDISP, 1).Op(cast).Op(O::POPDISP, 2).Op(O::HALT);
    ExpectSameBothWays("full stack", full);
    CodeBuilder empty;
    empty.Op(O::SUBSP, 1).Op(cast).Op(O::POPDISP, 2).Op(O::HALT);
    ExpectSameBothWays("empty stack", empty);
  }
}

TEST_F(FusedSequenceTest, OperandsFromRegistersAndConstantsAtTheStacksEnd) {
  // SP ends at 510, 511 and 512 before the operands, so one or both of
  // their pushes overflow, or the call's return offset does.
  for (int32_t room : {2, 1, 0})
    for (Source first : {Source::Reg, Source::Float, Source::Stack})
      for (Into sink : {Into::Push, Into::Reg, Into::Call}) {
        const StepValues& v = kStepValues[0];
        CodeBuilder b = StepFrame(v);
        b.Op(O::ADDSP, QContext::StackTop - 5 - room);
        EmitSource(b, first, 0, v);
        if (first == Source::Stack) b.Op(O::NOP);
        b.Op(O::PUSHR, 1).Op(O::SUB);
        EmitSink(b, sink);
        ExpectSameBothWays("full stack", b);
      }
  // Registers that do not exist.
  for (int32_t r : {2, -1, 1000}) {
    CodeBuilder read = StepFrame(kStepValues[0]);
    read.Op(O::PUSHR, r).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPR, 0).Op(O::HALT);
    ExpectSameBothWays("read", read);
    CodeBuilder write = StepFrame(kStepValues[0]);
    write.Op(O::PUSHR, 0).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPR, r).Op(O::HALT);
    ExpectSameBothWays("write", write);
    CodeBuilder move = StepFrame(kStepValues[0]);
    move.Op(O::PUSHR, r).Op(O::POPDISP, 1).Op(O::PUSHDISP, 1).Op(O::POPR, r).Op(O::HALT);
    ExpectSameBothWays("move", move);
  }
}

TEST_F(FusedSequenceTest, MovesMatchThePlainInstructions) {
  for (const StepValues& v : kStepValues)
    for (Source source : {Source::Cell, Source::Int, Source::Float, Source::Reg})
      for (Into sink : {Into::Cell, Into::Reg, Into::Call}) {
        CodeBuilder b = StepFrame(v);
        EmitSource(b, source, 1, v);
        EmitSink(b, sink);
        ExpectSameBothWays(v.Name, b);
      }
  // A cell pushed as the last argument of a call: cells above the top and
  // beyond the stack, and a stack with no room for the argument or for the
  // return offset.
  for (int32_t from : {1, 5, 6, 100000}) {
    CodeBuilder b = StepFrame(kStepValues[5]);
    b.Op(O::PUSHDISP, from);
    EmitSink(b, Into::Call);
    ExpectSameBothWays("argument", b);
  }
  for (int32_t room : {2, 1, 0}) {
    CodeBuilder b = StepFrame(kStepValues[5]);
    b.Op(O::ADDSP, QContext::StackTop - 5 - room).Op(O::PUSHDISP, 1);
    EmitSink(b, Into::Call);
    ExpectSameBothWays("argument on a full stack", b);
  }
  // A cell onto itself and onto the cells above the top, which the move
  // passes its value through.
  for (int32_t from : {1, 5, 6})
    for (int32_t to : {1, 5, 6}) {
      CodeBuilder b = StepFrame(kStepValues[5]);
      b.Op(O::PUSHDISP, from).Op(O::POPDISP, to).Op(O::HALT);
      ExpectSameBothWays("above the top", b);
    }
}

// The top op a constant or a cell, into a cell: the target may be the top
// itself, one of the two cells the plain instructions leave above it, a
// cell further up or none, and the source cell may be the top or above it.
// Cell 5 is the top; the cells above it hold Strings.
TEST_F(FusedSequenceTest, TopOperationsIntoAnyCellMatchThePlainInstructions) {
  for (O op : {O::ADD, O::SUB, O::MUL, O::DIV, O::AND, O::OR})
    for (int32_t target : {-2, -1, 0, 1, 4, 5, 6, 7, 600})
      for (int32_t source : {0, 1, 5, 6}) {
        CodeBuilder b = Frame(Int(12), Real(2.5f));
        b.Op(O::PUSHDISP, 1);
        if (source == 0)
          b.Op(O::PUSHI, 10);
        else
          b.Op(O::PUSHDISP, source);
        b.Op(op).Op(O::POPDISP, target).Op(O::HALT);
        ExpectSameBothWays("top into cell", b);
      }
}

// A procedure of [params] parameters returning its first one plus one, as the
// compiler writes it: the result moved below the parameters, then
// MBPSP POPBP RET for one parameter, MBPSP POPBP MTSD n SUBSP n RET for more.
TEST_F(FusedSequenceTest, ReturnsFromProceduresOfAnyParametersMatch) {
  for (int32_t params : {1, 2, 3, 5}) {
    CodeBuilder b;
    b.Op(O::JMP, 0);  // patched below to the main program
    const int32_t procedure = b.Here();
    b.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 1);
    b.Op(O::PUSHDISP, -1 - params).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, 1);
    b.Op(O::PUSHDISP, 1).Op(O::POPDISP, -1 - params).Op(O::MBPSP).Op(O::POPBP);
    if (params > 1) b.Op(O::MTSD, params - 1).Op(O::SUBSP, params - 1);
    b.Op(O::RET);
    const int32_t main = b.Here();
    b.Op(O::PUSHBP).Op(O::MSPBP);
    for (int32_t i = 0; i < params; ++i) b.Op(O::PUSHI, 10 * i + 7);
    b.Op(O::CALL, procedure).Op(O::TRAP).Op(O::PUSHI, 3).Op(O::CALL, procedure).Op(O::TRAP).Op(O::HALT);
    std::memcpy(&b.Bytes[1], &main, 4);
    ExpectSameBothWays("procedure", b);
  }
  // The drops that MTSD and SUBSP take, each way off the stack, with the
  // return offset of each kind: cell 1 a return offset past the code, cell 2
  // the second value, cell 3 the saved BP.
  const Emit returns[] = {Int(1000), Real(1000.0f), Text("1000"), Nothing()};
  for (const Emit& offset : returns)
    for (int32_t copy : {0, 1, 2, 3, -1, 600})
      for (int32_t drop : {0, 1, 2, 3, -1, 600}) {
        CodeBuilder b;
        b.Op(O::PUSHI, 1000);
        offset(b);
        b.Op(O::PUSHI, 0).Op(O::MSPBP).Op(O::MBPSP).Op(O::POPBP).Op(O::MTSD, copy).Op(O::SUBSP, drop).Op(O::RET);
        b.Op(O::HALT);
        ExpectSameBothWays("drop", b);
      }
}

// Every instruction with a 4-byte operand, cut short by the end of the code,
// reached straight and by a jump that lands on it, with a value on the stack
// that a wrong read of the operand would use.
TEST_F(FusedSequenceTest, AnOperandCutShortByTheEndFaultsAsThePlainInstruction) {
  for (const opcode_trans& row : OpcodeTable) {
    if (row.Operand == OperandKind::None || row.Operand == OperandKind::ZString) continue;
    for (int kept = 0; kept < 4; ++kept) {
      const std::string name = std::string(row.Mnemonic) + " with " + std::to_string(kept) + " operand bytes";
      for (bool jumped : {false, true}) {
        CodeBuilder b;
        b.Op(O::PUSHI, 7);
        if (jumped) b.Op(O::JMP, 11).Op(O::NOP);
        b.Raw({row.Opcode});
        for (int i = 0; i < kept; ++i) b.Raw({uint8_t(O::PUSHI)});
        ExpectSameBothWays(name.c_str(), b);
      }
    }
  }
}

// The dispatch form itself.

TEST(DispatchCodeTest, SequencesAreNamedAtTheirFirstByteOnly) {
  CodeBuilder b;
  b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::MUL).Op(O::POPDISP, 3);   // 0
  b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(O::GTE).Op(O::JNZ, 0);         // 16
  b.Op(O::MBPSP).Op(O::POPBP).Op(O::RET);                                // 32
  b.Raw({0x00, 0x84, 0xFF});                                             // 35
  b.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(O::LT).Op(O::JZ, 1000);        // 38
  b.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2);                               // 54: cut short
  const std::vector<DispatchId> dispatch = BuildDispatchCode(b.Bytes);
  ASSERT_EQ(dispatch.size(), b.Bytes.size() + 1);
  EXPECT_EQ(dispatch.back(), F(Fused::End));
  EXPECT_EQ(dispatch[0], OperandStepId(OperandStep::MUL_Cell_Cell_Cell));
  EXPECT_EQ(dispatch[5], OperandStepId(OperandStep::MUL_Top_Cell_Cell));  // its tail is a step of its own
  EXPECT_EQ(dispatch[10], OperandStepId(OperandStep::MUL_Top_Top_Cell));
  EXPECT_EQ(dispatch[16], OperandStepId(OperandStep::GTE_Cell_Integer_Jnz));
  EXPECT_EQ(dispatch[32], F(Fused::Leave));
  EXPECT_EQ(dispatch[33], uint8_t(O::POPBP));
  for (int at : {35, 36, 37}) EXPECT_EQ(dispatch[at], uint8_t(O::NOP));
  // A target beyond the code is left to the plain JZ, which reports it: the
  // compare before it is a step that leaves its Boolean.
  EXPECT_EQ(dispatch[38], OperandStepId(OperandStep::LT_Cell_Integer_Push));
  EXPECT_EQ(dispatch[49], uint8_t(O::JZ));
  EXPECT_EQ(dispatch[54], uint8_t(O::PUSHDISP));
  // A step into the cell that the following compare reads first.
  CodeBuilder step;
  step.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(O::SUB).Op(O::POPDISP, 1);
  step.Op(O::PUSHDISP, 1).Op(O::PUSHI, 0).Op(O::GT).Op(O::JNZ, 0);
  EXPECT_EQ(BuildDispatchCode(step.Bytes)[0], F(Fused::StepSubGtDIJnz));
  // A body before a step is a loop only when the step's branch goes back to it.
  for (int32_t target : {0, 16}) {
    CodeBuilder loop;
    loop.Op(O::PUSHDISP, 3).Op(O::PUSHI, 2).Op(O::SUB).Op(O::POPDISP, 3);
    loop.Op(O::PUSHDISP, 1).Op(O::PUSHI, 1).Op(O::ADD).Op(O::POPDISP, 1);
    loop.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::LT).Op(O::JNZ, target);
    const std::vector<DispatchId> fused = BuildDispatchCode(loop.Bytes);
    EXPECT_EQ(fused[0], target == 0 ? F(Fused::LoopSubDIP) : OperandStepId(OperandStep::SUB_Cell_Integer_Cell));
    EXPECT_EQ(fused[16], F(Fused::StepAddLtDDJnz));
  }
  // Operand bytes decode as the instructions they would be if jumped to.
  EXPECT_EQ(dispatch[2], uint8_t(O::NOP));
  // Casts of a pushed cell, left or stored, and of the top into a cell.
  CodeBuilder casts;
  casts.Op(O::PUSHDISP, 1).Op(O::ITOF).Op(O::POPDISP, 2);  // 0
  casts.Op(O::PUSHDISP, 1).Op(O::FTOI).Op(O::TRAP);        // 11
  casts.Op(O::FTOI).Op(O::POPDISP, 2);                     // 18
  casts.Op(O::ITOF).Op(O::TRAP);                           // 24
  const std::vector<DispatchId> cast_steps = BuildDispatchCode(casts.Bytes);
  EXPECT_EQ(cast_steps[0], OperandStepId(OperandStep::ITOF_Cell_Cell));
  EXPECT_EQ(cast_steps[5], OperandStepId(OperandStep::ITOF_Top_Cell));
  EXPECT_EQ(cast_steps[11], OperandStepId(OperandStep::FTOI_Cell_Push));
  EXPECT_EQ(cast_steps[16], uint8_t(O::FTOI));
  EXPECT_EQ(cast_steps[18], OperandStepId(OperandStep::FTOI_Top_Cell));
  EXPECT_EQ(cast_steps[24], uint8_t(O::ITOF));
  // A jump or call whose target lies inside the code or at its end need not
  // test it; the others stay plain, which reports them.
  for (int32_t target : {0, 11, 12, 13, -1, INT32_MIN}) {
    CodeBuilder jumps;
    jumps.Op(O::JMP, target).Op(O::CALL, target).Op(O::HALT).Op(O::HALT);  // 12 bytes
    const std::vector<DispatchId> decoded = BuildDispatchCode(jumps.Bytes);
    const bool inside = target >= 0 && target <= 12;
    EXPECT_EQ(decoded[0], inside ? F(Fused::Jump) : uint8_t(O::JMP)) << target;
    EXPECT_EQ(decoded[5], inside ? F(Fused::Call) : uint8_t(O::CALL)) << target;
    CodeBuilder argument;
    argument.Op(O::PUSHDISP, 1).Op(O::CALL, target).Op(O::HALT).Op(O::HALT);  // 12 bytes
    EXPECT_EQ(BuildDispatchCode(argument.Bytes)[0], inside ? F(Fused::PushCall) : uint8_t(O::PUSHDISP)) << target;
  }
  // A procedure's entry with its locals or without.
  CodeBuilder entries;
  entries.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 2).Op(O::PUSHBP).Op(O::MSPBP).Op(O::PUSHBP);
  const std::vector<DispatchId> entry_steps = BuildDispatchCode(entries.Bytes);
  EXPECT_EQ(entry_steps[0], F(Fused::Enter));
  EXPECT_EQ(entry_steps[7], F(Fused::EnterNoLocals));
  EXPECT_EQ(entry_steps[9], uint8_t(O::PUSHBP));
  // An instruction whose operand the end cuts short is a step that faults,
  // so the others need not test for it; one that just fits is itself.
  for (const opcode_trans& row : OpcodeTable)
    for (int kept = 0; kept <= 4; ++kept) {
      if (row.Operand == OperandKind::None || row.Operand == OperandKind::ZString) continue;
      std::vector<uint8_t> cut = {uint8_t(O::NOP), row.Opcode};
      cut.resize(cut.size() + kept, uint8_t(O::NOP));
      EXPECT_EQ(BuildDispatchCode(cut)[1] == F(Fused::Truncated), kept < 4) << row.Mnemonic << " " << kept;
    }
  // Each operation of ADD SUB MUL AND OR in each form that names it: D D op,
  // D I op, I op P, D op P, D I op P and I op with its result left (here
  // for a register).
  using S = OperandStep;
  const OperandStep kOperationSteps[5][6] = {
      {S::ADD_Cell_Cell_Push, S::ADD_Cell_Integer_Push, S::ADD_Top_Integer_Cell, S::ADD_Top_Cell_Cell, S::ADD_Cell_Integer_Cell, S::ADD_Top_Integer_Push},
      {S::SUB_Cell_Cell_Push, S::SUB_Cell_Integer_Push, S::SUB_Top_Integer_Cell, S::SUB_Top_Cell_Cell, S::SUB_Cell_Integer_Cell, S::SUB_Top_Integer_Push},
      {S::MUL_Cell_Cell_Push, S::MUL_Cell_Integer_Push, S::MUL_Top_Integer_Cell, S::MUL_Top_Cell_Cell, S::MUL_Cell_Integer_Cell, S::MUL_Top_Integer_Push},
      {S::AND_Cell_Cell_Push, S::AND_Cell_Integer_Push, S::AND_Top_Integer_Cell, S::AND_Top_Cell_Cell, S::AND_Cell_Integer_Cell, S::AND_Top_Integer_Push},
      {S::OR_Cell_Cell_Push, S::OR_Cell_Integer_Push, S::OR_Top_Integer_Cell, S::OR_Top_Cell_Cell, S::OR_Cell_Integer_Cell, S::OR_Top_Integer_Push},
  };
  const O operations[] = {O::ADD, O::SUB, O::MUL, O::AND, O::OR};
  for (int index = 0; index < 5; ++index) {
    const O op = operations[index];
    CodeBuilder forms;
    forms.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(op).Op(O::TRAP);         // 0: D D op
    forms.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(op).Op(O::TRAP);            // 12: D I op
    forms.Op(O::PUSHI, 2).Op(op).Op(O::POPDISP, 3);                         // 24: I op P
    forms.Op(O::PUSHDISP, 2).Op(op).Op(O::POPDISP, 3);                      // 35: D op P
    forms.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(op).Op(O::POPDISP, 3);      // 46: D I op P
    forms.Op(O::PUSHI, 2).Op(op).Op(O::POPR, 0);                            // 62: into a register
    const std::vector<DispatchId> fused = BuildDispatchCode(forms.Bytes);
    const OperandStep(&expected)[6] = kOperationSteps[index];
    EXPECT_EQ(fused[0], OperandStepId(expected[0]));
    EXPECT_EQ(fused[12], OperandStepId(expected[1]));
    EXPECT_EQ(fused[24], OperandStepId(expected[2]));
    EXPECT_EQ(fused[35], OperandStepId(expected[3]));
    EXPECT_EQ(fused[46], OperandStepId(expected[4]));
    EXPECT_EQ(fused[62], OperandStepId(expected[5]));
  }
  // DIV, always real, in the forms that take it.
  CodeBuilder division;
  division.Op(O::PUSHDISP, 1).Op(O::PUSHDISP, 2).Op(O::DIV).Op(O::POPDISP, 3);  // 0
  division.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(O::DIV).Op(O::POPDISP, 3);     // 16
  division.Op(O::PUSHDISP, 1).Op(O::PUSHI, 2).Op(O::DIV).Op(O::TRAP);           // 32
  division.Op(O::PUSHI, 2).Op(O::DIV).Op(O::POPDISP, 3);                        // 44
  const std::vector<DispatchId> divided = BuildDispatchCode(division.Bytes);
  EXPECT_EQ(divided[0], OperandStepId(OperandStep::DIV_Cell_Cell_Cell));
  EXPECT_EQ(divided[16], OperandStepId(OperandStep::DIV_Cell_Integer_Cell));
  EXPECT_EQ(divided[32], OperandStepId(OperandStep::DIV_Cell_Integer_Push));
  EXPECT_EQ(divided[44], OperandStepId(OperandStep::DIV_Top_Integer_Cell));
  // Steps by the operand rule where no sequence above matches, and a code
  // byte that is a fused step's id still decodes as NOP.
  CodeBuilder rule;
  rule.Op(O::PUSHDISP, 1).Op(O::NOP).Op(O::PUSHDISP, 2).Op(O::LT).Op(O::JZ, 0);  // 0, the step at 6
  rule.Op(O::PUSHDISP, 1).Op(O::PUSHI, 5).Op(O::EQ).Op(O::TRAP);                 // 17
  rule.Op(O::OR).Op(O::JNZ, 0);                                                  // 29
  rule.Op(O::PUSHDISP, 1).PushF(0.5f).Op(O::MUL).Op(O::POPDISP, 3);              // 35
  rule.Op(O::PUSHDISP, 2).Op(O::MUL).Op(O::TRAP);                                // 51
  rule.Raw({static_cast<uint8_t>(Fused::Jump)});                                 // 58
  rule.Op(O::GTE).Op(O::JNZ, 0);                                                 // 59
  const std::vector<DispatchId> ruled = BuildDispatchCode(rule.Bytes);
  EXPECT_EQ(ruled[0], uint8_t(O::PUSHDISP));
  EXPECT_EQ(ruled[6], OperandStepId(OperandStep::LT_Top_Cell_Jz));
  EXPECT_EQ(ruled[17], OperandStepId(OperandStep::EQ_Cell_Integer_Push));
  EXPECT_EQ(ruled[29], OperandStepId(OperandStep::OR_Top_Top_Jnz));
  EXPECT_EQ(ruled[35], OperandStepId(OperandStep::MUL_Cell_Real_Cell));
  EXPECT_EQ(ruled[51], OperandStepId(OperandStep::MUL_Top_Cell_Push));
  EXPECT_EQ(ruled[58], uint8_t(O::NOP));
  EXPECT_EQ(ruled[59], OperandStepId(OperandStep::GTE_Top_Top_Jnz));
  // A return that drops parameters is one step only when both counts agree
  // and are not negative.
  const struct {
    int32_t Copy, Drop;
    bool Joined;
  } returns[] = {{0, 0, true}, {1, 1, true}, {3, 3, true}, {2, 1, false}, {-1, -1, false}};
  for (const auto& r : returns) {
    CodeBuilder leave;
    leave.Op(O::MBPSP).Op(O::POPBP).Op(O::MTSD, r.Copy).Op(O::SUBSP, r.Drop).Op(O::RET);
    EXPECT_EQ(BuildDispatchCode(leave.Bytes)[0] == F(Fused::LeaveDrop), r.Joined) << r.Copy << " " << r.Drop;
  }
}

}  // namespace
}  // namespace quarn::testing
