#include "compiler/actions.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "LexLib/lexlib.h"
#include "YaccLib/yacclib.h"
#include "compiler/compilation.h"
#include "compiler/generate.h"
#include "compiler/source_files.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"
#include "strip/strip.h"

namespace quarn {

namespace {

Compilation& Current() { return CurrentCompilation(); }

Expr* ExprOf(const YYSType& value) { return static_cast<Expr*>(value.Node); }
BoolExpr* CondOf(const YYSType& value) { return static_cast<BoolExpr*>(value.Node); }

int32_t NewLabel() { return Current().LabelCounter++; }

// The first '.' of a name, or npos. Names are short: a plain loop beats a
// call of memchr.
size_t DotIn(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '.') return i;
  return std::string::npos;
}

// A new node of class T stamped with the scanner's line and file.
template <class T>
T* NewStamped() {
  T* node = NewNode<T>();
  StampPlace(*node);
  return node;
}

// Each identifier is held in at most kMaxNameLength characters.
std::string_view Identifier(const std::string& text) { return std::string_view(text).substr(0, kMaxNameLength); }

// The name of a member of the function being read: f:x, whole.
std::string MemberName(std::string_view identifier) {
  const std::string& function = Current().CurrentFunction;
  std::string member;
  member.reserve(function.size() + 1 + identifier.size());
  member.append(function).append(1, ':').append(identifier);
  return member;
}

// The file-existence test of an include: a directory is no file.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

}  // namespace

namespace actions {

// program : program '\n'
void AcceptInput(YYSType*, YYSType&) { yyaccept(); }

// program : program unit_list
void CompileProgram(YYSType* rhs, YYSType&) {
  const Compilation& c = Current();
  if (c.OnProgram != nullptr)
    c.OnProgram(ExprOf(rhs[1]));
  else if (c.Streaming)
    FinishProgram(ExprOf(rhs[1]));
  else
    GenerateProgram(ExprOf(rhs[1]));
}

// program : error '\n'
// The program read so far is dropped, and with it what was generated of it.
void RecoverFromError(YYSType*, YYSType&) {
  if (Current().Streaming) Current().DropUnits();
  yyerrok();
}

// unit_list : unit, stmt : jump_stmt, block : '{' decl_list stmt_list '}', ...
void Pass(YYSType* rhs, YYSType& val, int k) { val = std::move(rhs[k - 1]); }

// unit_list : unit_list unit, stmt_list : stmt_list stmt,
// arg_list : arg_list ',' expr, asm_lines : asm_lines asm_line, ...
void Sequence(YYSType* rhs, YYSType& val, int first, int second) {
  // Outside functions the list holds units, which are absent once generated.
  const Compilation& c = Current();
  if (c.Streaming && rhs[first - 1].Node == nullptr && rhs[second - 1].Node == nullptr &&
      c.CurrentFunction.empty())
    return;
  auto* seq = NewNode<Expr_Seq>();
  seq->First = ExprOf(rhs[first - 1]);
  seq->Second = ExprOf(rhs[second - 1]);
  val.Node = seq;
}

// jump_stmt : RETURN ';' | RETURN expr ';' | RETURN '(' expr ')' ';'
void ReturnStatement(YYSType* rhs, YYSType& val, int valuePosition) {
  auto* ret = NewNode<Expr_Return>();
  if (valuePosition > 0) ret->Value = ExprOf(rhs[valuePosition - 1]);
  StampPlace(*ret);
  ret->FuncName = Current().CurrentFunction;
  ret->Entry = FindEntry(ret->FuncName);
  val.Node = ret;
}

// unit : REQUIRE QUOTE STRING_TEXT QUOTE
// Reduced as soon as the closing quote is read, so the included file is
// pushed before the scanner reads on.
void RequireFile(YYSType* rhs, YYSType&) {
  const std::string& name = rhs[2].Text;
  if (const RequireReader* reader = Current().Reader) {
    std::optional<std::string> text = (*reader)(name);
    if (text.has_value()) {
      OpenInputText(name, std::move(*text));
      FollowIncludedFile();
    } else {
      SemanticError(yylineno, "could not open include file " + name);
    }
  } else if (FileExists(name)) {
    OpenInput(name);
    FollowIncludedFile();
  } else {
    SemanticError(yylineno, "could not open include file " + name);
  }
}

// stmt : block | expr ';'
void RestampStatement(YYSType* rhs, YYSType& val) {
  val.Node = rhs[0].Node;
  if (val.Node != nullptr) StampPlace(*val.Node);
}

// stmt : IF '(' cond ')' stmt ELSE stmt
void IfElseStatement(YYSType* rhs, YYSType& val) {
  auto* node = NewNode<Expr_If>();
  node->Cond = CondOf(rhs[2]);
  StampPlace(*node);
  node->ThenPart = ExprOf(rhs[4]);
  node->ElsePart = ExprOf(rhs[6]);
  node->ThenLabel = NewLabel();
  node->ElseLabel = NewLabel();
  node->EndLabel = NewLabel();
  val.Node = node;
}

// stmt : IF '(' cond ')' stmt
void IfStatement(YYSType* rhs, YYSType& val) {
  auto* node = NewNode<Expr_If>();
  node->Cond = CondOf(rhs[2]);
  StampPlace(*node);
  node->ThenPart = ExprOf(rhs[4]);
  node->ThenLabel = NewLabel();
  node->EndLabel = NewLabel();
  val.Node = node;
}

// stmt : FOR '(' expr ';' cond ';' expr ')' stmt
void ForStatement(YYSType* rhs, YYSType& val) {
  auto* node = NewNode<Expr_Loop>();
  node->Init = ExprOf(rhs[2]);
  StampPlace(*node);
  node->Cond = CondOf(rhs[4]);
  node->Label = NewLabel();
  node->Step = ExprOf(rhs[6]);
  node->Body = ExprOf(rhs[8]);
  val.Node = node;
}

// stmt : DO expr ';' | SLEEP expr ';' | WAIT expr ';' | SIGNAL expr ';'
void SpecialStatement(YYSType* rhs, YYSType& val, int32_t kind) {
  auto* node = NewStamped<Expr_Special>();
  node->Kind = kind;
  node->Operand = ExprOf(rhs[1]);
  val.Node = node;
}

// param : type IDENTIFIER
void DeclareParameter(YYSType* rhs, YYSType&) {
  Declare(yylineno, MemberName(Identifier(rhs[1].Text)), Current().CurrentType, -1, ekParam);
}

// asm_line : QUOTE STRING_TEXT QUOTE
void AsmLine(YYSType* rhs, YYSType& val) {
  auto* node = NewNode<Expr_Asm>();
  node->Text = std::move(rhs[1].Text);
  val.Node = node;
}

// block : '{' '}'
void EmptyBlock(YYSType*, YYSType& val) { val.Node = NewNode<Expr_Seq>(); }

// func_head : type IDENTIFIER
// A definition inside a block is reported; the enclosing function is kept so
// that its later declarations stay its locals.
void FunctionHead(YYSType* rhs, YYSType& val) {
  Compilation& c = Current();
  std::string& function = c.CurrentFunction;
  if (!function.empty()) {
    SemanticError(yylineno, "function definition inside a block");
    c.EnclosingFunctions.push_back(function);
  } else if (c.Streaming) {
    // The function's nodes start here.
    c.UnitStart = c.Nodes.Place();
  }
  function = Identifier(rhs[1].Text);
  auto* func = NewNode<Expr_Func>();
  StampPlace(*func);
  func->Name = function;
  func->Label = NewLabel();
  func->Entry = Declare(yylineno, function, c.CurrentType, func->Label, ekFunction);
  val.Node = func;
}

// decl : func_head '(' param_list ')' func_body
void FunctionDefinition(YYSType* rhs, YYSType& val) {
  auto* func = static_cast<Expr_Func*>(rhs[0].Node);
  func->Body = ExprOf(rhs[4]);
  Compilation& c = Current();
  if (func->Body == nullptr) SetNumber(c.CurrentFunction, -1);
  if (c.EnclosingFunctions.empty()) {
    c.CurrentFunction.clear();
    val.Node = c.Streaming ? GenerateUnit(func) : func;
    return;
  }
  c.CurrentFunction = std::move(c.EnclosingFunctions.back());
  c.EnclosingFunctions.pop_back();
  val.Node = func;
}

// var_name : IDENTIFIER
void DeclareVariable(YYSType* rhs, YYSType& val) {
  val.Text = MemberName(Identifier(rhs[0].Text));
  const Compilation& c = Current();
  Declare(yylineno, val.Text, c.CurrentType, -1, c.CurrentFunction.empty() ? ekGlobal : ekLocal);
}

// type : VOID | INT | BOOL | FLOAT | STRING | EXTERNAL
void TypeKeyword(YYSType*, YYSType& val, int32_t typeCode) {
  Current().CurrentType = typeCode;
  val.Int = typeCode;
}

// expr : expr '+' expr, and the same for - * / % & |
void BinaryOperation(YYSType* rhs, YYSType& val, char op) {
  auto* node = NewStamped<Expr_Op>();
  node->Op = op;
  node->Left = ExprOf(rhs[0]);
  node->Right = ExprOf(rhs[2]);
  val.Node = node;
}

// expr : '-' expr
void Negation(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<Expr_Neg>();
  node->Operand = ExprOf(rhs[1]);
  val.Node = node;
}

// expr : INT_NUMBER
void IntLiteral(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<Expr_ConstInt>();
  node->Value = rhs[0].Int;
  val.Node = node;
}

// expr : FLOAT_NUMBER
void FloatLiteral(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<Expr_ConstFloat>();
  node->Value = rhs[0].Float;
  val.Node = node;
}

// expr : QUOTE QUOTE
void EmptyStringLiteral(YYSType*, YYSType& val) { val.Node = NewStamped<Expr_String>(); }

// expr : QUOTE STRING_TEXT QUOTE
void StringLiteral(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<Expr_String>();
  node->Text = std::move(rhs[1].Text);
  val.Node = node;
}

// expr : '(' type ')' expr
void Cast(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<Expr_Cast>();
  node->Operand = ExprOf(rhs[3]);
  node->TargetType = rhs[1].Int;
  val.Node = node;
}

// expr : var_ref '=' expr
void Assignment(YYSType* rhs, YYSType& val) {
  if (rhs[0].Node == nullptr) return;
  auto* node = NewNode<Expr_Assign>();
  node->Target = ExprOf(rhs[0]);
  node->Value = ExprOf(rhs[2]);
  StampPlace(*node);
  val.Node = node;
}

// expr : func_name '(' arg_list ')'
void Call(YYSType* rhs, YYSType& val) {
  std::string& name = rhs[0].Text;
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  Env_Entry* entry = FindEntry(name);
  if (entry == nullptr) {
    SemanticError(yylineno, "undefined function " + name);
    yyabort();
    return;
  }
  auto* node = NewNode<Expr_Call>();
  node->Name = name;
  node->Entry = entry;
  node->Args = ExprOf(rhs[2]);
  StampPlace(*node);
  val.Node = node;
}

// expr : cond
void ConditionValue(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<Expr_Bool>();
  node->Cond = CondOf(rhs[0]);
  val.Node = node;
}

// cond : TRUE | FALSE
void BoolConstant(YYSType*, YYSType& val, bool value) {
  auto* node = NewStamped<BoolExpr_Const>();
  node->Value = value;
  val.Node = node;
}

// cond : cond AND_OP cond
void AndCondition(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<BoolExpr_And>();
  node->Left = CondOf(rhs[0]);
  node->Right = CondOf(rhs[2]);
  val.Node = node;
}

// cond : cond OR_OP cond
void OrCondition(YYSType* rhs, YYSType& val) {
  auto* node = NewStamped<BoolExpr_Or>();
  node->Left = CondOf(rhs[0]);
  node->Right = CondOf(rhs[2]);
  val.Node = node;
}

// cond : expr GT_OP expr, and the same for < >= =< ==
void Comparison(YYSType* rhs, YYSType& val, const char* op) {
  auto* node = NewStamped<BoolExpr_Rel>();
  node->Left = ExprOf(rhs[0]);
  node->Op = op;
  node->Right = ExprOf(rhs[2]);
  val.Node = node;
}

// var_ref : qual_name
// The local form hides the global one; a dotted name is a member of an
// external owner, resolved only by the code generator.
void VariableReference(YYSType* rhs, YYSType& val) {
  // The name comes as the scanner read it (qual_name hands it on unchanged);
  // DottedName has cut the parts of a dotted one.
  std::string& name = rhs[0].Text;
  if (const size_t dot = DotIn(name); dot != std::string::npos) {
    auto* node = NewStamped<Expr_External>();
    node->Owner.assign(Current().CurrentFunction).append(1, ':').append(StrBefore(name, '.'));
    node->Member = StrAfter(name, '.');
    val.Node = node;
    return;
  }
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  SymbolTable& symbols = Current().Symbols;
  Env_Entry* found = symbols.FindQualified(Current().CurrentFunction, name);
  if (found == nullptr) found = symbols.FindQualified({}, name);
  if (found == nullptr) {
    SemanticError(yylineno, "undeclared identifier \"" + name + "\"");
    yyabort();
    return;
  }
  auto* node = NewStamped<Expr_Id>();
  node->Entry = found;
  val.Node = node;
}

// qual_name : qual_name '.' IDENTIFIER
// The first part is cut when the second is joined to it; once joined, a
// dot follows it within the first kMaxNameLength + 1 characters.
void DottedName(YYSType* rhs, YYSType& val) {
  val.Text = std::move(rhs[0].Text);
  const std::string_view head = std::string_view(val.Text).substr(0, kMaxNameLength + 1);
  if (head.size() > kMaxNameLength && DotIn(head) == std::string::npos) val.Text.resize(kMaxNameLength);
  val.Text.append(1, '.').append(Identifier(rhs[2].Text));
}

}  // namespace actions

}  // namespace quarn
