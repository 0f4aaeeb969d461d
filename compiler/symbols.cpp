#include "compiler/symbols.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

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

// Large index tables are offered to the system as huge pages: lookups jump
// all over them, and each small page would cost an address-translation miss.
template <class T>
struct IndexAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} << 20;

  IndexAllocator() = default;
  template <class U>
  IndexAllocator(const IndexAllocator<U>&) {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    void* memory = nullptr;
    if (bytes % kHugePage == 0) {
      memory = std::aligned_alloc(kHugePage, bytes);
#ifdef MADV_HUGEPAGE
      if (memory != nullptr) ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    } else {
      memory = std::malloc(bytes);
    }
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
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

struct EntryName {
  std::string_view operator()(const Env_Entry* entry) const { return entry->Name; }
};

// The members of one function; Function views the name of its first member.
struct MemberList {
  std::string_view Function;
  std::vector<Env_Entry*> Members;
};
std::deque<MemberList> member_lists;

struct ListName {
  std::string_view operator()(size_t list) const { return member_lists[list].Function; }
};

NameIndex<Env_Entry*, EntryName> first_by_name;
NameIndex<size_t, ListName> members_by_function;
const std::vector<Env_Entry*> no_members;
MemberList* last_list = nullptr;

// The member list of [function], made when there is none yet. The
// function's entry, when it is declared already, remembers its list.
MemberList& ListOf(std::string_view function) {
  if (const size_t* list = members_by_function.Find(function)) return member_lists[*list];
  member_lists.push_back(MemberList{function, {}});
  const size_t index = member_lists.size() - 1;
  members_by_function.Insert(index);
  if (Env_Entry* owner = FindEntry(function)) owner->MemberList = static_cast<int32_t>(index);
  return member_lists[index];
}

// The member list of [function], or nullptr when it has none. References
// come in runs of one function too: the list found last is tried first.
const MemberList* found_list = nullptr;

const MemberList* FindList(std::string_view function) {
  if (found_list != nullptr && found_list->Function == function) return found_list;
  const size_t* list = members_by_function.Find(function);
  if (list == nullptr) return nullptr;
  found_list = &member_lists[*list];
  return found_list;
}

// Longer member lists are left to the index: a scan must stay short.
constexpr size_t kMaxScannedMembers = 16;

// Set once a name of the form function:x is declared as a function or a
// global; member lists then no longer hold every such name.
bool stray_qualified = false;

void (*reset_hook)() = nullptr;

}  // namespace

void SetSymbolResetHook(void (*hook)()) { reset_hook = hook; }

void ResetSymbols() {
  if (reset_hook != nullptr) reset_hook();
  SymbolList.clear();
  first_by_name.Clear();
  members_by_function.Clear();
  member_lists.clear();
  last_list = nullptr;
  found_list = nullptr;
  stray_qualified = false;
  LabelCounter = 1;
  NextGlobalId = 0;
}

Env_Entry* FindEntry(std::string_view name) {
  Env_Entry* const* found = first_by_name.Find(name);
  return found == nullptr ? nullptr : *found;
}

// Every entry named function:x is a parameter or local of function, so when
// its member list is short, the list holds the answer.
Env_Entry* FindQualified(std::string_view function, std::string_view name) {
  const size_t size = function.size() + 1 + name.size();
  if (!function.empty() && !stray_qualified) {
    const MemberList* list = FindList(function);
    if (list == nullptr) return nullptr;
    if (list->Members.size() <= kMaxScannedMembers) {
      for (Env_Entry* member : list->Members)
        if (member->Name.size() == size &&
            std::memcmp(member->Name.data() + function.size() + 1, name.data(), name.size()) == 0)
          return member;
      return nullptr;
    }
  }
  // Reused from one lookup to the next: most names need no allocation.
  static std::string key;
  key.assign(function);
  key += ':';
  key += name;
  return FindEntry(key);
}

void Declare(int32_t line, std::string_view name, int32_t typeCode, int32_t number, int32_t kind) {
  const uint64_t hash = HashName(name);
  if (first_by_name.Find(name, hash) != nullptr) {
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
  // The index keys view the entry's own name, which never changes or moves.
  first_by_name.Insert(&entry, hash);
  const std::string_view key = entry.Name;
  const size_t colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  if (kind != ekLocal && kind != ekParam) {
    stray_qualified = true;
    return;
  }
  const std::string_view function = key.substr(0, colon);
  // Members come in runs of one function: the last list is the likely one.
  if (last_list == nullptr || last_list->Function != function) last_list = &ListOf(function);
  last_list->Members.push_back(&entry);
}

void SetNumber(std::string_view name, int32_t number) {
  if (Env_Entry* entry = FindEntry(name)) entry->Number = number;
}

const std::vector<Env_Entry*>& FunctionMembers(const Env_Entry& function) {
  if (function.MemberList >= 0) return member_lists[static_cast<size_t>(function.MemberList)].Members;
  return FunctionMembers(function.Name);
}

const std::vector<Env_Entry*>& FunctionMembers(std::string_view function) {
  const size_t* list = members_by_function.Find(function);
  return list == nullptr ? no_members : member_lists[*list].Members;
}

}  // namespace quarn
