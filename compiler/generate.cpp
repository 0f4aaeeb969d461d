#include "compiler/generate.h"

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/checker.h"
#include "compiler/codegen.h"
#include "compiler/folder.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

namespace {

void EmitHeader() {
  AsmOut().Append("$DATA " + std::to_string(Symbols().GlobalCount()));
  std::string line;
  for (const Env_Entry& entry : Symbols().Entries())
    if (entry.Number > 0) {
      line.assign("$SYMBOL ").append(entry.Name).append(" L").append(std::to_string(entry.Number));
      AsmOut().Append(line);
    }
}

// The places of the units under the Expr_Seq nodes of [root], in the order
// a whole-tree pass visits them; the Expr_Seq nodes are typed on the way.
std::vector<Expr**> UnitPlaces(Expr*& root) {
  std::vector<Expr**> units;
  std::vector<Expr**> pending{&root};
  while (!pending.empty()) {
    Expr** place = pending.back();
    pending.pop_back();
    if (auto* seq = As<Expr_Seq>(*place)) {
      seq->TypeCode = tcVoid;
      pending.push_back(&seq->Second);
      pending.push_back(&seq->First);
    } else {
      units.push_back(place);
    }
  }
  return units;
}

void ForgetKeptFile(const Root& node) { CurrentCompilation().Files.KeptBeside.erase(&node); }

void HoldBody(Compilation& c) {
  if (c.BodyHeld) return;
  AsmOut().HoldBody();
  c.BodyHeld = true;
}

void DropBody(Compilation& c) {
  if (!c.BodyHeld) return;
  AsmOut().Discard();
  c.BodyHeld = false;
}

}  // namespace

// The program is a tree of Expr_Seq nodes whose other nodes, the units
// (function definitions), do not depend on one another in any pass: each
// unit is checked, folded and generated in one go while its nodes are still
// in the cache, in the order a whole-tree pass would visit them. Checking
// goes on to the last unit, so every diagnostic is reported; once one is,
// nothing more is folded or generated, and the held output is dropped.
void GenerateProgram(Expr* root) {
  bool generating = !ErrorFlag();
  if (generating) {
    AsmOut().Hold();
    EmitHeader();
  }
  const std::vector<Expr**> units = UnitPlaces(root);
  for (Expr** place : units) {
    *place = CheckExpr(*place);
    if (!generating) continue;
    if (ErrorFlag()) {
      generating = false;
      AsmOut().Discard();
      continue;
    }
    *place = FoldExpr(*place);
    GenExpr(*place);
  }
  if (!generating) return;
  AsmOut().Commit();
  ConsoleLine("Output file written, datasize is " + std::to_string(Symbols().GlobalCount()) + " element(s).");
}


// As in GenerateProgram, once an error is reported units are only checked,
// and what was generated is dropped.
Expr* GenerateUnit(Expr_Func* func) {
  Compilation& c = CurrentCompilation();
  LateReports& reports = c.Reports;
  Expr* unit;
  {
    struct Active {
      LateReports& Reports;
      explicit Active(LateReports& reports) : Reports(reports) { Reports.Active = true; }
      ~Active() { Reports.Active = false; }
    } active(reports);
    unit = CheckExpr(func);
  }
  if (reports.OwnerPending) {
    reports.OwnerPending = false;
    c.KeepUnits = true;
  }
  if (c.KeepUnits) return unit;
  if (ErrorFlag()) {
    DropBody(c);
  } else {
    HoldBody(c);
    GenExpr(FoldExpr(unit));
  }
  c.Nodes.ReleaseTo(c.UnitStart, c.Files.KeptBeside.empty() ? nullptr : &ForgetKeptFile);
  return nullptr;
}

void FinishProgram(Expr* root) {
  Compilation& c = CurrentCompilation();
  c.Reports.Flush();
  c.KeepUnits = false;
  if (!ErrorFlag()) HoldBody(c);
  // What is left are the units that waited, checked already.
  for (Expr** place : UnitPlaces(root)) {
    if (ErrorFlag()) break;
    if (*place != nullptr) GenExpr(FoldExpr(*place));
  }
  if (ErrorFlag()) {
    DropBody(c);
    return;
  }
  AsmOut().BeginHeader();
  EmitHeader();
  AsmOut().Commit();
  c.BodyHeld = false;
  ConsoleLine("Output file written, datasize is " + std::to_string(Symbols().GlobalCount()) + " element(s).");
}

}  // namespace quarn
