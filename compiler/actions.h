#pragma once

#include <cstdint>
#include <string>

#include "compiler/ast.h"
#include "compiler/yystype.h"

namespace quarn {

// The actions keep their state in the compilation under way
// (compiler/compilation.h).

// The production actions, named in grammar.y. Each gets the values of the
// production's right-hand side (rhs[k - 1] is $k) and sets the value of the
// reduction; the engine clears that value before every action, so a
// production without an action, or one whose value is absent, yields an
// empty value.
namespace actions {

void AcceptInput(YYSType* rhs, YYSType& val);
void CompileProgram(YYSType* rhs, YYSType& val);
void RecoverFromError(YYSType* rhs, YYSType& val);
void Pass(YYSType* rhs, YYSType& val, int k);
void Sequence(YYSType* rhs, YYSType& val, int first, int second);
void ReturnStatement(YYSType* rhs, YYSType& val, int valuePosition);
void RequireFile(YYSType* rhs, YYSType& val);
void RestampStatement(YYSType* rhs, YYSType& val);
void IfElseStatement(YYSType* rhs, YYSType& val);
void IfStatement(YYSType* rhs, YYSType& val);
void ForStatement(YYSType* rhs, YYSType& val);
void SpecialStatement(YYSType* rhs, YYSType& val, int32_t kind);
void DeclareParameter(YYSType* rhs, YYSType& val);
void AsmLine(YYSType* rhs, YYSType& val);
void EmptyBlock(YYSType* rhs, YYSType& val);
void FunctionHead(YYSType* rhs, YYSType& val);
void FunctionDefinition(YYSType* rhs, YYSType& val);
void DeclareVariable(YYSType* rhs, YYSType& val);
void TypeKeyword(YYSType* rhs, YYSType& val, int32_t typeCode);
void BinaryOperation(YYSType* rhs, YYSType& val, char op);
void Negation(YYSType* rhs, YYSType& val);
void IntLiteral(YYSType* rhs, YYSType& val);
void FloatLiteral(YYSType* rhs, YYSType& val);
void EmptyStringLiteral(YYSType* rhs, YYSType& val);
void StringLiteral(YYSType* rhs, YYSType& val);
void Cast(YYSType* rhs, YYSType& val);
void Assignment(YYSType* rhs, YYSType& val);
void Call(YYSType* rhs, YYSType& val);
void ConditionValue(YYSType* rhs, YYSType& val);
void BoolConstant(YYSType* rhs, YYSType& val, bool value);
void AndCondition(YYSType* rhs, YYSType& val);
void OrCondition(YYSType* rhs, YYSType& val);
void Comparison(YYSType* rhs, YYSType& val, const char* op);
void VariableReference(YYSType* rhs, YYSType& val);
void DottedName(YYSType* rhs, YYSType& val);

}  // namespace actions

// Longest identifier the actions keep; a longer one is cut. Names joined
// from several identifiers (f:x, a.b) keep all of theirs.
constexpr size_t kMaxNameLength = 255;

}  // namespace quarn
