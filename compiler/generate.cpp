#include "compiler/generate.h"

#include <cstdio>
#include <string>

#include "compiler/checker.h"
#include "compiler/codegen.h"
#include "compiler/diagnostics.h"
#include "compiler/folder.h"
#include "compiler/symbols.h"

namespace quarn {

void GenerateProgram(Expr* root) {
  root = CheckExpr(root);
  if (!ErrorFlag) root = FoldExpr(root);
  if (ErrorFlag) return;

  EmitLine("$DATA " + std::to_string(NextGlobalId));
  for (const Env_Entry& entry : SymbolList)
    if (entry.Number > 0) EmitLine("$SYMBOL " + entry.Name + " L" + std::to_string(entry.Number));
  GenExpr(root);
  std::printf("Output file written, datasize is %d element(s).\n", static_cast<int>(NextGlobalId));
}

}  // namespace quarn
