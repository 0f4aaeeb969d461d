#pragma once

#include "compiler/ast.h"

namespace quarn {

// Writes the assembly lines of the typed and folded tree to AsmOut.
// Reaching a function definition numbers its frame: the parameters, first
// to last, at -(p+1) ... -2, its locals at 1, 2, ...
void GenExpr(Expr* node);

// Writes code that leaves 1 or 0 on the stack for the condition.
void GenCond(BoolExpr* node);

}  // namespace quarn
