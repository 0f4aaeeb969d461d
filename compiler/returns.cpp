#include "compiler/returns.h"

#include <vector>

#include "compiler/compilation.h"
#include "compiler/late_reports.h"
#include "compiler/source_files.h"
#include "compiler/tokens.h"

namespace quarn {

namespace {

template <class T>
const T* AsConst(const Expr* node) {
  return node != nullptr && node->Kind == T::kKind ? static_cast<const T*>(node) : nullptr;
}

// Return statements stand only where statements do: in statement lists
// (Expr_Seq), in the branches of an if and in a loop's body. The walk goes
// down the statement first and keeps the rest of its list, so what it holds
// follows the nesting, not the length of a list: a few entries in place
// cover every usual body, and deeper ones spill to the heap.
int32_t CountReturns(const Expr* body) {
  constexpr size_t kInPlace = 32;
  const Expr* inPlace[kInPlace];
  std::vector<const Expr*> spilled;
  size_t held = 0;
  const auto hold = [&](const Expr* node) {
    if (node == nullptr) return;
    if (held < kInPlace)
      inPlace[held] = node;
    else
      spilled.push_back(node);
    ++held;
  };
  int32_t count = 0;
  const Expr* node = body;
  for (;;) {
    if (node == nullptr) {
      if (held == 0) break;
      --held;
      if (held < kInPlace) {
        node = inPlace[held];
      } else {
        node = spilled.back();
        spilled.pop_back();
      }
    }
    switch (node->Kind) {
      case NodeKind::Expr_Return:
        ++count;
        node = nullptr;
        break;
      case NodeKind::Expr_Seq: {
        const auto* seq = static_cast<const Expr_Seq*>(node);
        hold(seq->First);
        node = seq->Second;
        break;
      }
      case NodeKind::Expr_If: {
        const auto* branch = static_cast<const Expr_If*>(node);
        hold(branch->ElsePart);
        node = branch->ThenPart;
        break;
      }
      case NodeKind::Expr_Loop:
        node = static_cast<const Expr_Loop*>(node)->Body;
        break;
      default:
        node = nullptr;
        break;
    }
  }
  return count;
}

// The number of returns that end the paths through [statement] when every
// path ends in a return with a value; -1 when some path does not. The depth
// of the walk is the nesting of ifs, which the parser's stack bounds.
int32_t TailReturns(const Expr* statement) {
  // The last statement of a list; absent statements (";") do not count.
  while (const auto* seq = AsConst<Expr_Seq>(statement))
    statement = seq->Second != nullptr ? seq->Second : seq->First;
  if (const auto* ret = AsConst<Expr_Return>(statement)) return ret->Value != nullptr ? 1 : -1;
  if (const auto* branch = AsConst<Expr_If>(statement)) {
    if (branch->ThenPart == nullptr || branch->ElsePart == nullptr) return -1;
    int32_t thenReturns = TailReturns(branch->ThenPart);
    if (thenReturns < 0) return -1;
    int32_t elseReturns = TailReturns(branch->ElsePart);
    return elseReturns < 0 ? -1 : thenReturns + elseReturns;
  }
  return -1;
}

}  // namespace

ReturnShape ShapeOfReturns(const Expr* body) {
  ReturnShape shape;
  shape.Returns = CountReturns(body);
  shape.OnlyTailReturns = shape.Returns > 0 && TailReturns(body) == shape.Returns;
  return shape;
}

void CheckHasReturn(const Expr_Func& func) {
  if (func.Body == nullptr || func.TypeCode == tcVoid || func.TypeCode == tcNone) return;
  if (CountReturns(func.Body) == 0)
    CheckerError(func, "missing return statement in function \"" + func.Name + "\"");
}

}  // namespace quarn
