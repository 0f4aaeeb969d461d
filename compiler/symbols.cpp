#include "compiler/symbols.h"

#include <cstring>

#include "compiler/diagnostics.h"

namespace quarn {

std::deque<Env_Entry> SymbolList;
int32_t LabelCounter = 1;
int32_t NextGlobalId = 0;

namespace {

uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

// Names are short; eight bytes at a time keep the hash cheap.
uint64_t HashName(std::string_view name) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
  const char* p = name.data();
  size_t n = name.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word);
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = Mix(h ^ word);
  }
  return h;
}

// Open-addressing map from a name to a value. The keys view text that lives
// as long as the map's entries (the names of SymbolList entries).
template <class Value>
class NameIndex {
 public:
  Value* Find(std::string_view name) {
    if (slots_.empty()) return nullptr;
    uint64_t hash = HashName(name);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.Used) return nullptr;
      if (slot.Hash == hash && slot.Key == name) return &slot.Item;
    }
  }

  // Adds [name] unless present; returns its value either way.
  Value& Insert(std::string_view name, const Value& value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    uint64_t hash = HashName(name);
    size_t i = hash & mask_;
    for (; slots_[i].Used; i = (i + 1) & mask_)
      if (slots_[i].Hash == hash && slots_[i].Key == name) return slots_[i].Item;
    slots_[i] = Slot{hash, name, value, true};
    ++count_;
    return slots_[i].Item;
  }

  void Clear() {
    slots_.clear();
    mask_ = 0;
    count_ = 0;
  }

 private:
  struct Slot {
    uint64_t Hash = 0;
    std::string_view Key;
    Value Item{};
    bool Used = false;
  };

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (Slot& slot : old) {
      if (!slot.Used) continue;
      size_t i = slot.Hash & mask_;
      while (slots_[i].Used) i = (i + 1) & mask_;
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

NameIndex<Env_Entry*> first_by_name;
// Function name -> position in member_lists.
NameIndex<size_t> members_by_function;
std::deque<std::vector<Env_Entry*>> member_lists;
const std::vector<Env_Entry*> no_members;

}  // namespace

void ResetSymbols() {
  SymbolList.clear();
  first_by_name.Clear();
  members_by_function.Clear();
  member_lists.clear();
  LabelCounter = 1;
  NextGlobalId = 0;
}

Env_Entry* FindEntry(std::string_view name) {
  Env_Entry** found = first_by_name.Find(name);
  return found == nullptr ? nullptr : *found;
}

void Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind) {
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
  // The keys view the entry's own name, which never changes or moves.
  std::string_view key = entry.Name;
  first_by_name.Insert(key, &entry);
  if (kind == ekLocal || kind == ekParam) {
    size_t colon = key.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      size_t& list = members_by_function.Insert(key.substr(0, colon), member_lists.size());
      if (list == member_lists.size()) member_lists.emplace_back();
      member_lists[list].push_back(&entry);
    }
  }
}

void SetNumber(std::string_view name, int32_t number) {
  if (Env_Entry* entry = FindEntry(name)) entry->Number = number;
}

const std::vector<Env_Entry*>& FunctionMembers(std::string_view function) {
  size_t* list = members_by_function.Find(function);
  return list == nullptr ? no_members : member_lists[*list];
}

}  // namespace quarn
