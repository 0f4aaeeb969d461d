#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ast.h"

namespace quarn {

enum EntryKind : int32_t { ekFunction = 1, ekGlobal = 2, ekLocal = 3, ekParam = 4 };

// One declared name. Name is the stored name the output and the messages
// use: a function by its name (main), a global as :x, a local or parameter
// of f as f:x.
struct Env_Entry {
  std::string Name;
  int32_t TypeCode = 0;
  int32_t Number = -1;  // a function's label; -1 for bodiless functions and variables
  int32_t Slot = 0;     // register of a global; frame displacement of a local or parameter
  int32_t Kind = 0;     // EntryKind
  int32_t Scope = -1;   // a function's scope of members, once it has one
};

// The names of one compilation: every entry in declaration order, beside
// the scopes they are found in. A scope per function holds its parameters
// and locals keyed by their own names (x of f:x); the unit scope holds the
// globals keyed by their names (x of :x) and the functions. Scopes belong
// to function names, not to entries, so the members of a function declared
// twice share one scope, as they share their stored names.
//
// Any stored name maps to one place: f:x with a member kind to the scope of
// f, :x to the globals, a name without a colon to the functions. A name
// such as f:x declared as a function or global (only a table built by hand
// does that) stays whole among the functions, and lookups then look there
// too.
class SymbolTable {
 public:
  SymbolTable();
  ~SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // Every entry in declaration order. Entries are only appended, so their
  // addresses stay valid.
  const std::deque<Env_Entry>& Entries() const { return entries_; }
  std::deque<Env_Entry>& Entries() { return entries_; }
  // The number of globals, each of which took the next register.
  int32_t GlobalCount() const { return next_global_; }

  // The entry of that stored name, or nullptr.
  Env_Entry* Find(std::string_view storedName);
  // The entry of [function] + ":" + [name] (the global :name when
  // [function] is empty), without making that name.
  Env_Entry* FindQualified(std::string_view function, std::string_view name);

  // Adds an entry unless the stored name is taken, in which case "identifier
  // redeclared" is reported at [line] and nothing changes. A global takes
  // the next register. Returns the entry of that name: the new one, or the
  // earlier one.
  Env_Entry* Declare(int32_t line, std::string_view storedName, int32_t typeCode, int32_t number, int32_t kind);

  // The parameters and locals of [function], in declaration order.
  const std::vector<Env_Entry*>& Members(std::string_view function);
  const std::vector<Env_Entry*>& Members(const Env_Entry& function);

 private:
  struct Tables;
  struct Scope;
  Scope* FindScope(std::string_view function);
  Scope* SearchScope(std::string_view function);
  Scope& NewScope(std::string_view function);

  std::deque<Env_Entry> entries_;
  std::unique_ptr<Tables> tables_;
  // Member runs and reference runs keep to one function: the scope used last
  // is tried first.
  Scope* last_ = nullptr;
  // Set once a name of the form f:x is declared as a function or a global.
  bool stray_ = false;
  int32_t next_global_ = 0;
};

// The symbols of the compilation under way (compiler/compilation.h).
SymbolTable& Symbols();

// Symbols().Find and the rest, for the passes.
Env_Entry* FindEntry(std::string_view name);
Env_Entry* FindQualified(std::string_view function, std::string_view name);
Env_Entry* Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind);
// Sets Number of the entry of that stored name; nothing when there is none.
void SetNumber(std::string_view name, int32_t number);
const std::vector<Env_Entry*>& FunctionMembers(std::string_view function);
const std::vector<Env_Entry*>& FunctionMembers(const Env_Entry& function);

// The entry the node stands for: its link made when it was built, or the
// entry of its detached name.
inline Env_Entry* EntryOf(const Expr_Id& node) {
  return node.Entry != nullptr ? node.Entry : FindEntry(DetachedName(node));
}
// The stored name the node stands for.
inline std::string_view IdName(const Expr_Id& node) {
  return node.Entry != nullptr ? std::string_view(node.Entry->Name) : std::string_view(DetachedName(node));
}
inline Env_Entry* EntryOf(const Expr_Call& node) { return node.Entry != nullptr ? node.Entry : FindEntry(node.Name); }
inline Env_Entry* EntryOf(const Expr_Func& node) { return node.Entry != nullptr ? node.Entry : FindEntry(node.Name); }
inline Env_Entry* EntryOf(const Expr_Return& node) {
  return node.Entry != nullptr ? node.Entry : FindEntry(node.FuncName);
}

}  // namespace quarn
