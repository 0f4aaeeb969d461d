/*
 * Runs small bytecode programs through the interpreter and checks what they leave behind: values,
 * registers, IP, SP, the stop reason and what the hooks recorded. Programs are written with
 * CodeBuilder, whose instruction sizes fix the offsets the expectations name, and mostly run in
 * the fixture's context. Endings differ by cause: code and stack faults report once and finish the
 * context, value errors report but leave it suspended, and floating point faults are thrown out of
 * Run. Hook records pile up in the shared Hooks(), so tests that run several programs clear them
 * in between. The last tests have trap hooks change the running context.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>

#include "value_ops.h"
#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using O = Opcode;

// The kind and text of a value, for compact expectations.
std::string Describe(const Variant& v) {
  // The kind goes in front because the text alone is ambiguous: Integer 3, Single 3 and Double 3
  // share the text "3". The expectations below therefore check the result's kind as well as its
  // value.
  switch (v.Kind()) {
    case VariantKind::Empty: return "Empty";
    case VariantKind::Null: return "Null";
    case VariantKind::Integer: return "Integer " + ToText(v);
    case VariantKind::Single: return "Single " + ToText(v);
    case VariantKind::Double: return "Double " + ToText(v);
    case VariantKind::Boolean: return "Boolean " + ToText(v);
    case VariantKind::String: return "String \"" + ToText(v) + "\"";
  }
  // Reached only by a kind outside the enumerators above.
  return "?";
}

using InterpreterTest = VmTest;

// Code appends the instructions under test to an empty builder; Top is the result in Describe's
// notation, such as "Integer 42".
struct ValueCase {
  const char* Name;
  std::function<void(CodeBuilder&)> Code;
  std::string Top;
};

// Booleans are made by a comparison, since PUSHI leaves an Integer. These helpers return the
// builder so that they nest, and the inner call emits first: False(True(b)) puts true below false
// on the stack.
CodeBuilder& True(CodeBuilder& b) { return b.Op(O::PUSHI, 1).Op(O::PUSHI, 1).Op(O::EQ); }
CodeBuilder& False(CodeBuilder& b) { return b.Op(O::PUSHI, 1).Op(O::PUSHI, 2).Op(O::EQ); }
// Leaves a single Null, provided DefaultGet is the get hook. The code is 9 bytes long (5 for
// PUSHI, 3 for PUSHS "k", 1 for GET), and the IP values in ValueErrorsEndTheRunWithAReport count
// on that.
CodeBuilder& Null(CodeBuilder& b) { return b.Op(O::PUSHI, 0).Op(O::PUSHS, "k").Op(O::GET); }

TEST_F(InterpreterTest, InstructionsLeaveTheirValueOnTop) {
  // Needed by the cases built with Null().
  SetGetHook(DefaultGet);
  // Some results need tracing. True counts as -1, all bits set, so true AND 5 is 5 and BTOS gives
  // "-1". FTOI rounds ties to the even neighbour: 2.5 to 2, 3.5 to 4. In the mtsd case the top, 2,
  // is copied one cell down over the 1, and SUBSP 1 then exposes that copy. In the addsp case POPR
  // only lowers SP, so the text is still in its cell when ADDSP 1 raises SP again.
  const ValueCase cases[] = {
      {"integer add", [](CodeBuilder& b) { b.Op(O::PUSHI, 40).Op(O::PUSHI, 2).Op(O::ADD); }, "Integer 42"},
      {"add overflow goes real", [](CodeBuilder& b) { b.Op(O::PUSHI, 2147483647).Op(O::PUSHI, 1).Op(O::ADD); },
       "Double 2147483648"},
      {"sub overflow goes real", [](CodeBuilder& b) { b.Op(O::PUSHI, INT32_MIN).Op(O::PUSHI, 1).Op(O::SUB); },
       "Double -2147483649"},
      {"mul overflow goes real", [](CodeBuilder& b) { b.Op(O::PUSHI, 65536).Op(O::PUSHI, 65536).Op(O::MUL); },
       "Double 4294967296"},
      {"integer sub", [](CodeBuilder& b) { b.Op(O::PUSHI, 5).Op(O::PUSHI, 7).Op(O::SUB); }, "Integer -2"},
      {"integer mul", [](CodeBuilder& b) { b.Op(O::PUSHI, -6).Op(O::PUSHI, 7).Op(O::MUL); }, "Integer -42"},
      {"div is real", [](CodeBuilder& b) { b.Op(O::PUSHI, 7).Op(O::PUSHI, 2).Op(O::DIV); }, "Double 3.5"},
      {"strings concatenate", [](CodeBuilder& b) { b.Op(O::PUSHS, "ab").Op(O::PUSHS, "cd").Op(O::ADD); },
       "String \"abcd\""},
      {"numeric text adds as real", [](CodeBuilder& b) { b.Op(O::PUSHS, "1").Op(O::PUSHI, 2).Op(O::ADD); },
       "Double 3"},
      {"empty string", [](CodeBuilder& b) { b.Op(O::PUSHS, ""); }, "String \"\""},
      {"string order is bytewise", [](CodeBuilder& b) { b.Op(O::PUSHS, "B").Op(O::PUSHS, "a").Op(O::LT); },
       "Boolean true"},
      {"shorter prefix is smaller", [](CodeBuilder& b) { b.Op(O::PUSHS, "ab").Op(O::PUSHS, "abc").Op(O::LT); },
       "Boolean true"},
      {"integer lt", [](CodeBuilder& b) { b.Op(O::PUSHI, -1).Op(O::PUSHI, 0).Op(O::LT); }, "Boolean true"},
      {"integer gt", [](CodeBuilder& b) { b.Op(O::PUSHI, -1).Op(O::PUSHI, 0).Op(O::GT); }, "Boolean false"},
      {"integer lte", [](CodeBuilder& b) { b.Op(O::PUSHI, 3).Op(O::PUSHI, 3).Op(O::LTE); }, "Boolean true"},
      {"integer gte", [](CodeBuilder& b) { b.Op(O::PUSHI, 2).Op(O::PUSHI, 3).Op(O::GTE); }, "Boolean false"},
      {"integer eq", [](CodeBuilder& b) { b.Op(O::PUSHI, 3).Op(O::PUSHI, 3).Op(O::EQ); }, "Boolean true"},
      {"mixed compare", [](CodeBuilder& b) { b.Op(O::PUSHI, 3).PushF(2.5f).Op(O::GT); }, "Boolean true"},
      {"null equals null", [](CodeBuilder& b) { Null(Null(b)).Op(O::EQ); }, "Boolean true"},
      {"null is smallest", [](CodeBuilder& b) { Null(b).Op(O::PUSHI, 0).Op(O::LT); }, "Boolean true"},
      {"null arithmetic", [](CodeBuilder& b) { Null(b).Op(O::PUSHI, 1).Op(O::ADD); }, "Null"},
      {"and of booleans", [](CodeBuilder& b) { True(True(b)).Op(O::AND); }, "Boolean true"},
      {"or of booleans", [](CodeBuilder& b) { False(True(b)).Op(O::OR); }, "Boolean true"},
      {"and of false", [](CodeBuilder& b) { False(True(b)).Op(O::AND); }, "Boolean false"},
      {"and of integers", [](CodeBuilder& b) { b.Op(O::PUSHI, 6).Op(O::PUSHI, 3).Op(O::AND); }, "Integer 2"},
      {"or of integers", [](CodeBuilder& b) { b.Op(O::PUSHI, 6).Op(O::PUSHI, 3).Op(O::OR); }, "Integer 7"},
      {"and of true and integer", [](CodeBuilder& b) { True(b).Op(O::PUSHI, 5).Op(O::AND); }, "Integer 5"},
      {"pushf widens the single", [](CodeBuilder& b) { b.PushF(0.1f); }, "Double " + ToText(Variant::Double(0.1f))},
      {"itof", [](CodeBuilder& b) { b.Op(O::PUSHI, 3).Op(O::ITOF); }, "Single 3"},
      {"ftoi ties to even down", [](CodeBuilder& b) { b.PushF(2.5f).Op(O::FTOI); }, "Integer 2"},
      {"ftoi ties to even up", [](CodeBuilder& b) { b.PushF(3.5f).Op(O::FTOI); }, "Integer 4"},
      {"ftoi negative tie", [](CodeBuilder& b) { b.PushF(-2.5f).Op(O::FTOI); }, "Integer -2"},
      {"itos", [](CodeBuilder& b) { b.Op(O::PUSHI, -42).Op(O::ITOS); }, "String \"-42\""},
      {"itos rounds a float", [](CodeBuilder& b) { b.PushF(2.5f).Op(O::ITOS); }, "String \"2\""},
      {"btos of true", [](CodeBuilder& b) { True(b).Op(O::BTOS); }, "String \"-1\""},
      {"btos of false", [](CodeBuilder& b) { False(b).Op(O::BTOS); }, "String \"0\""},
      {"ftos", [](CodeBuilder& b) { b.PushF(3.5f).Op(O::FTOS); }, "String \"3.5\""},
      {"getc without input", [](CodeBuilder& b) { b.Op(O::GETC); }, "String \"\""},
      {"pushbp", [](CodeBuilder& b) { b.Op(O::PUSHI, 1).Op(O::MSPBP).Op(O::PUSHBP); }, "Integer 1"},
      {"bytes that are no instruction are no-ops",
       [](CodeBuilder& b) { b.Op(O::PUSHI, 8).Raw({0x00, 0x84, 0x6F, 0x77, 0x97, 0xA6, 0xB8, 0xD5, 0xE7, 0xFF}); },
       "Integer 8"},
      {"mtsd copies the top down", [](CodeBuilder& b) { b.Op(O::PUSHI, 1).Op(O::PUSHI, 2).Op(O::MTSD, 1).Op(O::SUBSP, 1); },
       "Integer 2"},
      {"addsp exposes a popped cell",
       [](CodeBuilder& b) { b.Op(O::PUSHS, "old").Op(O::POPR, 0).Op(O::ADDSP, 1); }, "String \"old\""},
  };
  for (const ValueCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Fatal reports add up across runs; without a fresh record one failing case would make all
    // later ones fail too.
    Hooks() = HookRecord();
    CodeBuilder code;
    test.Code(code);
    // Data size 1 provides register 0, which the addsp case pops into.
    RunProgram(code, 1);
    EXPECT_EQ(Describe(Top()), test.Top);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Hooks().Fatal.empty()) << Hooks().Fatal.front();
    EXPECT_EQ(context.LastStop(), QStopReason::Finished);
  }
}

// The interpreter's own paths for real-class arithmetic, plain and fused,
// must give exactly the general value operation's Double (rounded once from
// extended precision) or its fault, for sums that are exact in double
// precision and sums that are not.
TEST_F(InterpreterTest, RealArithmeticMatchesTheGeneralOperation) {
  // Compares Doubles by their bits, because text may hide a difference in the last place and ==
  // treats 0.0 and -0.0 as equal. Other kinds fall back to Describe.
  auto exact = [](const Variant& v) {
    if (v.Kind() != VariantKind::Double) return Describe(v);
    return "Double bits " + std::to_string(std::bit_cast<uint64_t>(v.DoubleValue()));
  };
  // 1.0 plus this value lies just above the midpoint between 1.0 and the next double. Rounded
  // straight to double the sum is 1 + 2^-52; rounded first to a 64-bit significand it loses the
  // 2^-105, becomes an exact tie and ends at 1.0. A path that skips the extended step therefore
  // shows up here.
  const double tie_breaker = std::ldexp(1.0, -53) + std::ldexp(1.0, -105);
  // Besides inexact sums, the pairs cover a tie (2^53 + 1), overflow near DBL_MAX, subnormals,
  // mixed kinds, a zero divisor and signed zeros, where -0.0 + -0.0 keeps its sign but -0.0 +
  // Integer 0 gives +0.0.
  const std::pair<Variant, Variant> pairs[] = {
      {Variant::Double(1.0), Variant::Double(tie_breaker)},
      {Variant::Double(0.1), Variant::Double(0.2)},
      {Variant::Double(std::ldexp(1.0, 53)), Variant::Double(1.0)},
      {Variant::Double(std::ldexp(1.0, 60)), Variant::Integer(1)},
      {Variant::Double(1e15), Variant::Integer(-7)},
      {Variant::Double(1e308), Variant::Double(1e308)},
      {Variant::Double(DBL_MAX), Variant::Double(1e290)},
      {Variant::Double(-0.0), Variant::Integer(0)},
      {Variant::Double(-0.0), Variant::Double(-0.0)},
      {Variant::Double(1e-310), Variant::Double(3e-310)},
      {Variant::Double(1.5), Variant::Single(-1.5f)},
      {Variant::Integer(3), Variant::Double(0.0)},
  };
  struct Operation {
    O Op;
    Variant (*General)(const Variant&, const Variant&);
  };
  const Operation operations[] = {{O::ADD, ValueAdd}, {O::SUB, ValueSub}, {O::MUL, ValueMul}, {O::DIV, ValueDiv}};
  for (const auto& [a, b] : pairs) {
    for (const Operation& operation : operations) {
      std::string expected;
      // A fault is turned into text like a value, so a pair that faults in the general operation
      // must fault in the interpreter with the same message.
      try {
        expected = exact(operation.General(a, b));
      } catch (const FloatingPointFault& fault) {
        expected = std::string("fault ") + fault.what();
      }
      // The operands on top for the plain instruction; as frame cells for
      // the fused D D op P, whose result goes to the cell above them.
      for (bool fused : {false, true}) {
        CodeBuilder code;
        // In the fused form, a is in cell 1 and b in cell 2 when the code starts. PUSHBP fills
        // cell 3 and MSPBP points BP at it, so displacements -2 and -1 read a and b. POPDISP 0
        // writes the result over the saved BP in cell 3, which is then the top, so Top() finds the
        // result in both forms.
        if (fused)
          code.Op(O::PUSHBP).Op(O::MSPBP).Op(O::PUSHDISP, -2).Op(O::PUSHDISP, -1).Op(operation.Op).Op(O::POPDISP, 0);
        else
          code.Op(operation.Op);
        code.Op(O::HALT);
        Load(code);
        // Pushed after Load, because loading starts the stack over at SP 0. The left operand goes
        // first and ends up below the right one.
        context.Push(a);
        context.Push(b);
        std::string got;
        ::testing::internal::CaptureStdout();
        // The exception is caught here so that the capture opened above is closed on both paths;
        // gtest allows only one stdout capture at a time, and the next round opens another.
        try {
          quarn::Run(context);
          got = exact(Top());
        } catch (const FloatingPointFault& fault) {
          got = std::string("fault ") + fault.what();
        }
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, expected) << ToText(a) << " and " << ToText(b) << (fused ? " fused" : " plain") << " op "
                                 << int(operation.Op);
      }
    }
  }
}

TEST_F(InterpreterTest, GetcPushesTheHostsInputText) {
  SetInputText("typed");
  RunProgram(CodeBuilder().Op(O::GETC));
  EXPECT_EQ(Describe(Top()), "String \"typed\"");
}

// The trace line shows the context id, then IP and SP as they are when Run starts. A Run with
// nothing to execute writes no line at all, which is how the cases below tell the two apart.
TEST_F(InterpreterTest, TraceLineAndEndStates) {
  // Only HALT: one trace line, IP at the code size.
  Load(CodeBuilder().Op(O::HALT));
  EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 0 at 0 stack 0\n");
  // HALT sets IP to the code size, here 1, and that is what marks the context as finished.
  EXPECT_EQ(context.IP(), 1);
  EXPECT_TRUE(context.IsFinished());
  // A finished context runs no more and prints nothing.
  EXPECT_EQ(RunCapturing(), "");

  // An entry that only returns: IP and SP end at -1.
  Load(CodeBuilder().Op(O::HALT).Op(O::HALT).Op(O::RET), 0, 2);
  EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 0 at 2 stack 0\n");
  // The entry's return offset is -1 and lies in cell 0. RET pops it into IP, which leaves the
  // stack empty at SP -1.
  EXPECT_EQ(context.IP(), -1);
  EXPECT_EQ(context.SP(), -1);

  // An absent entry and a context without a block print nothing.
  context.SelectEntry("absent");
  EXPECT_EQ(RunCapturing(), "");
  QContext empty;
  ::testing::internal::CaptureStdout();
  quarn::Run(empty);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // Empty code returns at once.
  Load(CodeBuilder());
  EXPECT_EQ(RunCapturing(), "");
}

// PUSHF takes 5 bytes, so RET is at 15. It pops 3.7, rounds it to 4 and continues at PUSHI 99;
// cutting the fraction off would land on the NOP at 3 and reach the same PUSHI.
TEST_F(InterpreterTest, RetRoundsAFloatOffset) {
  CodeBuilder code;
  code.Op(O::NOP).Op(O::NOP).Op(O::NOP).Op(O::NOP);
  code.Op(O::PUSHI, 99).Op(O::HALT);   // offsets 4 and 9
  code.PushF(3.7f).Op(O::RET);         // entry at 10
  Load(code, 0, 10);
  RunQuietly();
  EXPECT_EQ(Describe(Top()), "Integer 99");
  // HALT was executed at offset 9, yet IP is the full code size, 16.
  EXPECT_EQ(context.IP(), code.Here());
}

// The caller pushes the arguments left to right, and CALL pushes the return offset, 15, on top.
// With the entry's own return offset in cell 0, that puts 20 in cell 1, 22 in cell 2 and 15 in
// cell 3. The callee removes one argument and leaves its result in place of the other.
TEST_F(InterpreterTest, AProcedureCallFollowsTheFrameProtocol) {
  CodeBuilder code;
  code.Op(O::PUSHI, 20).Op(O::PUSHI, 22).Op(O::CALL, 21).Op(O::POPR, 0).Op(O::HALT);
  // The CALL operand above is written by hand, so the procedure must begin at exactly this offset:
  // 5 + 5 + 5 + 5 + 1.
  ASSERT_EQ(code.Here(), 21);
  // f(a, b): the sum replaces a, the cell just below the return offset's copy.
  code.Op(O::PUSHBP).Op(O::MSPBP).Op(O::ADDSP, 1);
  // The old BP is saved in cell 4 and BP is 4, so displacements -3 and -2 are cells 1 and 2. ADDSP
  // 1 has reserved cell 5, displacement 1, as a local for the sum.
  code.Op(O::PUSHDISP, -3).Op(O::PUSHDISP, -2).Op(O::ADD).Op(O::POPDISP, 1);
  code.Op(O::PUSHDISP, 1).Op(O::POPDISP, -3);
  // MBPSP drops the local and POPBP restores BP to 0, leaving the return offset in cell 3 on top.
  // MTSD 1 copies it over the second argument in cell 2, SUBSP 1 makes that copy the top, and RET
  // pops it. SP is then 1, on the sum in cell 1, which the caller's POPR takes.
  code.Op(O::MBPSP).Op(O::POPBP).Op(O::MTSD, 1).Op(O::SUBSP, 1).Op(O::RET);
  RunProgram(code, 1);
  EXPECT_TRUE(Hooks().Fatal.empty());
  EXPECT_EQ(Describe(context.Registers()[0]), "Integer 42");
  EXPECT_EQ(context.SP(), 0);
  EXPECT_EQ(context.BP(), 0);
}

TEST_F(InterpreterTest, ALoopWithConditionalJumps) {
  // r0 := 0; r1 := 10; while r1 != 0 { r0 += r1; r1 -= 1 }
  CodeBuilder code;
  code.Op(O::PUSHI, 0).Op(O::POPR, 0).Op(O::PUSHI, 10).Op(O::POPR, 1);
  int32_t loop = code.Here();
  // The loop is 52 bytes long: 10 for the test, 16 for the addition, 16 for the decrement and 10
  // for the jump back. Its exit target is therefore the code size, which ends the run without a
  // report. Any change to the body must change this number.
  code.Op(O::PUSHR, 1).Op(O::JZ, loop + 52);
  code.Op(O::PUSHR, 0).Op(O::PUSHR, 1).Op(O::ADD).Op(O::POPR, 0);
  code.Op(O::PUSHR, 1).Op(O::PUSHI, 1).Op(O::SUB).Op(O::POPR, 1);
  // JNZ on a constant 1 serves as the unconditional jump back; the way out is the JZ at the top,
  // after 10 + 9 + ... + 1 = 55 has been summed.
  code.Op(O::PUSHI, 1).Op(O::JNZ, loop);
  ASSERT_EQ(code.Here(), loop + 52);
  RunProgram(code, 2);
  EXPECT_EQ(Describe(context.Registers()[0]), "Integer 55");
  EXPECT_EQ(context.IP(), code.Here());
}

// SLEEP is executed again on each Run: until the count is used up, IP stays on it at offset 5 and
// the count stays on the stack. A count of 2 therefore makes two Runs return early, and the third
// goes on to PUSHI 7 and clears SleepCount.
TEST_F(InterpreterTest, SleepReturnsNTimes) {
  Load(CodeBuilder().Op(O::PUSHI, 2).Op(O::SLEEP).Op(O::PUSHI, 7));
  for (int32_t round = 1; round <= 2; ++round) {
    EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 0 at " + std::string(round == 1 ? "0" : "5") + " stack " +
                                  (round == 1 ? "0" : "1") + "\n");
    EXPECT_EQ(context.IP(), 5);
    EXPECT_EQ(context.SleepCount(), round);
    EXPECT_EQ(Describe(Top()), "Integer 2");
    EXPECT_EQ(context.LastStop(), QStopReason::Sleep);
    EXPECT_TRUE(context.IsSuspended());
  }
  EXPECT_EQ(RunCapturing(), "QUARN DEBUG: executing 0 at 5 stack 1\n");
  EXPECT_EQ(context.SleepCount(), 0);
  EXPECT_EQ(Describe(Top()), "Integer 7");
  EXPECT_TRUE(context.IsFinished());
  EXPECT_FALSE(context.IsSuspended());
}

// Any count that is not positive lets the same Run continue past SLEEP, with no trace left in
// SleepCount.
TEST_F(InterpreterTest, SleepCountsThatGoOnAtOnce) {
  const std::pair<const char*, std::function<void(CodeBuilder&)>> counts[] = {
      {"zero", [](CodeBuilder& b) { b.Op(O::PUSHI, 0); }},
      {"negative", [](CodeBuilder& b) { b.Op(O::PUSHI, -3); }},
      {"false", [](CodeBuilder& b) { False(b); }},
  };
  for (const auto& [name, push] : counts) {
    SCOPED_TRACE(name);
    CodeBuilder code;
    push(code);
    code.Op(O::SLEEP).Op(O::PUSHI, 1);
    RunProgram(code);
    EXPECT_TRUE(context.IsFinished());
    EXPECT_EQ(context.SleepCount(), 0);
  }
}

// PUSHF leaves a Double and PUSHS a String; both convert to a count of 1, so one Run stops at
// SLEEP and the next one finishes.
TEST_F(InterpreterTest, SleepAcceptsADoubleAndNumericText) {
  for (bool text : {false, true}) {
    CodeBuilder code;
    if (text)
      code.Op(O::PUSHS, "1");
    else
      code.PushF(1.0f);
    code.Op(O::SLEEP);
    RunProgram(code);
    EXPECT_EQ(context.LastStop(), QStopReason::Sleep);
    RunQuietly();
    EXPECT_TRUE(context.IsFinished());
  }
}

// A refused WAIT keeps IP on itself, offset 6 after the 6 bytes of PUSHS "door", and keeps the
// name on the stack, so the next Run asks again with the same name.
TEST_F(InterpreterTest, WaitRetriesWhileTheHookSaysNo) {
  Hooks().WaitAnswer = false;
  Load(CodeBuilder().Op(O::PUSHS, "door").Op(O::WAIT).Op(O::PUSHI, 3));
  for (int round = 0; round < 3; ++round) {
    RunQuietly();
    EXPECT_EQ(context.IP(), 6);
    EXPECT_EQ(Describe(Top()), "String \"door\"");
    EXPECT_EQ(context.LastStop(), QStopReason::Wait);
  }
  Hooks().WaitAnswer = true;
  RunQuietly();
  EXPECT_EQ(Describe(Top()), "Integer 3");
  // Three refusals and the one that was granted: the hook is asked exactly once per Run.
  EXPECT_EQ(Hooks().Waits.size(), 4u);

  // The default hook does not hold the program back, so a single Run gets past WAIT.
  SetWaitHook(DefaultWait);
  RunProgram(CodeBuilder().Op(O::PUSHS, "x").Op(O::WAIT).Op(O::PUSHI, 4));
  EXPECT_EQ(Describe(Top()), "Integer 4");
}

TEST_F(InterpreterTest, BoundaryReports) {
  // JZ to -1 with a non-zero condition: reported, then the next instruction.
  RunProgram(CodeBuilder().Op(O::PUSHI, 1).Op(O::JZ, -1).Op(O::PUSHI, 5));
  // The target is checked even though the jump is not taken, and this report does not stop the
  // run.
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"jump outside of boundary"});
  EXPECT_EQ(Describe(Top()), "Integer 5");

  // A taken jump outside: reported, and the run ends there.
  Hooks() = HookRecord();
  RunProgram(CodeBuilder().Op(O::JMP, 1000).Op(O::PUSHI, 5));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"jump outside of boundary"});
  // IP keeps the bad target instead of moving to the code size, and the PUSHI behind the jump has
  // not run, so SP is still 0.
  EXPECT_EQ(context.IP(), 1000);
  EXPECT_EQ(context.SP(), 0);

  // A jump to the code size ends the run without a report.
  Hooks() = HookRecord();
  // JMP and PUSHI take 5 bytes each, so 10 is the code size, one past the last valid offset.
  RunProgram(CodeBuilder().Op(O::JMP, 10).Op(O::PUSHI, 5));
  EXPECT_TRUE(Hooks().Fatal.empty());
  EXPECT_EQ(context.IP(), 10);
  EXPECT_EQ(context.SP(), 0);

  // CALL outside: reported, the return offset pushed, the run over.
  Hooks() = HookRecord();
  RunProgram(CodeBuilder().Op(O::CALL, -7));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"procedure call outside of boundary"});
  EXPECT_EQ(context.IP(), -7);
  // 5 is the offset right behind the CALL, pushed even though the target is refused.
  EXPECT_EQ(Describe(Top()), "Integer 5");
}

// Runs the loaded program once without and once with an instruction budget
// (plain instructions one by one), each in a fresh context, and checks that
// both end with the single report [message], finished by [stop], with [sp].
// Nothing after the fault runs: each program ends in PUSHS "after" TRAP.
void ExpectRunEndsWith(const CodeBuilder& code, int32_t dataSize, const std::string& message, QStopReason stop,
                       int32_t sp) {
  // The code block is loaded once and shared by both rounds; it is declared outside the loop so
  // that it outlives each context attached to it.
  std::vector<uint8_t> image = CodeFile(code.Bytes, dataSize, {{"main", 0}});
  std::unique_ptr<QCodeBlock> loaded = LoadCodeBlockFromMemory("test", image.data(), image.size());
  ASSERT_NE(loaded, nullptr);
  // The budgeted run first: before a fault ended the run, it would go on
  // until the budget, where the other one would never stop.
  for (uint64_t budget : {uint64_t{1000000}, uint64_t{0}}) {
    SCOPED_TRACE(budget == 0 ? "fused" : "plain");
    Hooks() = HookRecord();
    QContext run;
    run.AttachCodeBlock(loaded.get());
    // A failed ASSERT leaves only this helper, so the caller's loop still tries its remaining
    // cases.
    ASSERT_TRUE(run.SelectEntry("main"));
    run.SetInstructionBudget(budget);
    ::testing::internal::CaptureStdout();
    quarn::Run(run);
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_EQ(Hooks().Fatal, std::vector<std::string>{message});
    EXPECT_EQ(run.LastStop(), stop);
    EXPECT_TRUE(run.IsFinished());
    EXPECT_FALSE(run.IsSuspended());
    // The fault moves IP to the code size, wherever the faulting instruction was; this keeps the
    // context finished.
    EXPECT_EQ(run.IP(), code.Here());
    EXPECT_EQ(run.SP(), sp);
    // An entry here would mean that the closing TRAP, and so code behind the fault, was executed.
    EXPECT_TRUE(Hooks().Traps.empty());
    // A finished context stays finished.
    ::testing::internal::CaptureStdout();
    quarn::Run(run);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Still the one report from the first Run: running a finished context must not repeat it.
    EXPECT_EQ(Hooks().Fatal.size(), 1u);
  }
}

TEST_F(InterpreterTest, AnUnregisteredExternalMethodEndsTheRun) {
  CodeBuilder code;
  code.Op(O::PUSHI, 1).Op(O::CALLE, "nobody").Op(O::PUSHS, "after").Op(O::TRAP);
  // The argument stays on the stack.
  ExpectRunEndsWith(code, 0, "unregistered external method \"nobody\"", QStopReason::CodeFault, 1);
  Load(code);
  RunQuietly();
  EXPECT_EQ(Describe(Top()), "Integer 1");
}

TEST_F(InterpreterTest, UnregisteredMethodWithTheDefaultHookPrintsOneLine) {
  // Uses the real default hook instead of the recording one, to pin the exact text. Its line goes
  // to stdout, after the trace line of the same Run.
  SetFatalErrorHook(DefaultFatalError);
  Load(CodeBuilder().Op(O::CALLE, "ghost"));
  EXPECT_EQ(RunCapturing(),
            "QUARN DEBUG: executing 0 at 0 stack 0\nfatal vm error: unregistered external method \"ghost\"\n");
}

// One program that faults on the stack, with the single report it must give. ExpectRunEndsWith
// does the checking, so Code holds only the part up to the fault.
struct StackFaultCase {
  const char* Name;
  std::function<void(CodeBuilder&)> Code;
  const char* Message;
  int32_t SP;  // where the fault left the stack top
};

// The entry's return offset lies in cell 0; SUBSP 1 empties the stack and
// ADDSP 512 fills it.
TEST_F(InterpreterTest, StackFaultsAreReportedOnceAndEndTheRun) {
  // Cells run from 0 to 512 and SP starts at 0, so 512 pushes fit and the 513th faults with SP
  // left at 512. A failed pop leaves SP at -1. ADD with one operand shows that operands are taken
  // one by one: SUBSP 1 and PUSHI bring SP to 0, the first pop brings it to -1 and the second one
  // faults.
  const StackFaultCase cases[] = {
      {"straight pushes past the top",
       [](CodeBuilder& b) {
         for (int i = 0; i < 520; ++i) b.Op(O::PUSHI, i);
       },
       "data stack overflow", 512},
      {"endless recursion", [](CodeBuilder& b) { b.Op(O::CALL, 0); }, "data stack overflow", 512},
      {"endless pushes in a loop", [](CodeBuilder& b) { b.Op(O::PUSHI, 1).Op(O::JMP, 0); }, "data stack overflow", 512},
      {"pushbp on the full stack", [](CodeBuilder& b) { b.Op(O::ADDSP, 512).Op(O::PUSHBP); }, "data stack overflow", 512},
      {"pushdisp on the full stack", [](CodeBuilder& b) { b.Op(O::ADDSP, 512).Op(O::PUSHDISP, 0); }, "data stack overflow", 512},
      {"ret on the empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::RET); }, "data stack underflow", -1},
      {"popr on the empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::POPR, 0); }, "data stack underflow", -1},
      {"popdisp on the empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::POPDISP, 1); }, "data stack underflow", -1},
      {"add short of its first operand", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::PUSHI, 1).Op(O::ADD); },
       "data stack underflow", -1},
      {"jz on the empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::JZ, 0); }, "data stack underflow", -1},
      {"trap on the empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::TRAP); }, "data stack underflow", -1},
      {"popbp on the empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::POPBP); }, "data stack underflow", -1},
  };
  for (const StackFaultCase& test : cases) {
    SCOPED_TRACE(test.Name);
    CodeBuilder code;
    test.Code(code);
    // Gives the helper's check on Traps something to catch if the run goes on after the fault.
    code.Op(O::PUSHS, "after").Op(O::TRAP);
    // Data size 1 makes register 0 valid, so the POPR case faults on the stack and not on its
    // register.
    ExpectRunEndsWith(code, 1, test.Message, QStopReason::StackFault, test.SP);
  }
}

// SUBSP 1 removes the entry's return offset, so the second POPR finds nothing. Register 0 must
// keep the 5 from the first one.
TEST_F(InterpreterTest, AFailedPopLeavesItsTargetAlone) {
  RunProgram(CodeBuilder().Op(O::PUSHI, 5).Op(O::POPR, 0).Op(O::SUBSP, 1).Op(O::POPR, 0), 1);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack underflow"});
  EXPECT_EQ(Describe(context.Registers()[0]), "Integer 5");
}

// Unlike the stack faults, these errors stop at an offset that depends on the program, so each
// case states both IP and SP.
struct ErrorCase {
  const char* Name;
  std::function<void(CodeBuilder&)> Code;
  std::string Message;
  int32_t IP;  // where the run stopped
  int32_t SP;
};

// The operands are already popped when the conversion fails: in the first case two pushes bring SP
// to 2 and ADD takes both, leaving 0. IP stays on the failing instruction, except that SIGNAL has
// already moved on, so its case stops at 10 and not 9. Cells reached by ADDSP but never written
// hold Empty, which compares and counts as an invalid operation and not as a failed conversion.
TEST_F(InterpreterTest, ValueErrorsEndTheRunWithAReport) {
  const ErrorCase cases[] = {
      {"non-numeric text", [](CodeBuilder& b) { b.Op(O::PUSHS, "x").Op(O::PUSHI, 2).Op(O::ADD); },
       "stack error: Invalid variant type conversion", 8, 0},
      {"never-written cell", [](CodeBuilder& b) { b.Op(O::ADDSP, 300).Op(O::PUSHI, 1).Op(O::LT); },
       "stack error: Invalid variant operation", 10, 299},
      {"null to integer", [](CodeBuilder& b) { Null(b).Op(O::FTOI); }, "stack error: Invalid variant type conversion", 9, 0},
      {"null trap", [](CodeBuilder& b) { Null(b).Op(O::TRAP); }, "stack error: Invalid variant type conversion", 9, 0},
      {"null signal moves past", [](CodeBuilder& b) { Null(b).Op(O::SIGNAL); },
       "stack error: Invalid variant type conversion", 10, 0},
      {"null jump condition", [](CodeBuilder& b) { Null(b).Op(O::JZ, 0); },
       "stack error: Invalid variant type conversion", 9, 0},
      {"empty sleep count", [](CodeBuilder& b) { b.Op(O::ADDSP, 400).Op(O::SLEEP); }, "stack error: Invalid variant operation",
       5, 399},
  };
  SetGetHook(DefaultGet);
  for (const ErrorCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Hooks() = HookRecord();
    CodeBuilder code;
    test.Code(code);
    // Were the run to go on after the error, this push would move both IP and SP away from the
    // expected values.
    code.Op(O::PUSHI, 77);
    RunProgram(code);
    EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{test.Message});
    EXPECT_EQ(context.IP(), test.IP);
    EXPECT_EQ(context.SP(), test.SP);
    EXPECT_EQ(context.LastStop(), QStopReason::ValueError);
    // IP still lies inside the code, so the context counts as suspended although it stopped on an
    // error.
    EXPECT_TRUE(context.IsSuspended());
  }
}

// Needs no IP or SP: bad code puts IP at the code size in each case, and the offset of the bad
// instruction is part of the message.
struct FaultCase {
  const char* Name;
  std::function<void(CodeBuilder&)> Code;
  const char* Message;
};

// The message here is the exception's what(), not a report to the fatal error hook.
struct FloatFaultCase {
  const char* Name;
  std::function<void(CodeBuilder&)> Code;
  const char* Message;
  int32_t IP;  // the failing instruction
};

// 1/0 and 0/0 raise different faults. The other two cases fail when a Double is turned into an
// integer: 1e10 and -1e10 do not fit in an int32. IP stays on the instruction that failed, for
// example 10 for a DIV behind two 5-byte pushes.
TEST_F(InterpreterTest, FloatingPointFaultsLeaveRun) {
  const FloatFaultCase cases[] = {
      {"division by zero", [](CodeBuilder& b) { b.Op(O::PUSHI, 1).Op(O::PUSHI, 0).Op(O::DIV); },
       "Floating point division by zero", 10},
      {"zero by zero", [](CodeBuilder& b) { b.Op(O::PUSHI, 0).Op(O::PUSHI, 0).Op(O::DIV); },
       "Invalid floating point operation", 10},
      {"return offset out of range", [](CodeBuilder& b) { b.PushF(1e10f).Op(O::RET); },
       "Invalid floating point operation", 5},
      {"jump condition out of range", [](CodeBuilder& b) { b.PushF(-1e10f).Op(O::JNZ, 0); },
       "Invalid floating point operation", 5},
  };
  for (const FloatFaultCase& test : cases) {
    SCOPED_TRACE(test.Name);
    CodeBuilder code;
    test.Code(code);
    Load(code);
    ::testing::internal::CaptureStdout();
    try {
      quarn::Run(context);
      // Reached only if Run returns normally; it records the failure without leaving the test, so
      // the capture is still closed below.
      ADD_FAILURE() << "no fault";
    } catch (const FloatingPointFault& fault) {
      EXPECT_STREQ(fault.what(), test.Message);
    }
    ::testing::internal::GetCapturedStdout();
    // Run notes the stop reason before the exception leaves it, so a host that catches the fault
    // can still ask the context.
    EXPECT_EQ(context.LastStop(), QStopReason::Exception);
    EXPECT_EQ(context.IP(), test.IP);
  }
}

TEST_F(InterpreterTest, BadCodeIsReportedAndFinishesTheContext) {
  // Each message gives the value that was computed, not the raw operand. From SP 0, MTSD 1 names
  // cell -1 and MTSD -600 names cell 600. SUBSP INT32_MIN gives 2147483648, which no longer fits
  // in an int32, so the sum has to be formed in a wider type before the range check. SP and BP may
  // be -1 to 512, while cells begin at 0.
  const FaultCase cases[] = {
      {"int32 operand cut short", [](CodeBuilder& b) { b.Raw({0xB0, 1, 2}); },
       "bad code: operand runs past the end of the code at offset 0"},
      {"float operand cut short", [](CodeBuilder& b) { b.Op(O::NOP).Raw({0xB1, 0, 0, 0}); },
       "bad code: operand runs past the end of the code at offset 1"},
      {"jump operand cut short", [](CodeBuilder& b) { b.Raw({0xA0}); },
       "bad code: operand runs past the end of the code at offset 0"},
      {"string without its 0 byte", [](CodeBuilder& b) { b.Raw({0xB2, 'a', 'b'}); },
       "bad code: string operand runs past the end of the code at offset 0"},
      {"string opcode as the last byte", [](CodeBuilder& b) { b.Raw({0xB2}); },
       "bad code: string operand runs past the end of the code at offset 0"},
      {"method name without its 0 byte", [](CodeBuilder& b) { b.Raw({0xA4, 'c', 'o', 's'}); },
       "bad code: string operand runs past the end of the code at offset 0"},
      {"register past the data size", [](CodeBuilder& b) { b.Op(O::PUSHR, 1); },
       "bad code: register 1 out of range at offset 0"},
      {"negative register", [](CodeBuilder& b) { b.Op(O::PUSHI, 1).Op(O::POPR, -1); },
       "bad code: register -1 out of range at offset 5"},
      {"frame cell above the stack", [](CodeBuilder& b) { b.Op(O::PUSHDISP, 513); },
       "bad code: stack cell 513 out of range at offset 0"},
      {"frame cell below the stack", [](CodeBuilder& b) { b.Op(O::POPDISP, -1); },
       "bad code: stack cell -1 out of range at offset 0"},
      {"frame cell far off", [](CodeBuilder& b) { b.Op(O::PUSHDISP, INT32_MIN); },
       "bad code: stack cell -2147483648 out of range at offset 0"},
      {"mtsd below the stack", [](CodeBuilder& b) { b.Op(O::MTSD, 1); },
       "bad code: stack cell -1 out of range at offset 0"},
      {"mtsd above the stack", [](CodeBuilder& b) { b.Op(O::MTSD, -600); },
       "bad code: stack cell 600 out of range at offset 0"},
      {"mtsd on an empty stack", [](CodeBuilder& b) { b.Op(O::SUBSP, 1).Op(O::MTSD, 0); },
       "bad code: stack cell -1 out of range at offset 5"},
      {"addsp past the top", [](CodeBuilder& b) { b.Op(O::ADDSP, 513); },
       "bad code: stack pointer 513 out of range at offset 0"},
      {"addsp far off", [](CodeBuilder& b) { b.Op(O::ADDSP, INT32_MAX); },
       "bad code: stack pointer 2147483647 out of range at offset 0"},
      {"subsp below the bottom", [](CodeBuilder& b) { b.Op(O::SUBSP, 2); },
       "bad code: stack pointer -2 out of range at offset 0"},
      {"subsp far off", [](CodeBuilder& b) { b.Op(O::SUBSP, INT32_MIN); },
       "bad code: stack pointer 2147483648 out of range at offset 0"},
      {"popbp above the stack", [](CodeBuilder& b) { b.Op(O::PUSHI, 513).Op(O::POPBP); },
       "bad code: base pointer 513 out of range at offset 5"},
      {"popbp below the stack", [](CodeBuilder& b) { b.Op(O::PUSHI, -2).Op(O::POPBP); },
       "bad code: base pointer -2 out of range at offset 5"},
  };
  for (const FaultCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Hooks() = HookRecord();
    CodeBuilder code;
    test.Code(code);
    RunProgram(code);
    EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{test.Message});
    EXPECT_EQ(context.LastStop(), QStopReason::CodeFault);
    EXPECT_TRUE(context.IsFinished());
    // The offset in the message is where the bad instruction starts; IP itself has moved to the
    // end.
    EXPECT_EQ(context.IP(), code.Here());
  }
}

TEST_F(InterpreterTest, FrameCellsAtTheStackEdgesAreFine) {
  // BP 0: displacements 0 and 512 are the first and the last cell.
  RunProgram(CodeBuilder().Op(O::PUSHI, 3).Op(O::POPDISP, 512).Op(O::PUSHDISP, 512).Op(O::PUSHDISP, 0));
  EXPECT_TRUE(Hooks().Fatal.empty());
  // Cell 0 holds the return offset of the entry, -1.
  EXPECT_EQ(Describe(Top()), "Integer -1");
  // POPDISP took the 3 off cell 1 and stored it in cell 512; PUSHDISP 512 then brought it back to
  // cell 1.
  EXPECT_EQ(Describe(context.StackCell(1)), "Integer 3");
  // SP may go to -1 and to 512, and BP to -1.
  RunProgram(CodeBuilder().Op(O::ADDSP, 512).Op(O::SUBSP, 513).Op(O::MSPBP).Op(O::PUSHBP).Op(O::POPBP).Op(O::MBPSP));
  EXPECT_TRUE(Hooks().Fatal.empty());
  EXPECT_EQ(context.SP(), -1);
  EXPECT_EQ(context.BP(), -1);
}

// The loop has two instructions, NOP at 0 and JMP at 1. An odd budget of 101 ends on a NOP, with
// IP 1; the next Run gets 101 again, starts at the JMP and ends on one, with IP 0. Being off by a
// single instruction would swap the two values.
TEST_F(InterpreterTest, TheBudgetSuspendsAndResumes) {
  // An endless loop stops after exactly the budget.
  Load(CodeBuilder().Op(O::NOP).Op(O::JMP, 0));
  context.SetInstructionBudget(101);
  RunQuietly();
  EXPECT_EQ(context.LastStop(), QStopReason::Budget);
  EXPECT_TRUE(context.IsSuspended());
  EXPECT_EQ(context.IP(), 1);
  RunQuietly();
  EXPECT_EQ(context.IP(), 0);

  // A program that ends inside its budget is finished, not suspended.
  CodeBuilder counted;
  counted.Op(O::PUSHI, 1).Op(O::PUSHI, 2).Op(O::ADD).Op(O::POPR, 0);
  Load(counted, 1);
  context.SetInstructionBudget(2);
  RunQuietly();
  // Two PUSHI instructions of 5 bytes use up the budget of 2.
  EXPECT_EQ(context.IP(), 10);
  EXPECT_EQ(context.LastStop(), QStopReason::Budget);
  RunQuietly();
  // ADD and POPR again use exactly the 2 allowed, but the code ends with them, and reaching the
  // end takes precedence over the spent budget.
  EXPECT_EQ(context.LastStop(), QStopReason::Finished);
  EXPECT_EQ(Describe(context.Registers()[0]), "Integer 3");

  // Budget 0 removes the limit.
  Load(counted, 1);
  context.SetInstructionBudget(0);
  RunQuietly();
  EXPECT_TRUE(context.IsFinished());
}

// What a Run left of its budget: the instructions up to and including a
// SLEEP count, so a host can carry one budget across the sleeps.
TEST_F(InterpreterTest, BudgetLeftCountsTheInstructionsOfARun) {
  // The budget of 10 is granted anew to each Run. The second one executes SLEEP, NOP, NOP and
  // HALT, which leaves 6.
  Load(CodeBuilder().Op(O::PUSHI, 1).Op(O::SLEEP).Op(O::NOP).Op(O::NOP).Op(O::HALT));
  context.SetInstructionBudget(10);
  RunQuietly();
  EXPECT_EQ(context.LastStop(), QStopReason::Sleep);
  EXPECT_EQ(context.BudgetLeft(), 8u);  // PUSHI and SLEEP
  RunQuietly();                          // SLEEP again, done now, then NOP NOP HALT
  EXPECT_EQ(context.LastStop(), QStopReason::Finished);
  EXPECT_EQ(context.BudgetLeft(), 6u);
  Load(CodeBuilder().Op(O::NOP).Op(O::JMP, 0));
  context.SetInstructionBudget(5);
  RunQuietly();
  EXPECT_EQ(context.LastStop(), QStopReason::Budget);
  EXPECT_EQ(context.BudgetLeft(), 0u);
  context.SetInstructionBudget(0);
  Load(CodeBuilder().Op(O::HALT));
  RunQuietly();
  // A spent budget also reads 0, so the value alone does not tell the two apart; LastStop does.
  EXPECT_EQ(context.BudgetLeft(), 0u);  // no budget, nothing left
}

// Passed as the owner pointer at registration and handed back to the routine, which gets no
// context argument of its own.
struct ContextPusher {
  QContext* Context;
};

QNativeResult PushFromRoutine(void* owner, const QArgWord*, int32_t) {
  auto* pusher = static_cast<ContextPusher*>(owner);
  // Works on the context's stack directly and ignores the argument words: it replaces the 4 on top
  // with 40. Returning None adds no value, so the following ADD finds 40 below the 2.
  pusher->Context->Push(Variant::Integer(pusher->Context->Pop().IntegerValue() * 10));
  return QNativeResult::None();
}

TEST_F(InterpreterTest, AnExternalMethodsPushAndPopAreSeenByTheNextInstruction) {
  // Static because its address is given to the registration and has to stay valid for as long as
  // the routine can be called.
  static ContextPusher pusher;
  // Assigned on every run of the test, since gtest builds a new fixture, and with it a new
  // context, each time.
  pusher.Context = &context;
  ASSERT_TRUE(RegisterExternal("interp.times_ten", &pusher, PushFromRoutine, QSignature{}));
  // 42 comes out only if the interpreter picks up the changed stack after the call instead of
  // going on with a top or SP it kept from before.
  RunProgram(CodeBuilder().Op(O::PUSHI, 4).Op(O::CALLE, "interp.times_ten").Op(O::PUSHI, 2).Op(O::ADD));
  EXPECT_EQ(Describe(Top()), "Integer 42");
}

}  // namespace
}  // namespace quarn::testing

namespace quarn::testing {
namespace {

// The trap hooks below reach the context through this pointer, as their parameters do not carry
// it; a test sets it before it runs a program.
QContext* g_hooked_context = nullptr;
const QCodeBlock* g_other_block = nullptr;

void TrapAttachesAnotherBlock(int32_t, std::string_view) { g_hooked_context->AttachCodeBlock(g_other_block); }
void TrapPushes(int32_t, std::string_view) { g_hooked_context->Push(Variant::Integer(9)); }

TEST_F(InterpreterTest, AHookThatAttachesAnotherBlockEndsTheRun) {
  // A block with one byte of code, data size 0 and no entries, so it has neither a register 0 nor
  // a place to start.
  std::vector<uint8_t> other = CodeFile({0x71}, 0, {});
  auto other_block = LoadCodeBlockFromMemory("other", other.data(), other.size());
  g_hooked_context = &context;
  g_other_block = other_block.get();
  SetTrapHook(TrapAttachesAnotherBlock);
  // The two PUSHR 0 instructions are valid in the first block only. Had the run gone on with
  // either of them after the switch, register 0 would be out of range and a report would appear in
  // Fatal.
  RunProgram(CodeBuilder().Op(O::PUSHI, 1).Op(O::TRAP).Op(O::PUSHR, 0).Op(O::PUSHR, 0), 1);
  EXPECT_EQ(context.CodeBlock(), other_block.get());
  // Attaching a block selects no entry, and IP -1 is what makes the interpreter stop when the hook
  // returns.
  EXPECT_EQ(context.IP(), -1);
  EXPECT_TRUE(Hooks().Fatal.empty());
}

TEST_F(InterpreterTest, WhatAHookPushesIsSeenByTheNextInstruction) {
  g_hooked_context = &context;
  SetTrapHook(TrapPushes);
  RunProgram(CodeBuilder().Op(O::PUSHI, 1).Op(O::TRAP).Op(O::PUSHI, 1).Op(O::ADD));
  // The 9 pushed by the hook plus the 1 pushed after it.
  EXPECT_EQ(Describe(Top()), "Integer 10");
}

// At most two cells are in use when the hook runs, the trap's operand and the entry's return
// offset, so five pops are sure to run past the bottom.
void TrapPopsFive(int32_t, std::string_view) {
  for (int i = 0; i < 5; ++i) (void)g_hooked_context->Pop();
}

TEST_F(InterpreterTest, AHookThatEmptiesTheStackEndsTheRun) {
  g_hooked_context = &context;
  SetTrapHook(TrapPopsFive);
  RunProgram(CodeBuilder().Op(O::PUSHI, 1).Op(O::TRAP).Op(O::PUSHI, 2).Op(O::POPR, 0), 1);
  // Several of the five pops fail, but only the first failure is reported.
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack underflow"});
  EXPECT_EQ(context.LastStop(), QStopReason::StackFault);
  EXPECT_TRUE(context.IsFinished());
  // Still the register's initial value: neither PUSHI 2 nor POPR 0 ran, although the push by
  // itself would have found room.
  EXPECT_EQ(Describe(context.Registers()[0]), "Integer 0");
}

}  // namespace
}  // namespace quarn::testing
