#include "compiler/checker.h"

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/late_reports.h"
#include "compiler/folder.h"
#include "compiler/returns.h"
#include "compiler/source_files.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

static_assert(tcVoid <= INT16_MAX && tcBool <= INT16_MAX && tcInt <= INT16_MAX && tcFloat <= INT16_MAX &&
                  tcString <= INT16_MAX && tcExternal <= INT16_MAX,
              "a node's TypeCode holds every type code");

namespace {

// The conversion that turns a value of type [from] into one of type [to];
// 0 when the types do not convert.
int32_t ConversionKind(int32_t from, int32_t to) {
  switch (to) {
    case tcInt:
      return from == tcBool || from == tcFloat || from == tcExternal ? ckToInt : 0;
    case tcFloat:
      return from == tcInt || from == tcExternal ? ckToFloat : 0;
    case tcString:
      return from == tcBool || from == tcInt || from == tcFloat || from == tcExternal ? ckToString : 0;
    default:
      return 0;
  }
}

// Stands for the type of an operator whose operands are all missing: it
// converts silently everywhere, so the one "missing operand" diagnostic is
// not followed by conversion errors about the same gap.
constexpr int32_t kUnknownType = tcExternal;

int32_t DeclaredType(const Env_Entry* entry) { return entry != nullptr ? entry->TypeCode : tcVoid; }

// [value] as a value of type [to]: external values on either side and equal
// types need nothing, everything else goes through the conversion matrix.
Expr* Coerce(Expr* value, int32_t to) {
  int32_t from = value->TypeCode;
  if (from == to || from == tcExternal || to == tcExternal) return value;
  return MakeConversion(value, from, to);
}

std::string OperatorText(char op) { return std::string("'") + op + "'"; }

const char* SpecialKeyword(int32_t kind) {
  switch (kind) {
    case skTrap: return "do";
    case skSleep: return "sleep";
    case skWait: return "wait";
    case skSignal: return "signal";
    default: return "special statement";
  }
}

// True when an argument list (absent, one expression, or a left-deep
// Expr_Seq chain) has an empty place, as in f(1, ) or f(, 2).
bool HasMissingArgument(Expr* args) {
  if (args == nullptr) return false;
  while (const auto* seq = As<Expr_Seq>(args)) {
    if (seq->Second == nullptr) return true;
    args = seq->First;
  }
  return args == nullptr;
}

// Statement lists and argument lists are left-deep chains of any length:
// the First spine is walked with a loop, deepest node first, so that the
// visiting order stays First before Second.
void CheckSeqChain(Expr_Seq* top) {
  Spine<Expr_Seq> spine(top, &Expr_Seq::First);
  Expr_Seq* deepest = spine.Deepest();
  deepest->First = CheckExpr(deepest->First);
  for (size_t i = spine.Size(); i-- > 0;) {
    Expr_Seq* seq = spine[i];
    seq->TypeCode = tcVoid;
    seq->Second = CheckExpr(seq->Second);
  }
}

// The machine has no remainder instruction: a remainder must fold to an
// integer constant here, which then takes its place. [reported] tells that a
// fault of the chain below [op] was reported, which a remainder above it
// would only repeat; it is set when this remainder fails.
Expr* CheckRemainder(Expr_Op* op, bool& reported) {
  if (reported) return op;
  if (op->TypeCode != tcInt && op->TypeCode != tcExternal) {
    CheckerError(*op, "remainder needs integer operands");
    reported = true;
    return op;
  }
  if (auto* value = As<Expr_ConstInt>(FoldExpr(op))) {
    value->TypeCode = tcInt;
    CopyPlace(*value, *op);
    return value;
  }
  const auto* divisor = As<Expr_ConstInt>(op->Right);
  CheckerError(*op, divisor != nullptr && divisor->Value == 0 ? "remainder by zero"
                                                                 : "remainder needs constant operands");
  reported = true;
  return op;
}

// a+b+...+z is a left-deep chain of any length; walked like CheckSeqChain.
// Returns the node that takes the chain's place.
Expr* CheckOpChain(Expr_Op* top) {
  Spine<Expr_Op> spine(top, &Expr_Op::Left);
  Expr_Op* deepest = spine.Deepest();
  deepest->Left = CheckExpr(deepest->Left);
  // Folding a remainder walks the chain below it, but only up to the
  // previous remainder, which became a constant or failed: once one fails,
  // none above it is folded, so the chain is walked once.
  bool reported = false;
  Expr* checked = top;
  for (size_t i = spine.Size(); i-- > 0;) {
    Expr_Op* op = spine[i];
    checked = op;
    op->Right = CheckExpr(op->Right);
    if (op->Left == nullptr || op->Right == nullptr) {
      CheckerError(*op, "missing operand of " + OperatorText(op->Op));
      Expr* present = op->Left != nullptr ? op->Left : op->Right;
      op->TypeCode = present != nullptr ? present->TypeCode : kUnknownType;
      reported = true;
    } else {
      // The left operand decides the type of the operation.
      op->TypeCode = op->Left->TypeCode;
      op->Right = Coerce(op->Right, op->TypeCode);
      if (op->Op == '%') checked = CheckRemainder(op, reported);
    }
    if (i > 0) spine[i - 1]->Left = checked;
  }
  return checked;
}

void CheckNeg(Expr_Neg* neg) {
  neg->Operand = CheckExpr(neg->Operand);
  if (neg->Operand == nullptr) {
    CheckerError(*neg, "missing operand of '-'");
    neg->TypeCode = kUnknownType;
    return;
  }
  int32_t type = neg->Operand->TypeCode;
  neg->TypeCode = type;
  if (type != tcInt && type != tcFloat && type != tcExternal)
    CheckerError(*neg, "can not negate a value of type '" + TypeName(type) + "'");
}

void CheckAssign(Expr_Assign* assign) {
  assign->Target = CheckExpr(assign->Target);
  assign->Value = CheckExpr(assign->Value);
  if (assign->Target == nullptr) {
    CheckerError(*assign, "missing assignment target");
    return;
  }
  // The machine reads members through the get hook but has no way to set one.
  if (const auto* member = As<Expr_External>(assign->Target)) {
    CheckerError(*assign,
                  "can not assign to member \"" + member->Member + "\" of \"" + MemberOwnerText(*member) + "\"");
    return;
  }
  if (assign->Value == nullptr) {
    CheckerError(*assign, "missing value in assignment");
    return;
  }
  assign->Value = Coerce(assign->Value, assign->Target->TypeCode);
}

void CheckReturn(Expr_Return* ret) {
  int32_t resultType = DeclaredType(EntryOf(*ret));
  if (resultType == tcVoid) {
    if (ret->Value != nullptr) CheckerError(*ret, "can not assign return value to void function");
    return;
  }
  if (ret->Value == nullptr) {
    CheckerError(*ret, "missing return value");
    return;
  }
  ret->Value = CheckExpr(ret->Value);
  if (ret->Value != nullptr) ret->Value = Coerce(ret->Value, resultType);
}

// Number of argument expressions in a call's Args (absent, one expression,
// or a left-deep Expr_Seq chain).
int32_t ArgumentCount(Expr* args) {
  if (args == nullptr) return 0;
  int32_t count = 1;
  for (auto* seq = As<Expr_Seq>(args); seq != nullptr; seq = As<Expr_Seq>(seq->First)) ++count;
  return count;
}

int32_t CountParameters(const std::vector<Env_Entry*>& members) {
  int32_t count = 0;
  for (const Env_Entry* member : members)
    if (member->Kind == ekParam) ++count;
  return count;
}

int32_t ParameterCount(const Expr_Call& call) {
  const Env_Entry* function = EntryOf(call);
  return CountParameters(function != nullptr ? FunctionMembers(*function) : FunctionMembers(call.Name));
}

// Arguments pushed are what the callee pops or addresses: a call with another
// number of arguments than parameters would leave the stack unbalanced. A
// function read later under the same name may add parameters, so while the
// parse goes on the count is compared at its end.
void CheckCall(Expr_Call* call) {
  call->Args = CheckExpr(call->Args);
  if (HasMissingArgument(call->Args)) {
    CheckerError(*call, "missing argument in call of " + call->Name);
  } else if (LateReports* late = LateReportsInUse(); late != nullptr && call->Entry != nullptr) {
    late->CallArity(*call, *call->Entry, ArgumentCount(call->Args));
  } else {
    int32_t expected = ParameterCount(*call);
    int32_t given = ArgumentCount(call->Args);
    if (given != expected)
      CheckerError(*call, "wrong number of arguments in call of " + call->Name + ": " +
                                    std::to_string(given) + " given, " + std::to_string(expected) + " expected");
  }
  const Env_Entry* entry = EntryOf(*call);
  call->TypeCode = entry != nullptr ? entry->TypeCode : tcVoid;
}

// A cast disappears: its operand, or the conversion of its operand, takes
// its place.
Expr* CheckCast(Expr_Cast* cast) {
  cast->Operand = CheckExpr(cast->Operand);
  if (cast->Operand == nullptr) {
    CheckerError(*cast, "missing operand of cast to '" + TypeName(cast->TargetType) + "'");
    cast->TypeCode = cast->TargetType;
    return cast;
  }
  int32_t from = cast->Operand->TypeCode;
  if (from == cast->TargetType) return cast->Operand;
  return MakeConversion(cast->Operand, from, cast->TargetType);
}

void CheckSpecial(Expr_Special* special) {
  special->Operand = CheckExpr(special->Operand);
  if (special->Operand == nullptr) {
    CheckerError(*special, std::string("missing operand of ") + SpecialKeyword(special->Kind));
    return;
  }
  special->TypeCode = special->Operand->TypeCode;
}

void CheckRel(BoolExpr_Rel* rel) {
  rel->Left = CheckExpr(rel->Left);
  rel->Right = CheckExpr(rel->Right);
  if (rel->Left == nullptr || rel->Right == nullptr) {
    CheckerError(*rel, "missing operand of '" + rel->Op + "'");
    return;
  }
  int32_t left = rel->Left->TypeCode;
  int32_t right = rel->Right->TypeCode;
  if (left != right && left != tcExternal && right != tcExternal)
    CheckerError(*rel, "no appropriate conversion from '" + TypeName(left) + "' to '" + TypeName(right) + "'");
}

}  // namespace

std::string TypeName(int32_t code) {
  switch (code) {
    case tcVoid: return "void";
    case tcBool: return "bool";
    case tcInt: return "int";
    case tcFloat: return "float";
    case tcString: return "string";
    case tcExternal: return "external";
    default: return "unknown (" + std::to_string(code) + ")";
  }
}

Expr* MakeConversion(Expr* node, int32_t fromType, int32_t toType) {
  int32_t kind = ConversionKind(fromType, toType);
  if (kind == 0) {
    CheckerError(*node,
                  "no appropriate conversion from '" + TypeName(fromType) + "' to '" + TypeName(toType) + "'");
    return node;
  }
  auto* conv = NewNode<Expr_Conv>();
  conv->Operand = node;
  conv->Kind = kind;
  conv->FromType = fromType;
  conv->TypeCode = toType;
  return conv;
}

Env_Entry* FindMemberOwner(const Expr_External& node) { return FindMemberOwner(node.Owner); }

Env_Entry* FindMemberOwner(const std::string& owner) {
  if (Env_Entry* local = FindEntry(owner)) return local;
  size_t colon = owner.find(':');
  if (colon == std::string::npos) return FindEntry(":" + owner);
  if (colon == 0) return nullptr;
  return FindEntry(owner.substr(colon));
}

std::string MemberOwnerText(const Expr_External& node) { return MemberOwnerText(node.Owner); }

std::string MemberOwnerText(const std::string& owner) {
  size_t colon = owner.find(':');
  return colon == std::string::npos ? owner : owner.substr(colon + 1);
}

int32_t ParameterCount(const Env_Entry& function) { return CountParameters(FunctionMembers(function)); }

namespace {

// Every node but the leaves below; apart, so that the leaves, most of a
// tree, take no call of the large body.
[[gnu::noinline]] Expr* CheckNode(Expr* node) {
  if (node->Kind != NodeKind::Expr_Conv) node->TypeCode = tcVoid;
  switch (node->Kind) {
    case NodeKind::Expr_ConstInt:
      node->TypeCode = tcInt;
      break;
    case NodeKind::Expr_ConstFloat:
      node->TypeCode = tcFloat;
      break;
    case NodeKind::Expr_String:
      node->TypeCode = tcString;
      break;
    case NodeKind::Expr_Neg:
      CheckNeg(static_cast<Expr_Neg*>(node));
      break;
    case NodeKind::Expr_Op:
      return CheckOpChain(static_cast<Expr_Op*>(node));
    case NodeKind::Expr_Bool: {
      auto* boolean = static_cast<Expr_Bool*>(node);
      boolean->Cond = CheckCond(boolean->Cond);
      node->TypeCode = tcBool;
      break;
    }
    case NodeKind::Expr_Seq:
      CheckSeqChain(static_cast<Expr_Seq*>(node));
      break;
    case NodeKind::Expr_If: {
      auto* branch = static_cast<Expr_If*>(node);
      branch->Cond = CheckCond(branch->Cond);
      branch->ThenPart = CheckExpr(branch->ThenPart);
      branch->ElsePart = CheckExpr(branch->ElsePart);
      break;
    }
    case NodeKind::Expr_Id: {
      auto* id = static_cast<Expr_Id*>(node);
      if (id->Entry != nullptr)
        node->TypeCode = id->Entry->TypeCode;
      else if (const Env_Entry* entry = FindEntry(DetachedName(*id)))
        node->TypeCode = entry->TypeCode;
      else
        CheckerError(*id, "undeclared identifier \"" + DetachedName(*id) + "\"");
      break;
    }
    case NodeKind::Expr_Assign:
      CheckAssign(static_cast<Expr_Assign*>(node));
      break;
    case NodeKind::Expr_Asm:
      break;
    case NodeKind::Expr_Func: {
      auto* func = static_cast<Expr_Func*>(node);
      func->Body = CheckExpr(func->Body);
      node->TypeCode = DeclaredType(EntryOf(*func));
      CheckHasReturn(*func);
      break;
    }
    case NodeKind::Expr_Return:
      CheckReturn(static_cast<Expr_Return*>(node));
      break;
    case NodeKind::Expr_Call:
      CheckCall(static_cast<Expr_Call*>(node));
      break;
    case NodeKind::Expr_External: {
      auto* member = static_cast<Expr_External*>(node);
      // While the parse goes on, the owner may still be declared as a
      // global after the function.
      if (FindMemberOwner(*member) == nullptr) {
        if (LateReports* late = LateReportsInUse())
          late->MemberOwner(*member);
        else
          CheckerError(*member, "undeclared identifier \"" + MemberOwnerText(*member) + "\"");
      }
      node->TypeCode = tcExternal;
      break;
    }
    case NodeKind::Expr_Conv: {
      auto* conv = static_cast<Expr_Conv*>(node);
      conv->Operand = CheckExpr(conv->Operand);
      break;
    }
    case NodeKind::Expr_Cast:
      return CheckCast(static_cast<Expr_Cast*>(node));
    case NodeKind::Expr_Special:
      CheckSpecial(static_cast<Expr_Special*>(node));
      break;
    case NodeKind::Expr_Loop: {
      auto* loop = static_cast<Expr_Loop*>(node);
      loop->Init = CheckExpr(loop->Init);
      loop->Cond = CheckCond(loop->Cond);
      loop->Step = CheckExpr(loop->Step);
      loop->Body = CheckExpr(loop->Body);
      break;
    }
    default:
      break;
  }
  return node;
}

}  // namespace

Expr* CheckExpr(Expr* node) {
  if (node == nullptr) return nullptr;
  if (node->Kind == NodeKind::Expr_ConstInt) {
    node->TypeCode = tcInt;
    return node;
  }
  if (node->Kind == NodeKind::Expr_Id && static_cast<Expr_Id*>(node)->Entry != nullptr) {
    node->TypeCode = static_cast<Expr_Id*>(node)->Entry->TypeCode;
    return node;
  }
  return CheckNode(node);
}

BoolExpr* CheckCond(BoolExpr* node) {
  if (node == nullptr) return nullptr;
  node->TypeCode = tcBool;
  switch (node->Kind) {
    case NodeKind::BoolExpr_And: {
      auto* both = static_cast<BoolExpr_And*>(node);
      both->Left = CheckCond(both->Left);
      both->Right = CheckCond(both->Right);
      break;
    }
    case NodeKind::BoolExpr_Or: {
      auto* either = static_cast<BoolExpr_Or*>(node);
      either->Left = CheckCond(either->Left);
      either->Right = CheckCond(either->Right);
      break;
    }
    case NodeKind::BoolExpr_Rel:
      CheckRel(static_cast<BoolExpr_Rel*>(node));
      break;
    default:
      break;
  }
  return node;
}

}  // namespace quarn
