/*
 * Runs the type checker over small hand-built trees and compares the resulting tree, the error
 * flag and the printed diagnostics. Check passes a tree to CheckExpr with stdout captured, returns
 * the node that takes its place and leaves the printed text in console_. The first tests look into
 * the returned tree for conversions and type codes, while the table near the end compares messages
 * and flag. Names are declared before the tree that uses them is checked, since an undeclared
 * member owner is itself reported.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/checker.h"
#include "tree_builder.h"

namespace quarn::test {
namespace {

class CheckerTest : public CompilerTest {
 protected:
  // Checks [node] with the console captured; returns the node that takes
  // its place.
  Expr* Check(Expr* node) {
    ::testing::internal::CaptureStdout();
    Expr* result = CheckExpr(node);
    // Replaces the text of the previous Check, so a test with several trees has to compare
    // console_ before the next call.
    console_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
};

TEST_F(CheckerTest, TypeNamesAndUnknownCodes) {
  EXPECT_EQ(TypeName(tcVoid), "void");
  EXPECT_EQ(TypeName(tcBool), "bool");
  EXPECT_EQ(TypeName(tcInt), "int");
  EXPECT_EQ(TypeName(tcFloat), "float");
  EXPECT_EQ(TypeName(tcString), "string");
  EXPECT_EQ(TypeName(tcExternal), "external");
  EXPECT_EQ(TypeName(0), "unknown (0)");
  EXPECT_EQ(TypeName(-7), "unknown (-7)");
}

// The diagonal is an error as well: MakeConversion rejects int to int, so a caller has to leave
// equal types alone, as CastsAreReplaced shows for a cast of an int to int.
TEST_F(CheckerTest, ConversionMatrix) {
  // The order here numbers the rows and columns of expected: int is 2 and float is 3, so
  // expected[3][2], float to int, is ckToInt.
  const int32_t types[] = {tcVoid, tcBool, tcInt, tcFloat, tcString, tcExternal};
  // expected[from][to]: the conversion kind, 0 for an error
  const int32_t expected[6][6] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, ckToInt, 0, ckToString, 0},
      {0, 0, 0, ckToFloat, ckToString, 0},
      {0, 0, ckToInt, 0, ckToString, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, ckToInt, ckToFloat, ckToString, 0},
  };
  for (int from = 0; from < 6; ++from) {
    for (int to = 0; to < 6; ++to) {
      // An earlier pair may have set the flag; without the reset, a rejected pair that failed to
      // set it would still pass.
      ErrorFlag() = false;
      // An int literal serves for each pair, as the source type is passed separately. Its line, 9,
      // must appear in the diagnostic.
      Expr* operand = Int(1, 9);
      ::testing::internal::CaptureStdout();
      Expr* result = MakeConversion(operand, types[from], types[to]);
      std::string console = ::testing::internal::GetCapturedStdout();
      SCOPED_TRACE(TypeName(types[from]) + " to " + TypeName(types[to]));
      if (expected[from][to] == 0) {
        EXPECT_EQ(result, operand);
        EXPECT_TRUE(ErrorFlag());
        EXPECT_EQ(console, Diagnostic("no appropriate conversion from '" + TypeName(types[from]) + "' to '" +
                                          TypeName(types[to]) + "'",
                                      9));
      } else {
        auto* conv = As<Expr_Conv>(result);
        ASSERT_NE(conv, nullptr);
        EXPECT_EQ(conv->Operand, operand);
        EXPECT_EQ(conv->Kind, expected[from][to]);
        EXPECT_EQ(conv->FromType, types[from]);
        EXPECT_EQ(conv->TypeCode, types[to]);
        EXPECT_EQ(conv->Line, 0);
        EXPECT_EQ(console, "");
      }
    }
  }
}

TEST_F(CheckerTest, AssignmentConvertsTheValueToTheTargetType) {
  Global("x", tcInt);
  Expr* value = Float(2.5f);
  auto* assign = As<Expr_Assign>(Check(Assign(Id(":x"), value)));
  auto* conv = As<Expr_Conv>(assign->Value);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(conv->Kind, ckToInt);
  EXPECT_EQ(conv->FromType, tcFloat);
  EXPECT_EQ(conv->Operand, value);
  EXPECT_EQ(assign->TypeCode, tcVoid);
  EXPECT_FALSE(ErrorFlag());
}

TEST_F(CheckerTest, TheLeftOperandDecidesTheType) {
  Global("e", tcExternal);
  struct Row {
    Expr* Tree;
    int32_t Type;
    int32_t RightConversion;  // 0: the right operand stays as it is
  };
  // The right operand is converted to the left one's type: 1 + 2.5 is an int sum with ckToInt on
  // the 2.5. With an external on either side no conversion is inserted, yet the left operand still
  // gives the type, so 1.5 + e is float.
  std::vector<Row> rows = {
      {Op('+', Int(1), Float(2.5f)), tcInt, ckToInt},
      {Op('+', Float(2.5f), Int(1)), tcFloat, ckToFloat},
      {Op('+', Str("a"), Int(1)), tcString, ckToString},
      {Op('*', Int(2), Int(3)), tcInt, 0},
      {Op('+', Id(":e"), Float(1.5f)), tcExternal, 0},
      {Op('+', Float(1.5f), Id(":e")), tcFloat, 0},
  };
  for (const Row& row : rows) {
    auto* op = As<Expr_Op>(Check(row.Tree));
    EXPECT_EQ(op->TypeCode, row.Type);
    auto* conv = As<Expr_Conv>(op->Right);
    EXPECT_EQ(conv != nullptr ? conv->Kind : 0, row.RightConversion);
  }
  EXPECT_FALSE(ErrorFlag());
}

TEST_F(CheckerTest, CastsAreReplaced) {
  Expr* two = Float(2.5f);
  // The cast node drops out of the tree: its place goes to a conversion, or to the operand itself
  // when the types already agree.
  auto* conv = As<Expr_Conv>(Check(Cast(tcInt, two)));
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(conv->Kind, ckToInt);
  EXPECT_EQ(conv->Operand, two);

  Expr* five = Int(5);
  EXPECT_EQ(Check(Cast(tcInt, five)), five);
  EXPECT_FALSE(ErrorFlag());

  // An impossible cast also leaves the bare operand, but reports the fault. It comes last because
  // it sets the error flag, which the check above needs clear.
  Expr* one = Int(1);
  EXPECT_EQ(Check(Cast(tcBool, one)), one);
  EXPECT_EQ(console_, Diagnostic("no appropriate conversion from 'int' to 'bool'"));
}

TEST_F(CheckerTest, UnaryMinusTakesTheTypeOfItsOperand) {
  Global("e", tcExternal);
  EXPECT_EQ(Check(Neg(Int(5)))->TypeCode, tcInt);
  EXPECT_EQ(Check(Neg(Float(2.5f)))->TypeCode, tcFloat);
  EXPECT_EQ(Check(Neg(Id(":e")))->TypeCode, tcExternal);
  EXPECT_FALSE(ErrorFlag());
}

TEST_F(CheckerTest, MemberOwnerIsFoundInLocalThenGlobalForm) {
  Global("obj", tcExternal);
  Global("both", tcExternal);
  Function("f", tcVoid);
  Local("f", "both", tcExternal);
  // f has no local obj, so "f:obj" falls back to ":obj". For "f:both" both forms exist, and the
  // local one must win.
  auto* global = As<Expr_External>(Member("f:obj", "a.b"));
  auto* local = As<Expr_External>(Member("f:both", "a"));
  EXPECT_EQ(FindMemberOwner(*global), FindEntry(":obj"));
  EXPECT_EQ(FindMemberOwner(*local), FindEntry("f:both"));
  EXPECT_EQ(Check(global)->TypeCode, tcExternal);
  EXPECT_FALSE(ErrorFlag());
}

// One program fragment, the diagnostics it gives, in order.
struct DiagnosticCase {
  // Becomes the end of the test's name, so it must be unique and hold nothing but letters, digits
  // and underscores.
  const char* Name;
  // Builds the tree while the test runs, after SetUp has declared the names; the table itself
  // exists before the fixture does.
  std::function<Expr*()> Build;
  std::vector<std::string> Messages;
};

class CheckerDiagnosticTest : public CheckerTest, public ::testing::WithParamInterface<DiagnosticCase> {
 protected:
  // The cases count on these declarations: n takes exactly one int, which is the "1 expected" in
  // the argument messages, and v returns nothing.
  void SetUp() override {
    CheckerTest::SetUp();
    Global("x", tcInt);
    Global("b", tcBool);
    Global("s", tcString);
    Global("e", tcExternal);
    Function("v", tcVoid);
    Function("n", tcInt);
    Param("n", "p", tcInt);
  }
};

TEST_P(CheckerDiagnosticTest, ReportsEachFaultOnce) {
  Check(GetParam().Build());
  std::string expected;
  for (const std::string& message : GetParam().Messages) expected += Diagnostic(message);
  // The whole text is compared, so a repeated message, a follow-on one or a wrong order fails too.
  EXPECT_EQ(console_, expected);
  EXPECT_EQ(ErrorFlag(), !GetParam().Messages.empty());
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DiagnosticCase; without it a failing case would be shown as raw bytes.
void PrintTo(const DiagnosticCase& c, std::ostream* out) { *out << c.Name; }

// A missing part must not set off further messages. Neg(nullptr) assigned to the bool b gives the
// missing operand and no conversion fault; n called with 1, nothing and 2 gives the missing
// argument but no wrong count, although n takes one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckerDiagnosticTest,
    ::testing::Values(
        DiagnosticCase{"StringOperandOfIntOperator", [] { return Op('+', Int(1), Str("a")); },
                       {"no appropriate conversion from 'string' to 'int'"}},
        DiagnosticCase{"IntToBool", [] { return Assign(Id(":b"), Int(1)); },
                       {"no appropriate conversion from 'int' to 'bool'"}},
        DiagnosticCase{"ReturnValueInVoidFunction", [] { return Return("v", Int(1)); },
                       {"can not assign return value to void function"}},
        DiagnosticCase{"BareReturnInVoidFunction", [] { return Return("v", nullptr); }, {}},
        DiagnosticCase{"ReturnConvertsToResultType", [] { return Return("n", Float(1.5f)); }, {}},
        DiagnosticCase{"ComparisonOfIntAndString", [] { return BoolValue(Rel("==", Int(1), Str("a"))); },
                       {"no appropriate conversion from 'int' to 'string'"}},
        DiagnosticCase{"ComparisonWithExternal", [] { return BoolValue(Rel(">", Id(":e"), Str("a"))); }, {}},
        DiagnosticCase{"ErrorsInWalkOrder",
                       [] { return List({Assign(Id(":b"), Int(1)), Op('+', Int(1), Str("a"))}); },
                       {"no appropriate conversion from 'int' to 'bool'",
                        "no appropriate conversion from 'string' to 'int'"}},
        DiagnosticCase{"NegatedString", [] { return Neg(Str("a")); }, {"can not negate a value of type 'string'"}},
        DiagnosticCase{"NegatedBool", [] { return Neg(Id(":b")); }, {"can not negate a value of type 'bool'"}},
        DiagnosticCase{"MissingAssignedValue", [] { return Assign(Id(":x"), nullptr); },
                       {"missing value in assignment"}},
        DiagnosticCase{"MissingRightOperand", [] { return Assign(Id(":x"), Op('+', Int(1), nullptr)); },
                       {"missing operand of '+'"}},
        DiagnosticCase{"MissingLeftOperand", [] { return Op('*', nullptr, Int(1)); }, {"missing operand of '*'"}},
        DiagnosticCase{"MissingNegatedOperand", [] { return Assign(Id(":b"), Neg(nullptr)); },
                       {"missing operand of '-'"}},
        DiagnosticCase{"MissingComparisonOperand", [] { return BoolValue(Rel("=<", Int(1), nullptr)); },
                       {"missing operand of '=<'"}},
        DiagnosticCase{"MissingLastArgument", [] { return Call("n", Seq(Int(1), nullptr)); },
                       {"missing argument in call of n"}},
        DiagnosticCase{"MissingMiddleArgument", [] { return Call("n", List({Int(1), nullptr, Int(2)})); },
                       {"missing argument in call of n"}},
        DiagnosticCase{"MatchingArgumentCount", [] { return Call("n", Int(1)); }, {}},
        DiagnosticCase{"TooFewArguments", [] { return Call("n", nullptr); },
                       {"wrong number of arguments in call of n: 0 given, 1 expected"}},
        DiagnosticCase{"TooManyArguments", [] { return Call("n", Seq(Int(1), Int(2))); },
                       {"wrong number of arguments in call of n: 2 given, 1 expected"}},
        DiagnosticCase{"BareReturnInIntFunction", [] { return Return("n", nullptr); }, {"missing return value"}},
        DiagnosticCase{"EmptyDo", [] { return Special(skTrap, nullptr); }, {"missing operand of do"}},
        DiagnosticCase{"EmptySleep", [] { return Special(skSleep, nullptr); }, {"missing operand of sleep"}},
        DiagnosticCase{"EmptyCast", [] { return Assign(Id(":x"), Cast(tcInt, nullptr)); },
                       {"missing operand of cast to 'int'"}},
        DiagnosticCase{"EmptyStatementsAndForClauses",
                       [] {
                         // Null is an empty statement in a list and a left-out clause or body in
                         // Loop, so unlike a null operand it is no fault.
                         return List({nullptr, Seq(nullptr, nullptr),
                                      Loop(nullptr, Rel(">", Id(":x"), Int(0)), nullptr, nullptr)});
                       },
                       {}},
        DiagnosticCase{"AssignmentToMember", [] { return Assign(Member(":e", "a"), Int(1)); },
                       {"can not assign to member \"a\" of \"e\""}},
        DiagnosticCase{"UndeclaredMemberOwner", [] { return Assign(Id(":x"), Member("n:nothing", "a")); },
                       {"undeclared identifier \"nothing\""}}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quarn::test
