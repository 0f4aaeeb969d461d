#pragma once

#include "compiler/ast.h"

namespace quarn {

// Checks, folds and generates the whole program [root] into the ".asm"
// output, with the "$DATA " and "$SYMBOL " header lines, then prints the
// "Output file written, datasize is N element(s)." line. Writes nothing when
// an error has been reported.
void GenerateProgram(Expr* root);

}  // namespace quarn
