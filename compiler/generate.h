#pragma once

#include "compiler/ast.h"

namespace quarn {

// Checks, folds and generates the whole program [root] into the ".asm"
// output, with the "$DATA " and "$SYMBOL " header lines, then prints the
// "Output file written, datasize is N element(s)." line. Writes nothing when
// an error has been reported.
void GenerateProgram(Expr* root);

// The same, one function at a time, while the parse goes on: the parser
// hands each function defined outside any other to GenerateUnit once its
// definition is read, which checks, folds and generates it and gives its
// nodes back (from the compilation's UnitStart on). It returns what stays
// in the tree: nothing, or the checked function when its code has to wait
// for the whole program (a member's owner not declared yet), as then do the
// functions after it. FinishProgram, at the reduction of the whole program,
// reports the checker's diagnostics after the parser's, generates what
// waited and puts the header lines first.
Expr* GenerateUnit(Expr_Func* func);
void FinishProgram(Expr* root);

}  // namespace quarn
