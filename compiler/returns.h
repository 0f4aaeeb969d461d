#pragma once

#include <cstdint>

#include "compiler/ast.h"

namespace quarn {

// Where the return statements of a function body stand. A return does not
// end its function: the result is the value of the last return that ran.
struct ReturnShape {
  int32_t Returns = 0;  // return statements in the body, nested ones included
  // True when every path through the body ends in a return with a value and
  // no other return exists, as in "... return x;" or "if (c) return a; else
  // return b;". Such a body leaves exactly its result on top of the stack at
  // its end, so the result needs no cell of its own.
  bool OnlyTailReturns = false;
};

ReturnShape ShapeOfReturns(const Expr* body);

// Reports a function with a body and a result whose body holds no return
// statement: it would have nothing to hand back. [func] is typed.
void CheckHasReturn(const Expr_Func& func);

}  // namespace quarn
