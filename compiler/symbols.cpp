#include "compiler/symbols.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "compiler/compilation.h"
#include "diagnostics/diagnostics.h"
#include "fsys/huge_pages.h"

namespace quarn {

namespace {

uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

// The [n] (1 to 7) bytes at [p] as the low bytes of a word, the rest zero,
// from loads that may overlap: a copy of a variable size would be a call.
uint64_t TailWord(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | uint64_t{high} << ((n - 4) * 8);
  }
  if (n >= 2) {
    uint16_t low;
    uint16_t high;
    std::memcpy(&low, p, 2);
    std::memcpy(&high, p + n - 2, 2);
    return low | uint64_t{high} << ((n - 2) * 8);
  }
  return static_cast<unsigned char>(p[0]);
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
  if (n > 0) h = Mix(h ^ TailWord(p, n));
  return h;
}

// Names are short: a few loads that may overlap beat a call of memcmp or a
// loop over the bytes.
template <class Word>
bool SameWord(const char* a, const char* b) {
  Word x;
  Word y;
  std::memcpy(&x, a, sizeof(Word));
  std::memcpy(&y, b, sizeof(Word));
  return x == y;
}
inline bool SameBytes(const char* a, const char* b, size_t size) {
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8)
      if (!SameWord<uint64_t>(a + i, b + i)) return false;
    return SameWord<uint64_t>(a + size - 8, b + size - 8);
  }
  if (size >= 4) return SameWord<uint32_t>(a, b) && SameWord<uint32_t>(a + size - 4, b + size - 4);
  if (size >= 2) return SameWord<uint16_t>(a, b) && SameWord<uint16_t>(a + size - 2, b + size - 2);
  return size == 0 || a[0] == b[0];
}
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// Large index tables are offered to the system as huge pages: lookups jump
// all over them, and each small page would cost an address-translation miss.
template <class T>
struct IndexAllocator {
  using value_type = T;

  IndexAllocator() = default;
  template <class U>
  IndexAllocator(const IndexAllocator<U>&) {}

  T* allocate(size_t count) {
    return static_cast<T*>(AllocateBytes(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t) { std::free(memory); }

  template <class U>
  bool operator==(const IndexAllocator<U>&) const {
    return true;
  }
};

// Open-addressing map from a name to a value that knows its own name
// (KeyOf(value)), so a slot is only a hash and the value.
template <class Value, class KeyOf>
class NameIndex {
 public:
  const Value* Find(std::string_view name) const { return Find(name, HashName(name)); }

  // Find and Insert with the name's HashName already taken.
  const Value* Find(std::string_view name, uint64_t nameHash) const {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = SlotHash(nameHash);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.Hash == kFree) return nullptr;
      if (slot.Hash == hash && SameText(KeyOf()(slot.Item), name)) return &slot.Item;
    }
  }

  // Adds [value] under its name, which the caller found absent.
  void Insert(const Value& value) { Insert(value, HashName(KeyOf()(value))); }
  void Insert(const Value& value, uint64_t nameHash) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{SlotHash(nameHash), value});
    ++count_;
  }

  bool Empty() const { return count_ == 0; }

  void Clear() {
    slots_.clear();
    mask_ = 0;
    count_ = 0;
  }

 private:
  // A hash of 0 is taken as 1, so that 0 marks a free slot.
  static constexpr uint64_t kFree = 0;
  static uint64_t SlotHash(uint64_t h) { return h == kFree ? 1 : h; }

  struct Slot {
    uint64_t Hash = kFree;
    Value Item{};
  };

  void Place(const Slot& slot) {
    size_t i = slot.Hash & mask_;
    while (slots_[i].Hash != kFree) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<Slot, IndexAllocator<Slot>> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old)
      if (slot.Hash != kFree) Place(slot);
  }

  std::vector<Slot, IndexAllocator<Slot>> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// An entry under the key it is found by in its scope, which views the
// entry's own name (the part after the colon for members and globals).
struct Keyed {
  std::string_view Key;
  Env_Entry* Entry = nullptr;
};
struct KeyOfKeyed {
  std::string_view operator()(const Keyed& keyed) const { return keyed.Key; }
};

// The position of the first colon of a stored name, or npos.
size_t ColonIn(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':') return i;
  return std::string_view::npos;
}

const std::vector<Env_Entry*> no_members;

}  // namespace

// The parameters and locals of one function; Function views the name of its
// first member. A short scope is searched in order; a long one gets an index.
struct SymbolTable::Scope {
  std::string_view Function;
  std::vector<Env_Entry*> Members;
  std::unique_ptr<NameIndex<Keyed, KeyOfKeyed>> Index;

  // The member named [name] (the part after the colon).
  Env_Entry* Find(std::string_view name) const {
    if (Index != nullptr) {
      const Keyed* found = Index->Find(name);
      return found == nullptr ? nullptr : found->Entry;
    }
    const size_t size = Function.size() + 1 + name.size();
    for (Env_Entry* member : Members)
      if (member->Name.size() == size && SameBytes(member->Name.data() + size - name.size(), name.data(), name.size()))
        return member;
    return nullptr;
  }

  void Add(Env_Entry* member) {
    Members.push_back(member);
    if (Index != nullptr) {
      Index->Insert(KeyOf(member));
    } else if (Members.size() > kMaxScannedMembers) {
      Index = std::make_unique<NameIndex<Keyed, KeyOfKeyed>>();
      for (Env_Entry* each : Members) Index->Insert(KeyOf(each));
    }
  }

  Keyed KeyOf(Env_Entry* member) const {
    return Keyed{std::string_view(member->Name).substr(Function.size() + 1), member};
  }

  static constexpr size_t kFirstMembers = 4;
  // Longer scopes get an index: a scan must stay short.
  static constexpr size_t kMaxScannedMembers = 16;
};

// A function name with a scope, and the scope's number.
struct NamedScope {
  std::string_view Function;
  int32_t Number = -1;
};
struct KeyOfNamedScope {
  std::string_view operator()(const NamedScope& named) const { return named.Function; }
};

struct SymbolTable::Tables {
  NameIndex<Keyed, KeyOfKeyed> Functions;  // functions, and stray names whole
  NameIndex<Keyed, KeyOfKeyed> Globals;    // x of :x
  std::deque<Scope> Scopes;
  // The scopes whose function was not declared when they were made.
  NameIndex<NamedScope, KeyOfNamedScope> ScopesByName;

  Env_Entry* FindFunction(std::string_view name) const {
    const Keyed* found = Functions.Find(name);
    return found == nullptr ? nullptr : found->Entry;
  }
  Env_Entry* FindGlobal(std::string_view name) const {
    const Keyed* found = Globals.Find(name);
    return found == nullptr ? nullptr : found->Entry;
  }
};

SymbolTable::SymbolTable() : tables_(std::make_unique<Tables>()) {}
SymbolTable::~SymbolTable() = default;

// The search stays out of line so that the common case costs a compare.
inline SymbolTable::Scope* SymbolTable::FindScope(std::string_view function) {
  if (last_ != nullptr && SameText(last_->Function, function)) return last_;
  return SearchScope(function);
}

[[gnu::noinline]] SymbolTable::Scope* SymbolTable::SearchScope(std::string_view function) {
  Tables& t = *tables_;
  Scope* scope = nullptr;
  // A function's entry knows its scope; a scope whose function is not
  // declared (or not yet) is found by the function's name.
  if (const Env_Entry* owner = t.FindFunction(function)) {
    if (owner->Scope >= 0) scope = &t.Scopes[static_cast<size_t>(owner->Scope)];
  } else if (const NamedScope* named = t.ScopesByName.Find(function)) {
    scope = &t.Scopes[static_cast<size_t>(named->Number)];
  }
  if (scope != nullptr) last_ = scope;
  return scope;
}

SymbolTable::Scope& SymbolTable::NewScope(std::string_view function) {
  Tables& t = *tables_;
  Scope& scope = t.Scopes.emplace_back();
  scope.Function = function;
  // Most functions have a few members: one allocation instead of a growth
  // from one.
  scope.Members.reserve(Scope::kFirstMembers);
  const int32_t number = static_cast<int32_t>(t.Scopes.size() - 1);
  if (Env_Entry* owner = t.FindFunction(function))
    owner->Scope = number;
  else
    t.ScopesByName.Insert(NamedScope{function, number});
  last_ = &scope;
  return scope;
}

Env_Entry* SymbolTable::Find(std::string_view name) {
  Tables& t = *tables_;
  const size_t colon = ColonIn(name);
  if (colon == std::string_view::npos) return t.FindFunction(name);
  if (colon == 0) return t.FindGlobal(name.substr(1));
  if (const Scope* scope = FindScope(name.substr(0, colon)))
    if (Env_Entry* member = scope->Find(name.substr(colon + 1))) return member;
  return stray_ ? t.FindFunction(name) : nullptr;
}

[[gnu::noinline]] static Env_Entry* FindJoined(SymbolTable& table, std::string_view function, std::string_view name) {
  std::string joined;
  joined.reserve(function.size() + 1 + name.size());
  joined.append(function).append(1, ':').append(name);
  return table.Find(joined);
}

Env_Entry* SymbolTable::FindQualified(std::string_view function, std::string_view name) {
  Tables& t = *tables_;
  if (function.empty()) return t.FindGlobal(name);
  if (stray_) return FindJoined(*this, function, name);
  // Scope names hold no colon; a function part with one names a member of
  // the scope before its first colon.
  if (const Scope* scope = FindScope(function)) return scope->Find(name);
  return ColonIn(function) != std::string_view::npos ? FindJoined(*this, function, name) : nullptr;
}

Env_Entry* SymbolTable::Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind) {
  Tables& t = *tables_;
  const size_t colon = ColonIn(name);
  const bool member = colon != std::string_view::npos && colon > 0 && (kind == ekLocal || kind == ekParam);
  // A member's scope is looked for once, for the test and for the adding.
  Scope* scope = member ? FindScope(name.substr(0, colon)) : nullptr;
  Env_Entry* taken = nullptr;
  if (!member)
    taken = Find(name);
  else if (scope != nullptr)
    taken = scope->Find(name.substr(colon + 1));
  if (taken == nullptr && member && stray_) taken = t.FindFunction(name);
  if (taken != nullptr) {
    SemanticError(line, "identifier redeclared");
    return taken;
  }
  Env_Entry& entry = entries_.emplace_back();
  entry.Name = name;
  entry.TypeCode = typeCode;
  entry.Number = number;
  entry.Kind = kind;
  if (kind == ekGlobal) entry.Slot = next_global_++;
  // Keys and scope names view the entry's own name, which never changes or
  // moves.
  const std::string_view stored = entry.Name;
  if (member) {
    if (scope == nullptr) scope = &NewScope(stored.substr(0, colon));
    scope->Add(&entry);
  } else if (colon == 0) {
    t.Globals.Insert(Keyed{stored.substr(1), &entry});
  } else {
    if (colon != std::string_view::npos) stray_ = true;
    t.Functions.Insert(Keyed{stored, &entry});
    // A function declared after members of its name finds their scope.
    if (!t.ScopesByName.Empty())
      if (const NamedScope* named = t.ScopesByName.Find(stored)) entry.Scope = named->Number;
  }
  return &entry;
}

const std::vector<Env_Entry*>& SymbolTable::Members(std::string_view function) {
  const Scope* scope = FindScope(function);
  return scope == nullptr ? no_members : scope->Members;
}

const std::vector<Env_Entry*>& SymbolTable::Members(const Env_Entry& function) {
  if (function.Scope >= 0) return tables_->Scopes[static_cast<size_t>(function.Scope)].Members;
  return Members(function.Name);
}

SymbolTable& Symbols() { return CurrentCompilation().Symbols; }

Env_Entry* FindEntry(std::string_view name) { return Symbols().Find(name); }

Env_Entry* FindQualified(std::string_view function, std::string_view name) {
  return Symbols().FindQualified(function, name);
}

Env_Entry* Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind) {
  return Symbols().Declare(line, name, typeCode, number, kind);
}

void SetNumber(std::string_view name, int32_t number) {
  if (Env_Entry* entry = FindEntry(name)) entry->Number = number;
}

const std::vector<Env_Entry*>& FunctionMembers(std::string_view function) { return Symbols().Members(function); }

const std::vector<Env_Entry*>& FunctionMembers(const Env_Entry& function) { return Symbols().Members(function); }

}  // namespace quarn
