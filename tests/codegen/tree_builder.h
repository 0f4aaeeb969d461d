/*
 * Builds syntax trees by hand and runs the code generator over them, so that a test needs no
 * source text or parser. Node builders allocate through NewNode, fill in the fields and return the
 * node for use inside a larger one, while the declaration helpers enter names in the symbol table
 * that lookups by name rely on. Functions, ifs and loops draw labels from the one counter of the
 * current compilation, so the order in which they are built decides the label numbers in the
 * output. CompilerTest supplies the compilation and collects the assembly text and the console
 * output.
 */
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>

#include "LexLib/lexlib.h"
#include "compiler/ast.h"
#include "compiler/compilation.h"
#include "compiler/generate.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"
#include "support/test_compilation.h"

namespace quarn::test {

// Hand-built syntax trees, shaped as the grammar actions build them.
inline Expr* Int(int32_t value, int32_t line = 1) {
  auto* node = NewNode<Expr_ConstInt>();
  node->Value = value;
  node->Line = line;
  return node;
}
inline Expr* Float(float value) {
  auto* node = NewNode<Expr_ConstFloat>();
  node->Value = value;
  node->Line = 1;
  return node;
}
inline Expr* Str(const std::string& text) {
  auto* node = NewNode<Expr_String>();
  node->Text = text;
  node->Line = 1;
  return node;
}
inline Expr* Id(const std::string& name) {
  auto* node = NewNode<Expr_Id>();
  SetDetachedName(*node, name);
  node->Line = 1;
  return node;
}
inline Expr* Member(const std::string& owner, const std::string& member) {
  auto* node = NewNode<Expr_External>();
  node->Owner = owner;
  node->Member = member;
  node->Line = 1;
  return node;
}
inline Expr* Op(char op, Expr* left, Expr* right) {
  auto* node = NewNode<Expr_Op>();
  node->Op = op;
  node->Left = left;
  node->Right = right;
  node->Line = 1;
  return node;
}
inline Expr* Neg(Expr* operand) {
  auto* node = NewNode<Expr_Neg>();
  node->Operand = operand;
  node->Line = 1;
  return node;
}
inline Expr* Cast(int32_t type, Expr* operand) {
  auto* node = NewNode<Expr_Cast>();
  node->TargetType = type;
  node->Operand = operand;
  node->Line = 1;
  return node;
}
// Sets no Line, unlike most builders here; the field keeps whatever NewNode gives it.
inline Expr* Seq(Expr* first, Expr* second) {
  auto* node = NewNode<Expr_Seq>();
  node->First = first;
  node->Second = second;
  return node;
}
// A left-deep chain of the items in order, as statement and argument lists are.
inline Expr* List(std::initializer_list<Expr*> items) {
  // Items a, b, c become Seq(Seq(a, b), c); a single item is returned bare, and an empty list
  // gives null.
  Expr* chain = nullptr;
  // A flag, not a null test on chain, marks the first item, so a null item in front still gets its
  // Seq: {nullptr, a} gives Seq(nullptr, a).
  bool first = true;
  for (Expr* item : items) {
    chain = first ? item : Seq(chain, item);
    first = false;
  }
  return chain;
}
inline Expr* Assign(Expr* target, Expr* value, int32_t line = 1) {
  auto* node = NewNode<Expr_Assign>();
  node->Target = target;
  node->Value = value;
  node->Line = line;
  return node;
}
inline Expr* Call(const std::string& name, Expr* args) {
  auto* node = NewNode<Expr_Call>();
  node->Name = name;
  node->Args = args;
  node->Line = 1;
  return node;
}
inline Expr* Return(const std::string& function, Expr* value) {
  auto* node = NewNode<Expr_Return>();
  node->FuncName = function;
  node->Value = value;
  node->Line = 1;
  return node;
}
inline Expr* Special(int32_t kind, Expr* operand) {
  auto* node = NewNode<Expr_Special>();
  node->Kind = kind;
  node->Operand = operand;
  node->Line = 1;
  return node;
}
inline Expr* AsmLine(const std::string& text) {
  auto* node = NewNode<Expr_Asm>();
  node->Text = text;
  return node;
}
// Wraps a condition so that it can stand where an Expr is expected.
inline Expr* BoolValue(BoolExpr* cond) {
  auto* node = NewNode<Expr_Bool>();
  node->Cond = cond;
  node->Line = 1;
  return node;
}
inline BoolExpr* Const(bool value) {
  auto* node = NewNode<BoolExpr_Const>();
  node->Value = value;
  node->Line = 1;
  return node;
}
inline BoolExpr* Rel(const std::string& op, Expr* left, Expr* right) {
  auto* node = NewNode<BoolExpr_Rel>();
  node->Op = op;
  node->Left = left;
  node->Right = right;
  node->Line = 1;
  return node;
}
inline BoolExpr* And(BoolExpr* left, BoolExpr* right) {
  auto* node = NewNode<BoolExpr_And>();
  node->Left = left;
  node->Right = right;
  return node;
}
inline BoolExpr* Or(BoolExpr* left, BoolExpr* right) {
  auto* node = NewNode<BoolExpr_Or>();
  node->Left = left;
  node->Right = right;
  return node;
}
// Labels are taken in the order of the grammar actions: then, else, end.
inline Expr* If(BoolExpr* cond, Expr* thenPart, Expr* elsePart = nullptr) {
  auto* node = NewNode<Expr_If>();
  node->Cond = cond;
  node->ThenPart = thenPart;
  node->ElsePart = elsePart;
  // The parts are arguments, built before this body runs, so an if nested in them already holds
  // lower labels. With the counter at 5, an if with an else takes 5, 6 and 7; without one it takes
  // 5 and 6.
  node->ThenLabel = CurrentCompilation().LabelCounter++;
  if (elsePart != nullptr) node->ElseLabel = CurrentCompilation().LabelCounter++;
  node->EndLabel = CurrentCompilation().LabelCounter++;
  node->Line = 1;
  return node;
}
inline Expr* Loop(Expr* init, BoolExpr* cond, Expr* step, Expr* body) {
  auto* node = NewNode<Expr_Loop>();
  node->Init = init;
  node->Cond = cond;
  node->Step = step;
  node->Body = body;
  // One label serves the whole loop, taken after those of the loops and ifs inside its parts.
  node->Label = CurrentCompilation().LabelCounter++;
  node->Line = 1;
  return node;
}

// Declarations as the grammar actions make them.
inline void Global(const std::string& name, int32_t type) { Declare(1, ":" + name, type, -1, ekGlobal); }
// The function must be spelled as in Function(), since the stored name "f:x" is what ties x to f.
inline void Param(const std::string& function, const std::string& name, int32_t type) {
  Declare(1, function + ":" + name, type, -1, ekParam);
}
inline void Local(const std::string& function, const std::string& name, int32_t type) {
  Declare(1, function + ":" + name, type, -1, ekLocal);
}
// Declares a function (taking the next label) and returns its node; the
// caller declares parameters and locals, then sets the body.
inline Expr_Func* Function(const std::string& name, int32_t type) {
  auto* node = NewNode<Expr_Func>();
  node->Name = name;
  // The label must be taken before Declare, which records the same number in the symbol entry;
  // node and entry then agree.
  node->Label = CurrentCompilation().LabelCounter++;
  Declare(1, name, type, node->Label, ekFunction);
  return node;
}
// Still uses up a label through Function: with the counter at 4 the node keeps Label 4, the
// entry's number becomes -1, and the next label is 5.
inline Expr_Func* External(const std::string& name, int32_t type) {
  auto* node = Function(name, type);
  SetNumber(name, -1);
  return node;
}

// Lines joined with CR LF, each line ended by one.
inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Fresh compiler state per test; the ".asm" output goes to a string and the
// console (diagnostics, the data-size line) is captured.
class CompilerTest : public ::testing::Test {
 protected:
  // Diagnostic() spells out this same file name; change both together.
  void SetUp() override {
    yyfilename = "test.q";
    AsmOut().SetSink(&asm_);
  }
  // Detaches the sink while asm_ still exists, as the fixture's members are destroyed only after
  // TearDown.
  void TearDown() override { AsmOut().SetSink(nullptr); }

  // Runs GenerateProgram on [root]; returns the ".asm" text.
  std::string Generate(Expr* root) {
    ::testing::internal::CaptureStdout();
    // Nothing here empties asm_, so a second call in one test returns its text after the first's,
    // whereas console_ is replaced.
    GenerateProgram(root);
    console_ = ::testing::internal::GetCapturedStdout();
    return asm_.str();
  }

  std::string Diagnostic(const std::string& message, int line = 1) {
    return "error (line " + std::to_string(line) + ", file test.q): " + message + "\n";
  }

  // Declared first, so it is built before the other members and outlives them.
  testing::TestCompilation compilation_;
  std::ostringstream asm_;
  std::string console_;
};

}  // namespace quarn::test
