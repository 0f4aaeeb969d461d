#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ast.h"

namespace quarn {

enum EntryKind : int32_t { ekFunction = 1, ekGlobal = 2, ekLocal = 3, ekParam = 4 };

// One declared name. Names are stored qualified: a function by its name
// (main), a global as :x, a local or parameter of f as f:x.
struct Env_Entry {
  std::string Name;
  int32_t TypeCode = 0;
  int32_t Number = -1;  // a function's label; -1 for bodiless functions and variables
  int32_t Slot = 0;     // register of a global; frame displacement of a local or parameter
  int32_t Kind = 0;     // EntryKind
  int32_t MemberList = -1;  // a function's list of members, once it has one
};

// Every entry of the compilation in declaration order. Entries are only
// appended, so their addresses stay valid.
extern std::deque<Env_Entry> SymbolList;
extern int32_t LabelCounter;
extern int32_t NextGlobalId;

// Empties SymbolList, sets LabelCounter to 1 and NextGlobalId to 0. Live
// nodes lose their links to the old entries.
void ResetSymbols();

// The first entry of that exact name, or nullptr. Constant time: an index
// maps each name to its first entry.
Env_Entry* FindEntry(std::string_view name);

// Runs at the start of every ResetSymbols: the syntax tree sets it to drop
// the links its nodes hold to entries (see EntryOf).
void SetSymbolResetHook(void (*hook)());

// FindEntry(function + ":" + name), without making that name: a short list
// of the function's members is searched before the index.
Env_Entry* FindQualified(std::string_view function, std::string_view name);

// FindEntry of the node's name, from the link made when it was built.
inline Env_Entry* EntryOf(const Expr_Id& node) {
  return node.Entry != nullptr ? node.Entry : FindEntry(DetachedName(node));
}
// The qualified name the node stands for.
inline std::string_view IdName(const Expr_Id& node) {
  return node.Entry != nullptr ? std::string_view(node.Entry->Name) : std::string_view(DetachedName(node));
}
inline Env_Entry* EntryOf(const Expr_Call& node) { return node.Entry != nullptr ? node.Entry : FindEntry(node.Name); }
inline Env_Entry* EntryOf(const Expr_Func& node) { return node.Entry != nullptr ? node.Entry : FindEntry(node.Name); }
inline Env_Entry* EntryOf(const Expr_Return& node) {
  return node.Entry != nullptr ? node.Entry : FindEntry(node.FuncName);
}

// Appends an entry unless the name is taken, in which case "identifier
// redeclared" is reported at [line] and nothing changes. A global takes the
// next register.
void Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind);

// Sets Number of the first entry of that name; nothing when there is none.
void SetNumber(std::string_view name, int32_t number);

// The parameters and locals of function [function] (entries of kind 3 or 4
// named function + ":" + ...), in declaration order.
const std::vector<Env_Entry*>& FunctionMembers(std::string_view function);
// The same for the function of that entry: FunctionMembers(function.Name).
const std::vector<Env_Entry*>& FunctionMembers(const Env_Entry& function);

}  // namespace quarn
