// The machine has no remainder instruction: the checker folds every
// remainder to a constant or reports it.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "compiler/checker.h"
#include "tree_builder.h"

namespace quarn::test {
namespace {

// Globals x (int), fl (float), s (string), e (external), b (bool) and a
// function n(int p) returning int.
class RemainderTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    Global("x", tcInt);
    Global("fl", tcFloat);
    Global("s", tcString);
    Global("e", tcExternal);
    Global("b", tcBool);
    Function("n", tcInt);
    Param("n", "p", tcInt);
  }

  Expr* Check(Expr* node) {
    ::testing::internal::CaptureStdout();
    Expr* result = CheckExpr(node);
    console_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
};

// A remainder at line 4 of [left] and [right].
Expr* RemainderAt4(Expr* left, Expr* right) {
  Expr* node = Op('%', left, right);
  node->Line = 4;
  return node;
}

struct RemainderCase {
  const char* Name;
  std::function<Expr*()> Build;
  const char* Message;  // the one diagnostic, at line 4; nullptr when it folds
  int32_t Value;        // what it folds to
};

class RemainderCaseTest : public RemainderTest, public ::testing::WithParamInterface<RemainderCase> {};

TEST_P(RemainderCaseTest, FoldsOrIsReportedOnce) {
  Expr* result = Check(GetParam().Build());
  if (GetParam().Message == nullptr) {
    EXPECT_EQ(console_, "");
    auto* value = As<Expr_ConstInt>(result);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Value, GetParam().Value);
    EXPECT_EQ(value->TypeCode, tcInt);
    EXPECT_EQ(value->Line, 4);
  } else {
    EXPECT_EQ(console_, Diagnostic(GetParam().Message, 4));
    EXPECT_TRUE(ErrorFlag());
  }
}

void PrintTo(const RemainderCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RemainderCaseTest,
    ::testing::Values(
        RemainderCase{"Constants", [] { return RemainderAt4(Int(7), Int(3)); }, nullptr, 1},
        RemainderCase{"ConstantExpressions",
                      [] { return RemainderAt4(Op('-', Int(1), Int(8)), Op('*', Int(2), Int(1))); }, nullptr, -1},
        RemainderCase{"NegatedDividend", [] { return RemainderAt4(Neg(Int(7)), Int(3)); }, nullptr, -1},
        RemainderCase{"FloatDivisorOfInt", [] { return RemainderAt4(Int(5), Float(2.5f)); }, nullptr, 1},
        RemainderCase{"CastFloatDividend", [] { return RemainderAt4(Cast(tcInt, Float(7.9f)), Int(3)); }, nullptr,
                      1},
        RemainderCase{"MinByMinusOne", [] { return RemainderAt4(Int(INT_MIN), Int(-1)); }, nullptr, 0},
        RemainderCase{"OfARemainder", [] { return RemainderAt4(Op('%', Int(17), Int(10)), Int(4)); }, nullptr, 3},
        RemainderCase{"VariableDividend", [] { return RemainderAt4(Id(":x"), Int(2)); },
                      "remainder needs constant operands", 0},
        RemainderCase{"VariableDivisor", [] { return RemainderAt4(Int(7), Id(":x")); },
                      "remainder needs constant operands", 0},
        RemainderCase{"Parameter", [] { return RemainderAt4(Id("n:p"), Int(3)); },
                      "remainder needs constant operands", 0},
        RemainderCase{"Call", [] { return RemainderAt4(Call("n", Int(1)), Int(3)); },
                      "remainder needs constant operands", 0},
        RemainderCase{"ExternalDividend", [] { return RemainderAt4(Id(":e"), Int(3)); },
                      "remainder needs constant operands", 0},
        RemainderCase{"ExternalDivisor", [] { return RemainderAt4(Int(3), Id(":e")); },
                      "remainder needs constant operands", 0},
        RemainderCase{"OverflowingDividend", [] { return RemainderAt4(Op('+', Int(INT_MAX), Int(1)), Int(2)); },
                      "remainder needs constant operands", 0},
        RemainderCase{"ByZero", [] { return RemainderAt4(Int(5), Int(0)); }, "remainder by zero", 0},
        RemainderCase{"ByFoldedZero", [] { return RemainderAt4(Int(5), Op('-', Int(2), Int(2))); },
                      "remainder by zero", 0},
        RemainderCase{"ByFloatTruncatedToZero", [] { return RemainderAt4(Int(5), Float(0.5f)); },
                      "remainder by zero", 0},
        RemainderCase{"VariableByZero", [] { return RemainderAt4(Id(":x"), Int(0)); }, "remainder by zero", 0},
        RemainderCase{"FloatConstants", [] { return RemainderAt4(Float(5.5f), Float(2.0f)); },
                      "remainder needs integer operands", 0},
        RemainderCase{"FloatDividendOfIntDivisor", [] { return RemainderAt4(Float(5.5f), Int(2)); },
                      "remainder needs integer operands", 0},
        RemainderCase{"FloatVariable", [] { return RemainderAt4(Id(":fl"), Int(2)); },
                      "remainder needs integer operands", 0},
        RemainderCase{"StringDividend", [] { return RemainderAt4(Str("a"), Int(2)); },
                      "remainder needs integer operands", 0}),
    [](const ::testing::TestParamInfo<RemainderCase>& info) { return std::string(info.param.Name); });

// A chain reports its first failing remainder only: the ones above it could
// not fold for the same reason.
TEST_F(RemainderTest, AChainReportsItsFirstFault) {
  Check(Op('%', Op('*', Op('%', Id(":x"), Int(2)), Int(3)), Int(5)));
  EXPECT_EQ(console_, Diagnostic("remainder needs constant operands"));
  Check(Op('%', Op('+', Int(1), nullptr), Int(2)));
  EXPECT_EQ(console_, Diagnostic("missing operand of '+'"));
}

// A chain of any length is checked without a walk per remainder.
TEST_F(RemainderTest, ALongChainFoldsInOneWalk) {
  Expr* chain = Int(1'000'000'007);
  for (int i = 0; i <= 200'000; ++i) chain = Op(i % 2 == 0 ? '%' : '*', chain, Int(i % 2 == 0 ? 1'000'003 : 7));
  auto* value = As<Expr_ConstInt>(Check(chain));
  ASSERT_NE(value, nullptr) << console_.substr(0, 200);
  int64_t expected = 1'000'000'007;
  for (int i = 0; i <= 200'000; ++i) expected = i % 2 == 0 ? expected % 1'000'003 : expected * 7;
  EXPECT_EQ(value->Value, expected);

  Expr* failing = Id(":x");
  for (int i = 0; i <= 200'000; ++i) failing = Op(i % 2 == 0 ? '%' : '*', failing, Int(3));
  Check(failing);
  EXPECT_EQ(console_, Diagnostic("remainder needs constant operands"));
}

// The constant stands where the remainder stood: a conversion error about
// it is reported at the remainder's line.
TEST_F(RemainderTest, TheFoldedConstantKeepsTheLine) {
  auto* assign = As<Expr_Assign>(Check(Assign(Id(":b"), RemainderAt4(Int(7), Int(3)), 9)));
  ASSERT_NE(assign, nullptr);
  EXPECT_TRUE(Is<Expr_ConstInt>(assign->Value));
  EXPECT_EQ(console_, Diagnostic("no appropriate conversion from 'int' to 'bool'", 4));
}

// Whole programs: the remainder is folded wherever it stands, also in a
// branch of an if, which the folder leaves as it is.
TEST_F(RemainderTest, ProgramsFoldEveryRemainder) {
  Expr_Func* main = Function("main", tcVoid);
  main->Body = If(Rel(">", Id(":x"), Int(0)),
                  List({Assign(Id(":x"), Op('%', Int(7), Int(3))), Assign(Id(":x"), Op('+', Int(1), Int(2)))}));
  std::string text = Generate(main);
  EXPECT_EQ(console_, "Output file written, datasize is 5 element(s).\n");
  EXPECT_NE(text.find(Lines({"L3:", "PUSHI 1", "POPR R0", "PUSHI 1", "PUSHI 2", "ADD", "POPR R0", "L4:"})),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("MOD"), std::string::npos) << text;
}

// A failing remainder leaves the output empty and is reported once.
TEST_F(RemainderTest, ProgramsWithAFailingRemainderWriteNothing) {
  Expr_Func* main = Function("main", tcVoid);
  main->Body = List({Assign(Id(":x"), Op('%', Id(":x"), Int(2))), Assign(Id(":x"), Op('%', Int(5), Int(0)))});
  EXPECT_EQ(Generate(main), "");
  EXPECT_EQ(console_, Diagnostic("remainder needs constant operands") + Diagnostic("remainder by zero"));
}

}  // namespace
}  // namespace quarn::test
