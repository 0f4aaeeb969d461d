#include "compiler/generate.h"

#include <algorithm>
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

// A function's nodes were made while it was parsed, so they lie together in
// the arena from its Expr_Func node up to the next function's: fetching that
// range into the cache ahead of time saves the passes waiting for memory.
constexpr uintptr_t kMaxPrefetch = 16 * 1024;
constexpr uintptr_t kCacheLine = 64;

void Prefetch(const Expr* unit, const Expr* next) {
  if (unit == nullptr) return;
  const auto start = reinterpret_cast<uintptr_t>(unit);
  auto end = next != nullptr ? reinterpret_cast<uintptr_t>(next) : start + kMaxPrefetch;
  if (end <= start || end - start > kMaxPrefetch) end = start + kMaxPrefetch;
  for (uintptr_t at = start; at < end; at += kCacheLine) __builtin_prefetch(reinterpret_cast<const void*>(at));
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
  for (size_t i = 0; i < units.size(); ++i) {
    if (i + 1 < units.size()) Prefetch(*units[i + 1], i + 2 < units.size() ? *units[i + 2] : nullptr);
    Expr** place = units[i];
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

}  // namespace quarn
