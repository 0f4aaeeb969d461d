#include "compiler/generate.h"

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/checker.h"
#include "compiler/codegen.h"
#include "compiler/diagnostics.h"
#include "compiler/folder.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"

namespace quarn {

namespace {

void EmitHeader() {
  EmitLine("$DATA " + std::to_string(NextGlobalId));
  std::string line;
  for (const Env_Entry& entry : SymbolList)
    if (entry.Number > 0) {
      line.assign("$SYMBOL ").append(entry.Name).append(" L").append(std::to_string(entry.Number));
      EmitLine(line);
    }
}

}  // namespace

// The program is a tree of Expr_Seq nodes whose other nodes, the units
// (function definitions), do not depend on one another in any pass: each
// unit is checked, folded and generated in one go while its nodes are still
// in the cache, in the order a whole-tree pass would visit them. Checking
// goes on to the last unit, so every diagnostic is reported; once one is,
// nothing more is folded or generated, and the held output is dropped.
void GenerateProgram(Expr* root) {
  bool generating = !ErrorFlag;
  if (generating) {
    HoldOutput();
    EmitHeader();
  }
  std::vector<Expr**> pending{&root};
  while (!pending.empty()) {
    Expr** place = pending.back();
    pending.pop_back();
    if (auto* seq = As<Expr_Seq>(*place)) {
      seq->TypeCode = tcVoid;
      pending.push_back(&seq->Second);
      pending.push_back(&seq->First);
      continue;
    }
    *place = CheckExpr(*place);
    if (!generating) continue;
    if (ErrorFlag) {
      generating = false;
      DropHeldOutput();
      continue;
    }
    *place = FoldExpr(*place);
    GenExpr(*place);
  }
  if (!generating) return;
  ReleaseHeldOutput();
  std::printf("Output file written, datasize is %d element(s).\n", static_cast<int>(NextGlobalId));
}

}  // namespace quarn
