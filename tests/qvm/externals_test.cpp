/*
 * Checks how the CALLE instruction passes stack values to host routines and takes their results
 * back. A test registers a routine under a name with a signature, runs a short program that calls
 * it, then looks at the stack, the hook reports and the stop reason. Routines are plain functions,
 * so several of them hand what they saw to the tests through g_received, and WorkTheStack is
 * steered through g_work. The signature drives the conversion of arguments and the kind of the
 * pushed result. Later tests cover refused registrations, failed conversions, stack faults and
 * exceptions thrown by a routine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using O = Opcode;

// What the last routine call received. The registry is process-wide and
// keeps every name, so each test registers names of its own.
struct Received {
  void* Owner = nullptr;
  std::vector<QArgWord> Args;
  std::vector<std::string> Texts;  // the String words, "<null>" for nullptr
  // Counts up across calls, unlike the other fields, which describe the latest call. A test can
  // therefore tell one call from several, or from none.
  int Calls = 0;
};
Received g_received;

// Copies the argument words but not the texts they point to, so a String pointer kept in Args must
// not be read after the call. It returns a Single whatever the signature says; under a result kind
// of kKindNone that value is dropped.
QNativeResult Record(void* owner, const QArgWord* args, int32_t count) {
  g_received.Owner = owner;
  g_received.Args.assign(args, args + count);
  g_received.Texts.clear();
  ++g_received.Calls;
  return QNativeResult::FromSingle(2.5f);
}

// Reads each word as a String, so it fits only signatures whose parameters are all Strings. Record
// runs first because it clears Texts.
QNativeResult RecordStrings(void* owner, const QArgWord* args, int32_t count) {
  Record(owner, args, count);
  // A std::string cannot be built from a null pointer, hence the substitute text.
  for (int32_t i = 0; i < count; ++i) g_received.Texts.push_back(args[i].String ? args[i].String : "<null>");
  return QNativeResult::FromInteger(count);
}

// Uses args[0] and args[1] without looking at count, so the signature must declare an Integer
// followed by a String.
QNativeResult IntThenText(void* owner, const QArgWord* args, int32_t count) {
  Record(owner, args, count);
  g_received.Texts.push_back(args[1].String ? args[1].String : "<null>");
  return QNativeResult::FromInteger(args[0].Integer * 2);
}

// Weights each argument by its position, so a missing one changes the total: twelve ones give 78,
// eleven give 66.
QNativeResult Sum(void*, const QArgWord* args, int32_t count) {
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) total += args[i].Integer * (i + 1);
  return QNativeResult::FromInteger(total);
}

QNativeResult Answer1(void*, const QArgWord*, int32_t) { return QNativeResult::FromInteger(1); }
QNativeResult Answer2(void*, const QArgWord*, int32_t) { return QNativeResult::FromInteger(2); }

// A VariantError ends the run as a reported value error, while the runtime_error below passes
// through Run to the host. RoutineFailures checks both.
QNativeResult ThrowsConversion(void*, const QArgWord*, int32_t) { throw VariantError(kInvalidConversion); }
QNativeResult ThrowsOther(void*, const QArgWord*, int32_t) { throw std::runtime_error("host failure"); }

QSignature Sig(int32_t result, std::vector<int32_t> params) { return QSignature{result, std::move(params)}; }

class ExternalsTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // Clears what an earlier test recorded. The registered names are not undone here.
    g_received = Received();
  }
};

TEST_F(ExternalsTest, ASingleArgumentIsConvertedAndTheSingleResultPushed) {
  int owner = 0;
  // The program pushes an Integer while the signature asks for a Single, so the routine sees 1.0f
  // only if the call converts it.
  ASSERT_TRUE(RegisterExternal("ext.single", &owner, Record, Sig(kKindSingle, {kKindSingle})));
  RunProgram(CodeBuilder().Op(O::PUSHI, 1).Op(O::CALLE, "ext.single"));
  ASSERT_EQ(g_received.Calls, 1);
  EXPECT_EQ(g_received.Owner, &owner);
  ASSERT_EQ(g_received.Args.size(), 1u);
  EXPECT_EQ(g_received.Args[0].Single, 1.0f);
  EXPECT_EQ(context.SP(), 1);  // the argument replaced by the result
  EXPECT_EQ(Top().Kind(), VariantKind::Single);
  EXPECT_EQ(Top().SingleValue(), 2.5f);
}

TEST_F(ExternalsTest, ArgumentsArriveFirstParameterFirst) {
  ASSERT_TRUE(RegisterExternal("ext.int_text", nullptr, IntThenText, Sig(kKindInteger, {kKindInteger, kKindString})));
  RunProgram(CodeBuilder().Op(O::PUSHI, 7).Op(O::PUSHS, "ab").Op(O::CALLE, "ext.int_text"));
  // An ASSERT rather than an EXPECT, since indexing Args below would run out of bounds if fewer
  // words had arrived.
  ASSERT_EQ(g_received.Args.size(), 2u);
  EXPECT_EQ(g_received.Owner, nullptr);
  EXPECT_EQ(g_received.Args[0].Integer, 7);
  EXPECT_EQ(g_received.Texts, std::vector<std::string>{"ab"});
  EXPECT_EQ(Top().IntegerValue(), 14);
}

TEST_F(ExternalsTest, BooleanAndStringWords) {
  ASSERT_TRUE(RegisterExternal("ext.words", nullptr, Record, Sig(kKindNone, {kKindBoolean, kKindBoolean, kKindString})));
  // true, false (an Integer 0 cast to Boolean), the empty text.
  RunProgram(CodeBuilder()
                 .Op(O::PUSHI, 1)
                 .Op(O::PUSHI, 1)
                 .Op(O::EQ)
                 .Op(O::PUSHI, 0)
                 .Op(O::PUSHS, "")
                 .Op(O::CALLE, "ext.words"));
  ASSERT_EQ(g_received.Args.size(), 3u);
  // True arrives with 16 bits set, not as 1, so a routine should test for nonzero.
  EXPECT_EQ(g_received.Args[0].Boolean, 65535u);
  EXPECT_EQ(g_received.Args[1].Boolean, 0u);
  EXPECT_EQ(g_received.Args[2].String, nullptr);
  EXPECT_EQ(context.SP(), 0);  // result kind 0 pushes nothing
}

TEST_F(ExternalsTest, TextArgumentsAreConvertedAndStayAliveDuringTheCall) {
  ASSERT_TRUE(RegisterExternal("ext.texts", nullptr, RecordStrings, Sig(kKindInteger, {kKindString, kKindString})));
  // Neither value is a String on the stack, so both texts exist only through the call's own
  // conversion.
  RunProgram(CodeBuilder().Op(O::PUSHI, -12).PushF(0.5f).Op(O::CALLE, "ext.texts"));
  EXPECT_EQ(g_received.Texts, (std::vector<std::string>{"-12", "0.5"}));
}

// Pushes texts of the same sizes over the cells its String arguments came
// from, which frees those cells' own texts unless the call holds them, and
// then reads the arguments.
QNativeResult OverwriteThenRead(void* owner, const QArgWord* args, int32_t count) {
  auto* context = static_cast<QContext*>(owner);
  // The length is taken before the push that may overwrite this argument's own cell, so strlen
  // still reads the original text.
  for (int32_t i = 0; i < count; ++i) context->Push(Variant::String(std::string(std::strlen(args[i].String), '#')));
  g_received.Texts.clear();
  // Read only after all the pushes: an argument whose storage was freed and reused could now show
  // '#' characters.
  for (int32_t i = 0; i < count; ++i) g_received.Texts.push_back(args[i].String);
  // Takes the filler texts off again, so that the result lands where the arguments were and SP
  // ends at 1.
  for (int32_t i = 0; i < count; ++i) (void)context->Pop();
  return QNativeResult::FromInteger(count);
}

// Texts made at run time have no other owner than their stack cell; a few
// and more than a few (held on the heap) arguments.
TEST_F(ExternalsTest, TextArgumentsOutliveTheirStackCells) {
  for (int count : {2, 11}) {
    const std::string name = "ext.overwrite." + std::to_string(count);
    ASSERT_TRUE(RegisterExternal(name, &context, OverwriteThenRead, Sig(kKindInteger, std::vector<int32_t>(count, kKindString))));
    CodeBuilder code;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      // ADD joins the two literals at run time, for example "argument text " and "0" into
      // "argument text 0", so the operand is not a literal from the code.
      code.Op(O::PUSHS, "argument text ").Op(O::PUSHS, std::to_string(i)).Op(O::ADD);
      expected.push_back("argument text " + std::to_string(i));
    }
    RunProgram(code.Op(O::CALLE, name));
    EXPECT_EQ(g_received.Texts, expected);
    EXPECT_EQ(context.SP(), 1);
    EXPECT_EQ(Top().IntegerValue(), count);
  }
}

TEST_F(ExternalsTest, NoParametersPopNothing) {
  ASSERT_TRUE(RegisterExternal("ext.none", nullptr, Record, Sig(kKindNone, {})));
  RunProgram(CodeBuilder().Op(O::PUSHI, 3).Op(O::CALLE, "ext.none"));
  EXPECT_EQ(g_received.Calls, 1);
  EXPECT_EQ(context.SP(), 1);
  EXPECT_EQ(Top().IntegerValue(), 3);
}

TEST_F(ExternalsTest, ManyParametersAreAllPassed) {
  std::vector<int32_t> kinds(12, kKindInteger);
  ASSERT_TRUE(RegisterExternal("ext.sum12", nullptr, Sum, Sig(kKindInteger, kinds)));
  CodeBuilder code;
  for (int i = 1; i <= 12; ++i) code.Op(O::PUSHI, 1);
  code.Op(O::CALLE, "ext.sum12");
  RunProgram(code);
  EXPECT_EQ(Top().IntegerValue(), 78);  // 1 + 2 + ... + 12
  EXPECT_EQ(context.SP(), 1);
}

QNativeResult Doubled(void*, const QArgWord* args, int32_t) {
  const std::string text = args[0].String ? args[0].String : "";
  return QNativeResult::FromString(text + text);
}

// A String result replaces the arguments like the other kinds; the empty text
// and bytes outside the literal set come back as they are.
TEST_F(ExternalsTest, AStringResultIsPushedAsAString) {
  ASSERT_TRUE(RegisterExternal("ext.doubled", nullptr, Doubled, Sig(kKindString, {kKindString})));
  RunProgram(CodeBuilder().Op(O::PUSHS, "a\tb").Op(O::CALLE, "ext.doubled"));
  EXPECT_EQ(context.SP(), 1);
  EXPECT_EQ(Top().Kind(), VariantKind::String);
  EXPECT_EQ(Top().StringValue(), "a\tba\tb");
  RunProgram(CodeBuilder().Op(O::PUSHS, "").Op(O::CALLE, "ext.doubled"));
  EXPECT_EQ(Top().Kind(), VariantKind::String);
  EXPECT_EQ(Top().StringValue(), "");
  // A routine of a String result that hands back no text gives the empty text.
  ASSERT_TRUE(RegisterExternal("ext.no_text", nullptr, Answer1, Sig(kKindString, {})));
  // Answer1 hands back an Integer, yet a String is pushed: the signature decides the kind on the
  // stack, not the routine.
  RunProgram(CodeBuilder().Op(O::CALLE, "ext.no_text"));
  EXPECT_EQ(Top().Kind(), VariantKind::String);
  EXPECT_EQ(Top().StringValue(), "");
  EXPECT_TRUE(Hooks().Fatal.empty());
}

TEST_F(ExternalsTest, TheFirstRegistrationWins) {
  EXPECT_TRUE(RegisterExternal("ext.twice", nullptr, Answer1, Sig(kKindInteger, {})));
  // A duplicate is refused through the return value alone, with no fatal report, and Answer1 stays
  // in place.
  EXPECT_FALSE(RegisterExternal("ext.twice", nullptr, Answer2, Sig(kKindInteger, {})));
  RunProgram(CodeBuilder().Op(O::CALLE, "ext.twice"));
  EXPECT_EQ(Top().IntegerValue(), 1);
  EXPECT_TRUE(Hooks().Fatal.empty());
}

TEST_F(ExternalsTest, UnsupportedKindsAreRefused) {
  EXPECT_FALSE(RegisterExternal("ext.bad_param", nullptr, Record, Sig(kKindNone, {kKindInteger, 5})));
  EXPECT_FALSE(RegisterExternal("ext.bad_result", nullptr, Record, Sig(5, {})));
  EXPECT_EQ(Hooks().Fatal, (std::vector<std::string>{
                               "cannot register external method \"ext.bad_param\": parameter kind 5 is not supported",
                               "cannot register external method \"ext.bad_result\": result kind 5 is not supported"}));
  EXPECT_EQ(Hooks().FatalIds, (std::vector<int32_t>{0, 0}));
  // Drops the two registration reports, so the check below sees just what the run adds.
  Hooks() = HookRecord();
  RunProgram(CodeBuilder().Op(O::CALLE, "ext.bad_param"));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"unregistered external method \"ext.bad_param\""});
}

TEST_F(ExternalsTest, AMethodWithoutCodeDoesNothing) {
  ASSERT_TRUE(RegisterExternal("ext.nocode", nullptr, nullptr, Sig(kKindInteger, {kKindInteger})));
  RunProgram(CodeBuilder().Op(O::PUSHI, 3).Op(O::CALLE, "ext.nocode"));
  EXPECT_EQ(context.SP(), 1);
  // The signature names a parameter and a result, but without code the call neither pops the 3 nor
  // pushes anything.
  EXPECT_EQ(Top().IntegerValue(), 3);
  EXPECT_TRUE(Hooks().Fatal.empty());
}

TEST_F(ExternalsTest, AFailedArgumentConversionIsAValueError) {
  ASSERT_TRUE(RegisterExternal("ext.ints", nullptr, Record, Sig(kKindNone, {kKindInteger, kKindInteger})));
  // The first argument cannot be read as a number; the second was popped.
  RunProgram(CodeBuilder().Op(O::PUSHS, "abc").Op(O::PUSHI, 4).Op(O::CALLE, "ext.ints"));
  EXPECT_EQ(g_received.Calls, 0);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"stack error: Invalid variant type conversion"});
  EXPECT_EQ(context.SP(), 0);
  // PUSHS with "abc" and its terminator takes 5 bytes, PUSHI 5, and CALLE with its 8-letter name
  // and terminator 10, which makes 20.
  EXPECT_EQ(context.IP(), 20);  // past the CALLE
}

TEST_F(ExternalsTest, TooFewValuesEndTheRunWithoutCallingTheRoutine) {
  ASSERT_TRUE(RegisterExternal("ext.two", nullptr, Record, Sig(kKindInteger, {kKindInteger, kKindString})));
  // One value where two are needed: it is popped, then the stack runs out.
  RunProgram(CodeBuilder().Op(O::CALLE, "ext.two").Op(O::PUSHI, 1));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"data stack underflow"});
  EXPECT_EQ(g_received.Calls, 0);
  EXPECT_EQ(context.LastStop(), QStopReason::StackFault);
  EXPECT_TRUE(context.IsFinished());
  // SP is the index of the top cell, so -1 means empty. The run began at SP 0 with the return
  // offset in cell 0, which was popped for the String parameter before the Integer one found
  // nothing.
  EXPECT_EQ(context.SP(), -1);
}

// A routine that works on the context's stack itself, as a host may.
struct StackWork {
  QContext* Context = nullptr;
  int Pops = 0;
  int Pushes = 0;
  // Pops made after the pushes, to show that once a push has overflowed they leave SP where it
  // was.
  int PopsAfter = 0;
  int Calls = 0;
};
StackWork g_work;

// Carries on after a fault, since nothing it calls tells it to stop, and still returns 77. The
// context has to ignore the rest of the work and the result.
QNativeResult WorkTheStack(void* owner, const QArgWord*, int32_t) {
  auto* work = static_cast<StackWork*>(owner);
  ++work->Calls;
  for (int i = 0; i < work->Pops; ++i) (void)work->Context->Pop();
  for (int i = 0; i < work->Pushes; ++i) work->Context->Push(Variant::Integer(i));
  for (int i = 0; i < work->PopsAfter; ++i) (void)work->Context->Pop();
  return QNativeResult::FromInteger(77);
}

TEST_F(ExternalsTest, AStackFaultInsideARoutineEndsTheRunOnce) {
  const struct {
    const char* Name;
    int Pops, Pushes, PopsAfter;
    int32_t Result;  // kind of the signature's result
    const char* Message;
    int32_t SP;
  } cases[] = {
      // The stack holds the return offset and the 1 pushed before the call.
      {"pops past the bottom", 5, 0, 0, kKindNone, "data stack underflow", -1},
      {"pushes after the failed pop are dropped", 5, 3, 0, kKindNone, "data stack underflow", -1},
      {"pushes past the top", 0, 600, 0, kKindNone, "data stack overflow", 512},
      {"pops after the failed push take nothing", 0, 600, 3, kKindInteger, "data stack overflow", 512},
      {"the result finds the stack full", 0, 511, 0, kKindInteger, "data stack overflow", 512},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    Hooks() = HookRecord();
    // Set anew for each case, with the final 0 restarting Calls.
    g_work = StackWork{&context, test.Pops, test.Pushes, test.PopsAfter, 0};
    const std::string name = std::string("ext.work.") + test.Name;
    ASSERT_TRUE(RegisterExternal(name, &g_work, WorkTheStack, Sig(test.Result, {})));
    // PUSHS and TRAP would leave a trap record if the run went on after the call, so the empty
    // Traps below shows that it stopped there.
    RunProgram(CodeBuilder().Op(O::PUSHI, 1).Op(O::CALLE, name).Op(O::PUSHS, "after").Op(O::TRAP));
    EXPECT_EQ(g_work.Calls, 1);
    // One report however many operations fail: from SP 1, 511 of the 600 pushes fit up to 512 and
    // the other 89 add no message.
    EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{test.Message});
    EXPECT_TRUE(Hooks().Traps.empty());
    EXPECT_EQ(context.LastStop(), QStopReason::StackFault);
    EXPECT_TRUE(context.IsFinished());
    EXPECT_EQ(context.SP(), test.SP);
  }
}

TEST_F(ExternalsTest, RoutineFailures) {
  ASSERT_TRUE(RegisterExternal("ext.throws_conversion", nullptr, ThrowsConversion, Sig(kKindNone, {})));
  ASSERT_TRUE(RegisterExternal("ext.throws_other", nullptr, ThrowsOther, Sig(kKindNone, {})));
  RunProgram(CodeBuilder().Op(O::CALLE, "ext.throws_conversion").Op(O::PUSHI, 1));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"stack error: Invalid variant type conversion"});
  EXPECT_EQ(context.LastStop(), QStopReason::ValueError);

  // Loaded and run by hand, so that EXPECT_THROW wraps Run itself and the stop reason can be read
  // after the exception has left it.
  Load(CodeBuilder().Op(O::CALLE, "ext.throws_other"));
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(quarn::Run(context), std::runtime_error);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(context.LastStop(), QStopReason::Exception);
}

}  // namespace
}  // namespace quarn::testing
