/*
 * Checks which constant expressions are computed at compile time and which stay as instructions,
 * mostly by generating a small program and comparing the code of main's body. Table rows assign an
 * expression to the global r and list the instructions expected before the store; separate tests
 * cover ifs and loops, whose statements are kept or dropped as a whole. The last test calls the
 * folder directly and looks at the node it returns.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "compiler/folder.h"
#include "tree_builder.h"

namespace quarn::test {
namespace {

// Compiles void main() { <body> } with globals r (of the row's type), x
// (int), f (float) and a function g(int) returning int; yields the code
// between the frame set-up and its release.
class FoldProgramTest : public CompilerTest {
 protected:
  // Declaration order fixes the names seen in the expected code: r, x and fl become R0, R1 and R2,
  // and g and main get the labels L1 and L2. The body is built by a callback so that its nodes are
  // made only after these declarations.
  std::string BodyCode(int32_t resultType, const std::function<Expr*()>& body) {
    Global("r", resultType);
    Global("x", tcInt);
    Global("fl", tcFloat);
    Expr_Func* g = Function("g", tcInt);
    Param("g", "a", tcInt);
    g->Body = Return("g", Id("g:a"));
    Expr_Func* main = Function("main", tcVoid);
    main->Body = body();
    std::string text = Generate(Seq(g, main));
    const std::string prefix = "L2:\r\nPUSHBP\r\nMSPBP\r\n";
    // Cut off by length only, which works because main comes last in the sequence and so ends the
    // text.
    const std::string suffix = "MBPSP\r\nPOPBP\r\nRET\r\n";
    size_t start = text.find(prefix);
    // Without main's set-up code, or with too little text after it, the whole output comes back in
    // angle brackets. The comparison then fails showing everything, and the length computed below
    // cannot wrap around.
    if (start == std::string::npos || text.size() < start + prefix.size() + suffix.size()) return "<" + text + ">";
    start += prefix.size();
    return text.substr(start, text.size() - suffix.size() - start);
  }
};

struct FoldCase {
  const char* Name;
  int32_t Type;  // of the assigned global r
  // A function rather than a node, because the table is built when the tests are registered,
  // before a fixture exists.
  std::function<Expr*()> Value;
  const char* Code;  // lines before POPR R0, joined by CR LF
};

class FoldValueTest : public FoldProgramTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldValueTest, AssignsTheFoldedValue) {
  std::string code = BodyCode(GetParam().Type, [] { return Assign(Id(":r"), GetParam().Value()); });
  EXPECT_EQ(code, std::string(GetParam().Code) + "POPR R0\r\n");
  // The three elements are the globals r, x and fl. Matching the whole console text also proves
  // that no diagnostic was printed.
  EXPECT_EQ(console_, "Output file written, datasize is 3 element(s).\n");
}

#define CRLF "\r\n"
void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.Name; }

// Folding happens only when the result fits: -65536 * 32768 is exactly -2147483648 and folds,
// while 65536 * 65536 stays a MUL. INT_MIN / -1 would be 2147483648 and stays, yet its remainder
// is 0 and folds. Quotients truncate toward zero, so (1 - 8) / 2 gives -3 with remainder -1.
// Operands are converted first: 1 + 2.5f assigned to an int is 1 + 2 = 3. True is pushed as -1 and
// false as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldValueTest,
    ::testing::Values(
        FoldCase{"Precedence", tcInt, [] { return Op('+', Int(2), Op('*', Int(3), Int(4))); }, "PUSHI 14" CRLF},
        FoldCase{"TruncatingQuotient", tcInt, [] { return Op('/', Op('-', Int(1), Int(8)), Int(2)); },
                 "PUSHI -3" CRLF},
        FoldCase{"RemainderTakesSignOfDividend", tcInt, [] { return Op('%', Op('-', Int(1), Int(8)), Int(2)); },
                 "PUSHI -1" CRLF},
        FoldCase{"FloatToIntTruncates", tcInt, [] { return Float(2.5f); }, "PUSHI 2" CRLF},
        FoldCase{"NegativeFloatToIntTruncates", tcInt, [] { return Float(-3.75f); }, "PUSHI -3" CRLF},
        FoldCase{"IntToFloat", tcFloat, [] { return Int(3); }, "PUSHF 3" CRLF},
        FoldCase{"IntToNearestFloat", tcFloat, [] { return Int(16777217); }, "PUSHF 16777216" CRLF},
        FoldCase{"IntPlusConvertedFloat", tcInt, [] { return Op('+', Int(1), Float(2.5f)); }, "PUSHI 3" CRLF},
        FoldCase{"FloatArithmeticStays", tcFloat, [] { return Op('+', Float(2.5f), Float(1.5f)); },
                 "PUSHF 2.5" CRLF "PUSHF 1.5" CRLF "ADD" CRLF},
        FoldCase{"StringConversionStays", tcString, [] { return Op('+', Str("a"), Int(1)); },
                 "PUSHS a" CRLF "PUSHI 1" CRLF "TOS" CRLF "ADD" CRLF},
        FoldCase{"BitwiseAnd", tcInt, [] { return Op('&', Int(6), Int(3)); }, "PUSHI 2" CRLF},
        FoldCase{"BitwiseOr", tcInt, [] { return Op('|', Int(6), Int(3)); }, "PUSHI 7" CRLF},
        FoldCase{"BitwiseOfNegative", tcInt, [] { return Op('&', Int(-1), Int(0x0F0)); }, "PUSHI 240" CRLF},
        FoldCase{"SumOverflowStays", tcInt, [] { return Op('+', Int(INT_MAX), Int(1)); },
                 "PUSHI 2147483647" CRLF "PUSHI 1" CRLF "ADD" CRLF},
        FoldCase{"DifferenceOverflowStays", tcInt, [] { return Op('-', Int(INT_MIN), Int(1)); },
                 "PUSHI -2147483648" CRLF "PUSHI 1" CRLF "SUB" CRLF},
        FoldCase{"ProductOverflowStays", tcInt, [] { return Op('*', Int(65536), Int(65536)); },
                 "PUSHI 65536" CRLF "PUSHI 65536" CRLF "MUL" CRLF},
        FoldCase{"LargestProductFolds", tcInt, [] { return Op('*', Int(-65536), Int(32768)); },
                 "PUSHI -2147483648" CRLF},
        FoldCase{"DivisionByZeroStays", tcInt, [] { return Op('/', Int(1), Int(0)); },
                 "PUSHI 1" CRLF "PUSHI 0" CRLF "DIV" CRLF},
        FoldCase{"MinDividedByMinusOneStays", tcInt, [] { return Op('/', Int(INT_MIN), Int(-1)); },
                 "PUSHI -2147483648" CRLF "PUSHI -1" CRLF "DIV" CRLF},
        FoldCase{"MinRemainderMinusOneFolds", tcInt, [] { return Op('%', Int(INT_MIN), Int(-1)); },
                 "PUSHI 0" CRLF},
        FoldCase{"FloatOutsideIntRangeStays", tcInt, [] { return Float(3e9f); }, "PUSHF 3000000000" CRLF "TOI" CRLF},
        FoldCase{"FloatAtIntLimitFolds", tcInt, [] { return Float(-2147483648.0f); }, "PUSHI -2147483648" CRLF},
        FoldCase{"FloatJustAboveIntRangeStays", tcInt, [] { return Float(2147483648.0f); },
                 "PUSHF 2147483648" CRLF "TOI" CRLF},
        FoldCase{"PartialFoldKeepsOperator", tcInt, [] { return Op('+', Id(":x"), Op('*', Int(2), Int(3))); },
                 "PUSHR R1" CRLF "PUSHI 6" CRLF "ADD" CRLF},
        FoldCase{"NegatedInt", tcInt, [] { return Neg(Int(5)); }, "PUSHI -5" CRLF},
        FoldCase{"NegatedFloat", tcFloat, [] { return Neg(Float(2.5f)); }, "PUSHF -2.5" CRLF},
        FoldCase{"NegatedExpression", tcInt, [] { return Neg(Op('+', Int(2), Int(3))); }, "PUSHI -5" CRLF},
        FoldCase{"NegatedIntToFloat", tcFloat, [] { return Neg(Int(5)); }, "PUSHF -5" CRLF},
        FoldCase{"NegatedMinimumStays", tcInt, [] { return Neg(Int(INT_MIN)); },
                 "PUSHI 0" CRLF "PUSHI -2147483648" CRLF "SUB" CRLF},
        FoldCase{"NegatedVariable", tcInt, [] { return Neg(Id(":x")); }, "PUSHI 0" CRLF "PUSHR R1" CRLF "SUB" CRLF},
        FoldCase{"NegatedFloatVariable", tcFloat, [] { return Neg(Id(":fl")); },
                 "PUSHI 0" CRLF "PUSHR R2" CRLF "SUB" CRLF},
        FoldCase{"ArgumentsAreFolded", tcInt, [] { return Call("g", Op('-', Int(10), Int(4))); },
                 "PUSHI 6" CRLF "CALL L1" CRLF},
        FoldCase{"AndWithFalseDropsTheCall", tcBool,
                 [] { return BoolValue(And(Rel(">", Call("g", Int(1)), Int(0)), Const(false))); }, "PUSHI 0" CRLF},
        FoldCase{"OrWithLeadingFalse", tcBool,
                 [] { return BoolValue(Or(Const(false), Rel("<", Id(":x"), Int(2)))); },
                 "PUSHR R1" CRLF "PUSHI 2" CRLF "LT" CRLF},
        FoldCase{"AndWithTrueKeepsTheOther", tcBool,
                 [] { return BoolValue(And(Const(true), Rel("<", Id(":x"), Int(2)))); },
                 "PUSHR R1" CRLF "PUSHI 2" CRLF "LT" CRLF},
        FoldCase{"OrWithTrailingTrue", tcBool, [] { return BoolValue(Or(Rel("<", Id(":x"), Int(2)), Const(true))); },
                 "PUSHI -1" CRLF},
        FoldCase{"TwoConstants", tcBool, [] { return BoolValue(Or(Const(false), And(Const(true), Const(true)))); },
                 "PUSHI -1" CRLF},
        FoldCase{"ComparisonOfConstantsIsNotEvaluated", tcBool,
                 [] { return BoolValue(Rel("==", Op('+', Int(1), Int(1)), Int(2))); },
                 "PUSHI 2" CRLF "PUSHI 2" CRLF "EQ" CRLF}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.Name); });

// The kept branch still adds 1 and 2 at run time, unlike the same kind of sum in a plain
// assignment. 1 > 2 is not evaluated, so the third if counts as undecided. Its labels start at L7
// because L1 and L2 belong to the functions and L3 to L6 are used up without appearing in the
// output.
TEST_F(FoldProgramTest, DecidedIfBecomesItsBranchUnfolded) {
  std::string code = BodyCode(tcInt, [] {
    return List({If(Const(true), Assign(Id(":r"), Op('+', Int(1), Int(2)))),
                 If(Const(false), Assign(Id(":r"), Int(5))),
                 If(Rel(">", Int(1), Int(2)), nullptr, Assign(Id(":r"), Int(6)))});
  });
  // The if (false) without else is gone; the undecided if keeps its labels.
  EXPECT_EQ(code, Lines({"PUSHI 1", "PUSHI 2", "ADD", "POPR R0", "PUSHI 1", "PUSHI 2", "GT", "JZ L8", "L7:", "JMP L9",
                         "L8:", "PUSHI 6", "POPR R0", "L9:"}));
}

// The test stands at the bottom, so the body and the step run once even when the condition is
// false; removing the loop would lose both assignments. The condition shrinks to PUSHI 0, dropping
// the comparison with x, and the values inside are folded to 4 and 8.
TEST_F(FoldProgramTest, LoopWithFalseConditionStays) {
  std::string code = BodyCode(tcInt, [] {
    return Loop(Assign(Id(":r"), Op('*', Int(2), Int(2))), And(Const(false), Rel(">", Id(":x"), Int(0))), nullptr,
                Assign(Id(":x"), Op('-', Int(9), Int(1))));
  });
  EXPECT_EQ(code, Lines({"PUSHI 4", "POPR R0", "L3:", "PUSHI 8", "POPR R1", "PUSHI 0", "JNZ L3"}));
}

TEST_F(CompilerTest, FoldedConstantsHaveNoLineAndNoType) {
  Expr* folded = FoldExpr(Op('+', Int(1, 4), Int(2, 4)));
  auto* value = As<Expr_ConstInt>(folded);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value, 3);
  EXPECT_EQ(value->Line, 0);
  EXPECT_EQ(value->TypeCode, 0);
  // A null tree comes back as null from both entry points, so optional subtrees can be passed
  // without a check.
  EXPECT_EQ(FoldExpr(nullptr), nullptr);
  EXPECT_EQ(FoldCond(nullptr), nullptr);
}

}  // namespace
}  // namespace quarn::test
