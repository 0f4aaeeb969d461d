#pragma once

#include <cstdint>
#include <string>

#include "compiler/ast.h"
#include "compiler/symbols.h"

namespace quarn {

// "void", "bool", "int", "float", "string", "external", or "unknown (N)".
std::string TypeName(int32_t code);

// Wraps [node] in the conversion from [fromType] to [toType], or reports
// "no appropriate conversion from 'A' to 'B'" at the node's line and returns
// it unchanged when no conversion exists.
Expr* MakeConversion(Expr* node, int32_t fromType, int32_t toType);

// Types the tree, inserts conversions, resolves casts and reports type
// errors. Each returns the node that takes the place of its argument.
Expr* CheckExpr(Expr* node);
BoolExpr* CheckCond(BoolExpr* node);

// The variable that owns a member access: the owner's local form (f:obj),
// else its global form (:obj); nullptr when neither is declared. [owner] is
// an Expr_External's Owner.
Env_Entry* FindMemberOwner(const Expr_External& node);
Env_Entry* FindMemberOwner(const std::string& owner);

// The owner's name as written in the source (obj for f:obj).
std::string MemberOwnerText(const Expr_External& node);
std::string MemberOwnerText(const std::string& owner);

// The number of parameters of [function].
int32_t ParameterCount(const Env_Entry& function);

}  // namespace quarn
