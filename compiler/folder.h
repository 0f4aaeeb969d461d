#pragma once

#include "compiler/ast.h"

namespace quarn {

// Replaces constant subtrees of the typed tree by constants and decided
// conditions by their outcome. Each returns the node that takes the place
// of its argument. A fold that has no exact 32-bit result (overflow,
// division by zero, a float outside the int range) leaves the node as it is.
Expr* FoldExpr(Expr* node);
BoolExpr* FoldCond(BoolExpr* node);

}  // namespace quarn
