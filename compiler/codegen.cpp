#include "compiler/codegen.h"

#include <charconv>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/asm_writer.h"
#include "compiler/checker.h"
#include "compiler/compilation.h"
#include "compiler/debug_lines.h"
#include "compiler/float_text.h"
#include "compiler/returns.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"

namespace quarn {

namespace {

// Lines are written straight into the output buffer.
constexpr size_t kNumberDigits = 11;  // -2147483648

char* Append(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* AppendNumber(char* at, int32_t value) { return std::to_chars(at, at + kNumberDigits, value).ptr; }

[[gnu::noinline]] void CommitNumber(char* at, int32_t operand) { AsmOut().EndLine(AppendNumber(at, operand)); }

// A mnemonic (a literal, so that its copy has a fixed size) and a number.
template <size_t N>
void Emit(const char (&mnemonic)[N], int32_t operand) {
  char* at = AsmOut().LineRoom(N - 1 + kNumberDigits);
  std::memcpy(at, mnemonic, N - 1);
  CommitNumber(at + N - 1, operand);
}

void EmitJoined(std::string_view head, std::string_view tail) {
  char* at = AsmOut().LineRoom(head.size() + tail.size());
  AsmOut().EndLine(Append(Append(at, head), tail));
}

void EmitLabel(int32_t label) {
  char* at = AsmOut().LineRoom(kNumberDigits + 2);
  *at++ = 'L';
  at = AppendNumber(at, label);
  *at++ = ':';
  AsmOut().EndLine(at);
}

// Globals live in registers, parameters and locals in the frame.
void EmitPush(const Env_Entry& entry) {
  if (entry.Kind == ekGlobal)
    Emit("PUSHR R", entry.Slot);
  else
    Emit("PUSHDISP ", entry.Slot);
}

void EmitPop(const Env_Entry& entry) {
  if (entry.Kind == ekGlobal)
    Emit("POPR R", entry.Slot);
  else
    Emit("POPDISP ", entry.Slot);
}

ShortLine OperatorMnemonic(char op) {
  switch (op) {
    case '+': return "ADD";
    case '-': return "SUB";
    case '*': return "MUL";
    case '/': return "DIV";
    case '%': return "MOD";
    case '&': return "BAND";
    case '|': return "BOR";
    default: return "NOP";
  }
}

ShortLine ComparisonMnemonic(const std::string& op) {
  if (op.size() == 1) {
    if (op[0] == '>') return "GT";
    if (op[0] == '<') return "LT";
  } else if (op.size() == 2) {
    if (op[0] == '>' && op[1] == '=') return "GTE";
    if (op[0] == '=' && op[1] == '<') return "LTE";
    if (op[0] == '=' && op[1] == '=') return "EQ";
  }
  return "NOP";
}

ShortLine ConversionMnemonic(int32_t kind) {
  switch (kind) {
    case ckToInt: return "TOI";
    case ckToFloat: return "TOF";
    case ckToString: return "TOS";
    default: return "NOP";
  }
}

ShortLine SpecialMnemonic(int32_t kind) {
  switch (kind) {
    case skTrap: return "TRAP";
    case skSleep: return "SLEEP";
    case skWait: return "WAIT";
    case skSignal: return "SIGNAL";
    default: return "NOP";
  }
}

// Where the return statements of the function being generated put their
// value: on top of the stack, where it stays to the end of the body, or into
// a frame cell of its own that the end of the body pushes.
struct ReturnTarget {
  bool InCell = false;
  int32_t Cell = 0;
};

void GenStatement(Expr* node, const ReturnTarget& target);

// Left-deep chains of any length (argument lists, a+b+...+z) are walked
// along their spine with a loop, deepest node first.
void GenSeqChain(Expr_Seq* top) {
  ForEachInList(top, [](Expr* element) { GenExpr(element); });
}

void GenStatementChain(Expr_Seq* top, const ReturnTarget& target) {
  ForEachInList(top, [&target](Expr* element) { GenStatement(element, target); });
}

void GenOpChain(Expr_Op* top) {
  Spine<Expr_Op> spine(top, &Expr_Op::Left);
  GenExpr(spine.Deepest()->Left);
  for (size_t i = spine.Size(); i-- > 0;) {
    Expr_Op* op = spine[i];
    SourcePlace place(*op);
    GenExpr(op->Right);
    AsmOut().Append(OperatorMnemonic(op->Op));
  }
}

// The get hook turns the assigned value of an external variable into the
// stored one. The Integer 0 stands for the object operand: the value is a
// key without an owner.
void GenAssign(const Expr_Assign& assign) {
  const auto* target = As<Expr_Id>(assign.Target);
  const Env_Entry* entry = target != nullptr ? EntryOf(*target) : nullptr;
  if (entry == nullptr) {
    GenExpr(assign.Value);
    return;
  }
  bool external = entry->TypeCode == tcExternal;
  if (external) AsmOut().Append("PUSHI 0");
  GenExpr(assign.Value);
  if (external) AsmOut().Append("GET");
  EmitPop(*entry);
}

void GenMember(const Expr_External& member) {
  if (const Env_Entry* owner = FindMemberOwner(member))
    EmitPush(*owner);
  else
    AsmOut().Append("PUSHI 0");
  EmitJoined("PUSHS ", member.Member);
  AsmOut().Append("GET");
}

void GenCall(const Expr_Call& call) {
  const Env_Entry* entry = EntryOf(call);
  GenExpr(call.Args);
  if (entry == nullptr) return;
  if (entry->Number > 0)
    Emit("CALL L", entry->Number);
  else
    EmitJoined("CALLE ", call.Name);
}

// The statement's own lines (the jumps) come from its condition: the node
// itself is stamped where the parser finished it, after its last branch.
void GenIf(const Expr_If& branch, const ReturnTarget& target) {
  std::optional<SourcePlace> place;
  if (branch.Cond != nullptr) place.emplace(*branch.Cond);
  GenCond(branch.Cond);
  if (branch.ElsePart != nullptr) {
    Emit("JZ L", branch.ElseLabel);
    EmitLabel(branch.ThenLabel);
    GenStatement(branch.ThenPart, target);
    Emit("JMP L", branch.EndLabel);
    EmitLabel(branch.ElseLabel);
    GenStatement(branch.ElsePart, target);
  } else if (branch.ThenPart != nullptr) {
    Emit("JZ L", branch.EndLabel);
    EmitLabel(branch.ThenLabel);
    GenStatement(branch.ThenPart, target);
  }
  EmitLabel(branch.EndLabel);
}

// The condition is tested after the body and the step: the body always runs
// at least once. The initialisation and the step are statements too.
void GenLoop(const Expr_Loop& loop, const ReturnTarget& target) {
  GenStatement(loop.Init, target);
  EmitLabel(loop.Label);
  GenStatement(loop.Body, target);
  GenStatement(loop.Step, target);
  GenCond(loop.Cond);
  std::optional<SourcePlace> place;
  if (loop.Cond != nullptr) place.emplace(*loop.Cond);
  Emit("JNZ L", loop.Label);
}

// True when the code of [node] leaves a value on the stack. Assignments and
// the special statements consume theirs; a call leaves one unless its
// function is void. Inline assembly is the writer's own business.
bool LeavesValue(Expr* node) {
  switch (node->Kind) {
    case NodeKind::Expr_ConstInt:
    case NodeKind::Expr_ConstFloat:
    case NodeKind::Expr_String:
    case NodeKind::Expr_Neg:
    case NodeKind::Expr_Op:
    case NodeKind::Expr_Bool:
    case NodeKind::Expr_External:
    case NodeKind::Expr_Conv:
      return true;
    case NodeKind::Expr_Id:
      return EntryOf(*static_cast<Expr_Id*>(node)) != nullptr;
    case NodeKind::Expr_Cast: {
      Expr* operand = static_cast<Expr_Cast*>(node)->Operand;
      return operand != nullptr && LeavesValue(operand);
    }
    case NodeKind::Expr_Call: {
      const Env_Entry* entry = EntryOf(*static_cast<Expr_Call*>(node));
      return entry != nullptr && entry->TypeCode != tcVoid;
    }
    default:
      return false;
  }
}

// A statement leaves the stack as it found it: a value nobody uses is
// dropped where its statement ends. Only a return whose value stays on top
// to the end of the body is the exception.
void GenStatement(Expr* node, const ReturnTarget& target) {
  if (node == nullptr) return;
  SourcePlace place(*node);
  switch (node->Kind) {
    case NodeKind::Expr_Seq:
      GenStatementChain(static_cast<Expr_Seq*>(node), target);
      return;
    case NodeKind::Expr_If:
      GenIf(*static_cast<Expr_If*>(node), target);
      return;
    case NodeKind::Expr_Loop:
      GenLoop(*static_cast<Expr_Loop*>(node), target);
      return;
    case NodeKind::Expr_Return: {
      Expr* value = static_cast<Expr_Return*>(node)->Value;
      GenExpr(value);
      if (target.InCell && value != nullptr) Emit("POPDISP ", target.Cell);
      return;
    }
    default:
      GenExpr(node);
      if (LeavesValue(node)) AsmOut().Append("SUBSP 1");
      return;
  }
}

// The value a function with a result hands back when none of its returns
// ran: the zero of its type.
ShortLine ZeroOf(int32_t type) {
  switch (type) {
    case tcFloat: return "PUSHF 0";
    case tcString: return "PUSHS ";
    default: return "PUSHI 0";
  }
}

// Frame of a function, BP-relative: the caller's pushed arguments, the
// return offset at -1, the saved BP at 0, the locals from 1 up. The result
// replaces the first argument cell, -(p+1).
//
// A function with a result and no parameters has no argument cell to hold
// its result, so its entry copies the return offset and the saved BP one
// cell pair up: the original return-offset cell becomes the result cell,
// and the frame then looks like one with two parameters (result at -3).
//
// A return does not end the function, so the result is the value of the
// last return that ran. When the returns end the body's paths (the usual
// "... return x;"), that value is simply on top at the end. Otherwise each
// return stores into a hidden local after the declared ones, which the end
// of the body pushes: the first parameter's cell, where the result goes,
// stays the parameter until then.
void GenFunction(const Expr_Func& func) {
  if (func.Body == nullptr) return;
  int32_t params = 0;
  int32_t locals = 0;
  const Env_Entry* function = EntryOf(func);
  const std::vector<Env_Entry*>& members =
      function != nullptr ? FunctionMembers(*function) : FunctionMembers(func.Name);
  for (const Env_Entry* member : members)
    if (member->Kind == ekParam) ++params;
  int32_t nextParam = -(params + 1);
  for (Env_Entry* member : members) {
    if (member->Kind == ekParam)
      member->Slot = nextParam++;
    else
      member->Slot = ++locals;
  }

  int32_t type = func.TypeCode;
  if (type == tcNone)
    if (function != nullptr) type = function->TypeCode;
  bool hasResult = type != tcVoid;
  ReturnTarget target;
  if (hasResult && !ShapeOfReturns(func.Body).OnlyTailReturns) {
    target.InCell = true;
    target.Cell = locals + 1;
  }

  EmitLabel(func.Label);
  AsmOut().Append("PUSHBP");
  AsmOut().Append("MSPBP");
  int32_t frameCells = params;
  if (hasResult && params == 0) {
    AsmOut().Append("PUSHDISP -1");
    AsmOut().Append("PUSHDISP 0");
    AsmOut().Append("MSPBP");
    frameCells = 2;
  }
  if (locals > 0) Emit("ADDSP ", locals);
  if (target.InCell) AsmOut().Append(ZeroOf(type));
  GenStatement(func.Body, target);
  if (target.InCell) Emit("PUSHDISP ", target.Cell);
  int32_t dropped = frameCells;
  if (hasResult) {
    Emit("POPDISP ", -1 - frameCells);
    dropped = frameCells - 1;
  }
  AsmOut().Append("MBPSP");
  AsmOut().Append("POPBP");
  if (dropped > 0) {
    Emit("MTSD ", dropped);
    Emit("SUBSP ", dropped);
  }
  AsmOut().Append("RET");
}

}  // namespace

void GenExpr(Expr* node) {
  if (node == nullptr) return;
  SourcePlace place(*node);
  switch (node->Kind) {
    case NodeKind::Expr_ConstInt:
      Emit("PUSHI ", static_cast<Expr_ConstInt*>(node)->Value);
      break;
    case NodeKind::Expr_ConstFloat:
      EmitJoined("PUSHF ", FloatText(static_cast<Expr_ConstFloat*>(node)->Value));
      break;
    case NodeKind::Expr_String:
      EmitJoined("PUSHS ", static_cast<Expr_String*>(node)->Text);
      break;
    case NodeKind::Expr_Neg:
      // 0 - x keeps the operand's kind: Integer for int, Double for float.
      AsmOut().Append("PUSHI 0");
      GenExpr(static_cast<Expr_Neg*>(node)->Operand);
      AsmOut().Append("SUB");
      break;
    case NodeKind::Expr_Op:
      GenOpChain(static_cast<Expr_Op*>(node));
      break;
    case NodeKind::Expr_Bool:
      GenCond(static_cast<Expr_Bool*>(node)->Cond);
      break;
    case NodeKind::Expr_Seq:
      GenSeqChain(static_cast<Expr_Seq*>(node));
      break;
    case NodeKind::Expr_If:
      GenIf(*static_cast<Expr_If*>(node), ReturnTarget{});
      break;
    case NodeKind::Expr_Id:
      if (const Env_Entry* entry = EntryOf(*static_cast<Expr_Id*>(node))) EmitPush(*entry);
      break;
    case NodeKind::Expr_Assign:
      GenAssign(*static_cast<Expr_Assign*>(node));
      break;
    case NodeKind::Expr_Asm:
      AsmOut().Append(static_cast<Expr_Asm*>(node)->Text);
      break;
    case NodeKind::Expr_Func:
      GenFunction(*static_cast<Expr_Func*>(node));
      break;
    case NodeKind::Expr_Return:
      // The value becomes the result only by being on top at the end of
      // the body; the function goes on.
      GenExpr(static_cast<Expr_Return*>(node)->Value);
      break;
    case NodeKind::Expr_Call:
      GenCall(*static_cast<Expr_Call*>(node));
      break;
    case NodeKind::Expr_External:
      GenMember(*static_cast<Expr_External*>(node));
      break;
    case NodeKind::Expr_Conv: {
      auto* conv = static_cast<Expr_Conv*>(node);
      GenExpr(conv->Operand);
      AsmOut().Append(ConversionMnemonic(conv->Kind));
      break;
    }
    case NodeKind::Expr_Cast:
      GenExpr(static_cast<Expr_Cast*>(node)->Operand);
      break;
    case NodeKind::Expr_Special: {
      auto* special = static_cast<Expr_Special*>(node);
      GenExpr(special->Operand);
      AsmOut().Append(SpecialMnemonic(special->Kind));
      break;
    }
    case NodeKind::Expr_Loop:
      GenLoop(*static_cast<Expr_Loop*>(node), ReturnTarget{});
      break;
    default:
      break;
  }
}

void GenCond(BoolExpr* node) {
  if (node == nullptr) return;
  SourcePlace place(*node);
  switch (node->Kind) {
    case NodeKind::BoolExpr_Const:
      // true is -1, the VM's Boolean true, so that it equals a computed truth.
      AsmOut().Append(static_cast<BoolExpr_Const*>(node)->Value ? "PUSHI -1" : "PUSHI 0");
      break;
    case NodeKind::BoolExpr_And: {
      auto* both = static_cast<BoolExpr_And*>(node);
      GenCond(both->Left);
      GenCond(both->Right);
      AsmOut().Append("AND");
      break;
    }
    case NodeKind::BoolExpr_Or: {
      auto* either = static_cast<BoolExpr_Or*>(node);
      GenCond(either->Left);
      GenCond(either->Right);
      AsmOut().Append("OR");
      break;
    }
    case NodeKind::BoolExpr_Rel: {
      auto* rel = static_cast<BoolExpr_Rel*>(node);
      GenExpr(rel->Left);
      GenExpr(rel->Right);
      AsmOut().Append(ComparisonMnemonic(rel->Op));
      break;
    }
    default:
      break;
  }
}

}  // namespace quarn
