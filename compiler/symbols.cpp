#include "compiler/symbols.h"

#include <unordered_map>

#include "compiler/diagnostics.h"

namespace quarn {

std::deque<Env_Entry> SymbolList;
int32_t LabelCounter = 1;
int32_t NextGlobalId = 0;

namespace {
std::unordered_map<std::string, Env_Entry*> first_by_name;
std::unordered_map<std::string, std::vector<Env_Entry*>> members_by_function;
const std::vector<Env_Entry*> no_members;
}  // namespace

void ResetSymbols() {
  SymbolList.clear();
  first_by_name.clear();
  members_by_function.clear();
  LabelCounter = 1;
  NextGlobalId = 0;
}

Env_Entry* FindEntry(const std::string& name) {
  auto it = first_by_name.find(name);
  return it == first_by_name.end() ? nullptr : it->second;
}

void Declare(int32_t line, const std::string& name, int32_t typeCode, int32_t number, int32_t kind) {
  if (FindEntry(name) != nullptr) {
    SemanticError(line, "identifier redeclared");
    return;
  }
  Env_Entry& entry = SymbolList.emplace_back();
  entry.Name = name;
  entry.TypeCode = typeCode;
  entry.Number = number;
  entry.Kind = kind;
  entry.Slot = 0;
  if (kind == ekGlobal) entry.Slot = NextGlobalId++;
  first_by_name.emplace(name, &entry);
  if (kind == ekLocal || kind == ekParam) {
    size_t colon = name.find(':');
    if (colon != std::string::npos && colon > 0) members_by_function[name.substr(0, colon)].push_back(&entry);
  }
}

void SetNumber(const std::string& name, int32_t number) {
  if (Env_Entry* entry = FindEntry(name)) entry->Number = number;
}

const std::vector<Env_Entry*>& FunctionMembers(const std::string& function) {
  auto it = members_by_function.find(function);
  return it == members_by_function.end() ? no_members : it->second;
}

}  // namespace quarn
