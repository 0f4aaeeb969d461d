/*
 * Replaces operations on constant operands in a syntax tree by their results, working from the
 * operands up. FoldExpr takes expressions and FoldCond takes conditions, and each calls the other
 * where one kind contains the other. Both return the node that belongs in place of the one passed
 * in, possibly a different one, so a caller has to store the result. Child fields are updated in
 * place, and an operator whose result cannot be represented stays in the tree with its folded
 * operands.
 */
#include "compiler/folder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "compiler/compilation.h"

namespace quarn {

namespace {

// Sets the value but no line or file, so a SourcePlace opened for the new node keeps the position
// of its parent.
Expr_ConstInt* NewInt(int32_t value) {
  auto* node = NewNode<Expr_ConstInt>();
  node->Value = value;
  return node;
}

Expr_ConstFloat* NewFloat(float value) {
  auto* node = NewNode<Expr_ConstFloat>();
  node->Value = value;
  return node;
}

BoolExpr_Const* NewBool(bool value) {
  auto* node = NewNode<BoolExpr_Const>();
  node->Value = value;
  return node;
}

// Evaluate passes 64-bit results, which hold the sum, difference or product of two 32-bit values
// exactly. For 2147483647 + 1 the argument is 2147483648, above the maximum, so nothing is
// returned and the operator stays.
std::optional<int32_t> Checked(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// a op b in 32-bit arithmetic; nothing when the result does not fit or is
// undefined (division or remainder by zero, INT_MIN / -1).
std::optional<int32_t> Evaluate(char op, int32_t a, int32_t b) {
  int64_t wideA = a;
  int64_t wideB = b;
  switch (op) {
    case '+': return Checked(wideA + wideB);
    case '-': return Checked(wideA - wideB);
    case '*': return Checked(wideA * wideB);
    case '/': return b == 0 ? std::nullopt : Checked(wideA / wideB);
    // Widened to 64 bits, INT_MIN % -1 is well defined and gives 0. The sign follows the dividend:
    // -7 % 3 gives -1.
    case '%': return b == 0 ? std::nullopt : Checked(wideA % wideB);
    case '&': return a & b;
    case '|': return a | b;
    default: return std::nullopt;
  }
}

// The operator itself, or the constant it folds to.
Expr* FoldOperator(Expr_Op* op) {
  // Both operands must be integer constants, so 1.5 + 2.0 is left as an operator.
  const auto* left = As<Expr_ConstInt>(op->Left);
  const auto* right = As<Expr_ConstInt>(op->Right);
  if (left == nullptr || right == nullptr) return op;
  std::optional<int32_t> value = Evaluate(op->Op, left->Value, right->Value);
  if (!value) return op;
  return NewInt(*value);
}

// a+b+...+z is a left-deep chain of any length: its Left spine is folded
// with a loop, deepest operator first.
Expr* FoldOpChain(Expr_Op* top) {
  Spine<Expr_Op> spine(top, &Expr_Op::Left);
  Expr_Op* deepest = spine.Deepest();
  // The loop below fills Left from the operator underneath; the deepest one has none, so its left
  // operand is folded here.
  deepest->Left = FoldExpr(deepest->Left);
  Expr* folded = nullptr;
  // In 1+2+x the first pass turns 1+2 into 3, and the second stores 3 as the left operand of the
  // outer operator. Nothing is regrouped: x+1+2 is (x+1)+2, where neither operator has two
  // constants, so both stay.
  for (size_t i = spine.Size(); i-- > 0;) {
    Expr_Op* op = spine[i];
    if (folded != nullptr) op->Left = folded;
    op->Right = FoldExpr(op->Right);
    folded = FoldOperator(op);
  }
  return folded;
}

void FoldSeqChain(Expr_Seq* top) {
  // The element is a reference to the list's own slot, so a replacement node takes effect in the
  // list.
  ForEachInList(top, [](Expr*& element) { element = FoldExpr(element); });
}

Expr* FoldNeg(Expr_Neg* neg) {
  neg->Operand = FoldExpr(neg->Operand);
  if (const auto* value = As<Expr_ConstInt>(neg->Operand)) {
    // The negated value, 2147483648, does not fit in int32_t, and computing it would overflow.
    if (value->Value == std::numeric_limits<int32_t>::min()) return neg;
    return NewInt(-value->Value);
  }
  if (const auto* value = As<Expr_ConstFloat>(neg->Operand)) return NewFloat(-value->Value);
  return neg;
}

Expr* FoldConv(Expr_Conv* conv) {
  conv->Operand = FoldExpr(conv->Operand);
  if (conv->Kind == ckToInt) {
    if (const auto* value = As<Expr_ConstFloat>(conv->Operand)) {
      // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3. The range test is done in
      // double, which holds both limits exactly; as a float, 2147483647 would round up to
      // 2147483648, which the cast cannot take.
      double truncated = std::trunc(static_cast<double>(value->Value));
      // NaN fails both tests.
      if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return conv;
      return NewInt(static_cast<int32_t>(truncated));
    }
  } else if (conv->Kind == ckToFloat) {
    if (const auto* value = As<Expr_ConstInt>(conv->Operand)) return NewFloat(static_cast<float>(value->Value));
  }
  return conv;
}

// A decided if statement becomes the branch that runs; the branches are
// left as they are.
Expr* FoldIf(Expr_If* branch) {
  branch->Cond = FoldCond(branch->Cond);
  // ElsePart is handed back even when it is null, so the field or list slot that held the if may
  // become null.
  if (const auto* decided = As<BoolExpr_Const>(branch->Cond)) return decided->Value ? branch->ThenPart : branch->ElsePart;
  return branch;
}

// The operands of && and || are always evaluated, so a constant operand
// decides the outcome or drops out: [decisive] is the constant value that
// decides the whole condition (false for &&, true for ||).
BoolExpr* FoldJunction(BoolExpr* node, BoolExpr*& leftField, BoolExpr*& rightField, bool decisive) {
  // Both parameters refer to fields of the node itself, so the folded operands are kept when the
  // node is returned.
  leftField = FoldCond(leftField);
  rightField = FoldCond(rightField);
  const auto* left = As<BoolExpr_Const>(leftField);
  const auto* right = As<BoolExpr_Const>(rightField);
  if (left != nullptr && right != nullptr) {
    bool value = decisive ? (left->Value || right->Value) : (left->Value && right->Value);
    return NewBool(value);
  }
  if (left != nullptr) return left->Value == decisive ? leftField : rightField;
  if (right != nullptr) return right->Value == decisive ? rightField : leftField;
  return node;
}

// Every node but the leaves FoldExpr returns at once.
[[gnu::noinline]] Expr* FoldNode(Expr* node) {
  switch (node->Kind) {
    case NodeKind::Expr_Op:
      return FoldOpChain(static_cast<Expr_Op*>(node));
    case NodeKind::Expr_Seq:
      FoldSeqChain(static_cast<Expr_Seq*>(node));
      return node;
    case NodeKind::Expr_Func: {
      auto* func = static_cast<Expr_Func*>(node);
      func->Body = FoldExpr(func->Body);
      return node;
    }
    case NodeKind::Expr_Return: {
      auto* ret = static_cast<Expr_Return*>(node);
      ret->Value = FoldExpr(ret->Value);
      return node;
    }
    case NodeKind::Expr_Assign: {
      auto* assign = static_cast<Expr_Assign*>(node);
      assign->Value = FoldExpr(assign->Value);
      return node;
    }
    case NodeKind::Expr_Call: {
      auto* call = static_cast<Expr_Call*>(node);
      call->Args = FoldExpr(call->Args);
      return node;
    }
    case NodeKind::Expr_Conv:
      return FoldConv(static_cast<Expr_Conv*>(node));
    case NodeKind::Expr_Neg:
      return FoldNeg(static_cast<Expr_Neg*>(node));
    // The wrapper stays even around a constant condition, so FoldOperator does not see an integer
    // constant here.
    case NodeKind::Expr_Bool: {
      auto* boolean = static_cast<Expr_Bool*>(node);
      boolean->Cond = FoldCond(boolean->Cond);
      return node;
    }
    case NodeKind::Expr_If:
      return FoldIf(static_cast<Expr_If*>(node));
    // The loop node is kept even when its condition folds to a constant.
    case NodeKind::Expr_Loop: {
      auto* loop = static_cast<Expr_Loop*>(node);
      loop->Init = FoldExpr(loop->Init);
      loop->Cond = FoldCond(loop->Cond);
      loop->Step = FoldExpr(loop->Step);
      loop->Body = FoldExpr(loop->Body);
      return node;
    }
    default:
      return node;
  }
}

}  // namespace

// Null gives null, so callers pass optional fields without testing them.
Expr* FoldExpr(Expr* node) {
  // Names and constants stand as they are.
  if (node == nullptr || node->Kind == NodeKind::Expr_Id || node->Kind == NodeKind::Expr_ConstInt) return node;
  return FoldNode(node);
}

BoolExpr* FoldCond(BoolExpr* node) {
  if (node == nullptr) return nullptr;
  switch (node->Kind) {
    case NodeKind::BoolExpr_And: {
      auto* both = static_cast<BoolExpr_And*>(node);
      return FoldJunction(node, both->Left, both->Right, false);
    }
    case NodeKind::BoolExpr_Or: {
      auto* either = static_cast<BoolExpr_Or*>(node);
      return FoldJunction(node, either->Left, either->Right, true);
    }
    // The comparison itself is not evaluated: 1+1 < 3 becomes 2 < 3, which is no BoolExpr_Const,
    // so FoldIf does not decide on it.
    case NodeKind::BoolExpr_Rel: {
      auto* rel = static_cast<BoolExpr_Rel*>(node);
      rel->Left = FoldExpr(rel->Left);
      rel->Right = FoldExpr(rel->Right);
      return node;
    }
    default:
      return node;
  }
}

}  // namespace quarn
