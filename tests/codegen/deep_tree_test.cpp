#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tree_builder.h"

namespace quarn::test {
namespace {

constexpr int kDepth = 1'000'000;

using DeepTreeTest = CompilerTest;

// A function of a million statements is a left-deep Expr_Seq chain of that
// depth; every pass must walk it without deep native recursion.
TEST_F(DeepTreeTest, MillionStatements) {
  Global("x", tcInt);
  Expr_Func* main = Function("main", tcVoid);
  Expr* statement = Assign(Id(":x"), Op('+', Int(1), Int(2)));
  Expr* body = statement;
  for (int i = 1; i < kDepth; ++i) body = Seq(body, statement);
  main->Body = body;
  std::string text = Generate(main);
  // The shared statement folds at its first visit; later visits see the constant.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 + 2 * kDepth + 3);
  EXPECT_EQ(text.substr(0, 55), Lines({"$DATA 1", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "PUSHI 3"}));
}

// a+a+...+a is a left-deep Expr_Op chain; so is a long argument list.
TEST_F(DeepTreeTest, MillionOperands) {
  Global("a", tcInt);
  Global("r", tcInt);
  Expr_Func* sum = Function("sum", tcInt);
  // One parameter per argument: a call must match its function's parameter count.
  for (int i = 0; i < kDepth; ++i) Param("sum", "v" + std::to_string(i), tcInt);
  sum->Body = Return("sum", Id("sum:v0"));
  Expr_Func* main = Function("main", tcVoid);
  Expr* operand = Id(":a");
  Expr* chain = operand;
  for (int i = 1; i < kDepth; ++i) chain = Op('+', chain, operand);
  Expr* args = Int(1);
  for (int i = 1; i < kDepth; ++i) args = Seq(args, Int(1));
  main->Body = List({Assign(Id(":r"), chain), Special(skTrap, Call("sum", args))});
  std::string text = Generate(Seq(sum, main));
  EXPECT_FALSE(ErrorFlag());
  size_t lines = std::count(text.begin(), text.end(), '\n');
  // sum drops its other kDepth - 1 argument cells with MTSD and SUBSP.
  EXPECT_EQ(lines, 3 + 10 + 3 + (2 * kDepth - 1) + 1 + kDepth + 2 + 3);
}

// The same chains with all-constant operands fold into one constant.
TEST_F(DeepTreeTest, MillionConstantsFold) {
  Global("r", tcInt);
  Expr_Func* main = Function("main", tcVoid);
  Expr* chain = Int(0);
  for (int i = 1; i < kDepth; ++i) chain = Op('+', chain, Int(1));
  main->Body = Assign(Id(":r"), chain);
  EXPECT_EQ(Generate(main), Lines({"$DATA 1", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "PUSHI 999999", "POPR R0",
                                   "MBPSP", "POPBP", "RET"}));
}

}  // namespace
}  // namespace quarn::test
