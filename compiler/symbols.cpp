#include "compiler/symbols.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diagnostics/diagnostics.h"
#include "fsys/huge_pages.h"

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
      if (slot.Hash == hash && KeyOf()(slot.Item) == name) return &slot.Item;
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

// Names are short: a plain loop beats a call of memcmp or memchr.
bool SameBytes(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

struct EntryName {
  std::string_view operator()(const Env_Entry* entry) const { return entry->Name; }
};

// The parameters and locals of one function; Function views the name of its
// first member. A short list is searched in order; a long one gets an index.
struct MemberList {
  std::string_view Function;
  std::vector<Env_Entry*> Members;
  std::unique_ptr<NameIndex<Env_Entry*, EntryName>> Index;

  // The member named [name], which starts with Function and ':'.
  Env_Entry* Find(std::string_view name) const {
    if (Index != nullptr) {
      Env_Entry* const* found = Index->Find(name);
      return found == nullptr ? nullptr : *found;
    }
    return FindTail(name.substr(Function.size() + 1));
  }

  // The member named Function + ':' + [tail], only while there is no index.
  Env_Entry* FindTail(std::string_view tail) const {
    const size_t size = Function.size() + 1 + tail.size();
    for (Env_Entry* member : Members)
      if (member->Name.size() == size && SameBytes(member->Name.data() + size - tail.size(), tail.data(), tail.size()))
        return member;
    return nullptr;
  }

  void Add(Env_Entry* member) {
    Members.push_back(member);
    if (Index != nullptr) {
      Index->Insert(member);
    } else if (Members.size() > kMaxScannedMembers) {
      Index = std::make_unique<NameIndex<Env_Entry*, EntryName>>();
      for (Env_Entry* each : Members) Index->Insert(each);
    }
  }

  // Longer lists get an index: a scan must stay short.
  static constexpr size_t kMaxScannedMembers = 16;
};
std::deque<MemberList> member_lists;

struct ListName {
  std::string_view operator()(size_t list) const { return member_lists[list].Function; }
};

// Functions, globals, and any other name that is not of the form f:x for a
// member of f. Members are found through their function's list instead,
// which the function's entry holds: the lists of functions not declared
// (yet) are found by name in orphan_lists.
NameIndex<Env_Entry*, EntryName> first_by_name;
NameIndex<size_t, ListName> orphan_lists;
const std::vector<Env_Entry*> no_members;

// Set once a name of the form f:x is declared as a function or a global:
// such a name is then looked for in first_by_name too.
bool stray_qualified = false;

// Member runs and reference runs keep to one function: the list used last
// is tried first.
MemberList* last_list = nullptr;

Env_Entry* FindUnqualified(std::string_view name, uint64_t hash) {
  Env_Entry* const* found = first_by_name.Find(name, hash);
  return found == nullptr ? nullptr : *found;
}

// The position of the colon of a member name f:x, or 0 for any other name.
size_t MemberColon(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':') return i;
  return 0;
}

// The member list of [function], or nullptr when it has none. The search
// stays out of line so that the common case costs a compare.
[[gnu::noinline]] MemberList* SearchList(std::string_view function) {
  MemberList* list = nullptr;
  Env_Entry* owner = FindUnqualified(function, HashName(function));
  if (owner != nullptr && owner->MemberList >= 0) {
    list = &member_lists[static_cast<size_t>(owner->MemberList)];
  } else if (const size_t* orphan = orphan_lists.Find(function)) {
    list = &member_lists[*orphan];
  }
  if (list != nullptr) last_list = list;
  return list;
}

MemberList* FindList(std::string_view function) {
  if (last_list != nullptr && SameText(last_list->Function, function)) return last_list;
  return SearchList(function);
}

// A new member list for [function], which has none.
MemberList& NewList(std::string_view function) {
  member_lists.emplace_back();
  MemberList& list = member_lists.back();
  list.Function = function;
  const size_t index = member_lists.size() - 1;
  if (Env_Entry* owner = FindUnqualified(function, HashName(function)))
    owner->MemberList = static_cast<int32_t>(index);
  else
    orphan_lists.Insert(index);
  last_list = &list;
  return list;
}

// The first entry of that exact name; [colon] is MemberColon(name).
Env_Entry* Lookup(std::string_view name, size_t colon, uint64_t hash) {
  if (colon == 0) return FindUnqualified(name, hash);
  if (const MemberList* list = FindList(name.substr(0, colon)))
    if (Env_Entry* member = list->Find(name)) return member;
  return stray_qualified ? FindUnqualified(name, hash) : nullptr;
}

void (*reset_hook)() = nullptr;

}  // namespace

void SetSymbolResetHook(void (*hook)()) { reset_hook = hook; }

void ResetSymbols() {
  if (reset_hook != nullptr) reset_hook();
  SymbolList.clear();
  first_by_name.Clear();
  orphan_lists.Clear();
  member_lists.clear();
  last_list = nullptr;
  stray_qualified = false;
  LabelCounter = 1;
  NextGlobalId = 0;
}

Env_Entry* FindEntry(std::string_view name) {
  const size_t colon = MemberColon(name);
  // Members are hashed only when they are looked for in first_by_name.
  return Lookup(name, colon, colon == 0 || stray_qualified ? HashName(name) : 0);
}

namespace {

[[gnu::noinline]] Env_Entry* FindJoined(std::string_view function, std::string_view name) {
  // Reused from one lookup to the next: most names need no allocation.
  static std::string key;
  key.assign(function);
  key += ':';
  key += name;
  return FindEntry(key);
}

}  // namespace

// A short member list answers without the qualified name being made.
Env_Entry* FindQualified(std::string_view function, std::string_view name) {
  if (!function.empty() && !stray_qualified) {
    const MemberList* list = FindList(function);
    if (list == nullptr) return nullptr;
    if (list->Index == nullptr) return list->FindTail(name);
  }
  return FindJoined(function, name);
}

void Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind) {
  const size_t colon = MemberColon(name);
  const bool member = colon > 0 && (kind == ekLocal || kind == ekParam);
  const uint64_t hash = !member || stray_qualified ? HashName(name) : 0;
  MemberList* list = colon > 0 ? FindList(name.substr(0, colon)) : nullptr;
  const bool taken = colon == 0 ? FindUnqualified(name, hash) != nullptr
                                : (list != nullptr && list->Find(name) != nullptr) ||
                                      (stray_qualified && FindUnqualified(name, hash) != nullptr);
  if (taken) {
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
  // Index keys and list names view the entry's own name, which never
  // changes or moves.
  if (member) {
    if (list == nullptr) list = &NewList(std::string_view(entry.Name).substr(0, colon));
    list->Add(&entry);
    return;
  }
  if (colon > 0) stray_qualified = true;
  first_by_name.Insert(&entry, hash);
  // A function declared after members of its name takes over their list.
  if (colon == 0 && !orphan_lists.Empty())
    if (const size_t* orphan = orphan_lists.Find(entry.Name)) entry.MemberList = static_cast<int32_t>(*orphan);
}

void SetNumber(std::string_view name, int32_t number) {
  if (Env_Entry* entry = FindEntry(name)) entry->Number = number;
}

const std::vector<Env_Entry*>& FunctionMembers(const Env_Entry& function) {
  if (function.MemberList >= 0) return member_lists[static_cast<size_t>(function.MemberList)].Members;
  return FunctionMembers(function.Name);
}

const std::vector<Env_Entry*>& FunctionMembers(std::string_view function) {
  const MemberList* list = FindList(function);
  return list == nullptr ? no_members : list->Members;
}

}  // namespace quarn
