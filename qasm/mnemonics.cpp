#include "qasm/mnemonics.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quarn {

namespace {

struct Alias {
  std::string_view Name;
  Opcode Target;
};

// The compiler writes untyped conversions and its own names for the bitwise
// operators; each maps to the instruction that does the same on its operands.
constexpr std::array kAliases = {
    Alias{"TOI", Opcode::FTOI}, Alias{"TOF", Opcode::ITOF}, Alias{"TOS", Opcode::FTOS},
    Alias{"BAND", Opcode::AND}, Alias{"BOR", Opcode::OR},
};

// The instruction set has no remainder: MOD must not pass as a no-op.
constexpr std::string_view kNoInstruction = "MOD";

struct Entry {
  std::string_view Name;
  MnemonicMeaning Meaning;
};

// Names of up to eight characters, packed into one word; 0 is no name.
uint64_t PackedName(std::string_view name) {
  if (name.empty() || name.size() > 8) return 0;
  uint64_t packed = 0;
  for (size_t i = 0; i < name.size(); ++i) packed |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return packed;
}

// Entries bucketed by first letter, so a lookup compares a handful of names;
// the names that pack into one word are also found in an open-addressing
// table of those words, which needs no text comparison at all.
class MnemonicIndex {
 public:
  MnemonicIndex() {
    for (const opcode_trans& row : OpcodeTable) Add(row.Mnemonic, {&row, false});
    for (const Alias& alias : kAliases) Add(alias.Name, {FindOpcode(static_cast<uint8_t>(alias.Target)), false});
    Add(kNoInstruction, {nullptr, true});
    for (auto& bucket : buckets_)
      for (const Entry& entry : bucket) {
        uint64_t packed = PackedName(entry.Name);
        if (packed == 0) continue;
        size_t i = Slot(packed);
        while (packed_[i].Name != 0 && !packed_[i].Is(packed, entry.Name.size())) i = (i + 1) % kPackedSlots;
        // The first entry of a name is the one the bucket search finds.
        if (packed_[i].Name == 0) packed_[i] = {packed, entry.Name.size(), entry.Meaning};
      }
  }

  MnemonicMeaning Find(std::string_view name) const {
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return {};
    if (uint64_t packed = PackedName(name); packed != 0) return FindPacked(packed, name.size());
    for (const Entry& entry : buckets_[name[0] - 'A'])
      if (entry.Name == name) return entry.Meaning;
    return {};
  }

  MnemonicMeaning FindPacked(uint64_t packed, size_t length) const {
    for (size_t i = Slot(packed); packed_[i].Name != 0; i = (i + 1) % kPackedSlots)
      if (packed_[i].Is(packed, length)) return packed_[i].Meaning;
    return {};
  }

 private:
  // More than twice the names there are, so every probe ends at a free slot.
  static constexpr size_t kPackedSlots = 256;
  static_assert(OpcodeTable.size() + kAliases.size() + 1 < kPackedSlots / 2);

  // The length tells "RET" from "RET" and a NUL byte, which pack alike.
  struct PackedEntry {
    uint64_t Name = 0;
    size_t Length = 0;
    MnemonicMeaning Meaning;
    bool Is(uint64_t packed, size_t length) const { return Name == packed && Length == length; }
  };

  static size_t Slot(uint64_t packed) { return static_cast<size_t>((packed * 0x9e3779b97f4a7c15ull) >> 56); }

  void Add(std::string_view name, MnemonicMeaning meaning) {
    if (meaning.Row != nullptr) meaning.Syntax = SyntaxOf(*meaning.Row);
    buckets_[name[0] - 'A'].push_back({name, meaning});
  }

  std::array<std::vector<Entry>, 26> buckets_;
  std::array<PackedEntry, kPackedSlots> packed_{};
};

const MnemonicIndex& Index() {
  static const MnemonicIndex index;
  return index;
}

}  // namespace

MnemonicMeaning LookUpMnemonic(std::string_view mnemonic) { return Index().Find(mnemonic); }

PlainMnemonicTable::PlainMnemonicTable() {
  static_assert(OpcodeTable.size() + kAliases.size() < kSlots / 4);
  std::vector<Entry> entries;
  auto add = [&](std::string_view name) {
    for (char c : name)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return;
    // Found as the general lookup finds it, so an alias never shadows an instruction.
    const MnemonicMeaning meaning = LookUpMnemonic(name);
    if (meaning.Row == nullptr) return;
    switch (meaning.Syntax) {
      case OperandSyntax::None:
      case OperandSyntax::Integer:
      case OperandSyntax::Register:
      case OperandSyntax::Label:
        break;
      default:
        return;
    }
    const uint64_t packed = PackedName(name);
    if (packed == 0) return;
    for (const Entry& entry : entries)
      if (entry.Packed == packed) return;
    const char letter = meaning.Syntax == OperandSyntax::Register ? 'R' : meaning.Syntax == OperandSyntax::Label ? 'L' : 0;
    entries.push_back({packed, meaning.Row->Opcode, meaning.Syntax, letter, meaning.Syntax == OperandSyntax::Integer});
  };
  for (const opcode_trans& row : OpcodeTable) add(row.Mnemonic);
  for (const Alias& alias : kAliases) add(alias.Name);

  // Odd multipliers from a fixed sequence until one spreads the names over
  // distinct slots; should none, the last one serves with probing.
  uint64_t state = multiplier_;
  for (int attempt = 0; attempt < 100000 && !collisionFree_; ++attempt) {
    std::array<bool, kSlots> taken{};
    collisionFree_ = true;
    for (const Entry& entry : entries) {
      bool& slot = taken[Slot(entry.Packed)];
      if (slot) {
        collisionFree_ = false;
        break;
      }
      slot = true;
    }
    if (!collisionFree_) {
      state += 0x9e3779b97f4a7c15ull;
      uint64_t next = state;
      next = (next ^ (next >> 30)) * 0xbf58476d1ce4e5b9ull;
      next = (next ^ (next >> 27)) * 0x94d049bb133111ebull;
      multiplier_ = (next ^ (next >> 31)) | 1;
    }
  }
  for (const Entry& entry : entries) {
    size_t i = Slot(entry.Packed);
    while (slots_[i].Packed != 0) i = (i + 1) % kSlots;
    slots_[i] = entry;
  }
}

const PlainMnemonicTable::Entry* PlainMnemonicTable::Probe(uint64_t packed) const {
  for (size_t i = Slot(packed);; i = (i + 1) % kSlots) {
    const Entry& entry = slots_[i];
    if (entry.Packed == packed) return &entry;
    if (entry.Packed == 0) return nullptr;
  }
}

const PlainMnemonicTable& PlainMnemonics() {
  static const PlainMnemonicTable table;
  return table;
}

MnemonicMeaning LookUpPackedMnemonic(uint64_t packed, size_t length) {
  // Packed names start with a letter, so they are never the free-slot 0.
  if (length == 0 || length > 8 || (packed & 0xFF) < 'A' || (packed & 0xFF) > 'Z') return {};
  if (length < 8 && (packed >> (8 * length)) != 0) return {};
  return Index().FindPacked(packed, length);
}

}  // namespace quarn

namespace quarn {

OperandSyntax SyntaxOf(const opcode_trans& row) {
  switch (static_cast<Opcode>(row.Opcode)) {
    case Opcode::PUSHR:
    case Opcode::POPR:
      return OperandSyntax::Register;
    case Opcode::JMP:
    case Opcode::JNZ:
    case Opcode::JZ:
    case Opcode::CALL:
      return OperandSyntax::Label;
    case Opcode::CALLE:
      return OperandSyntax::Name;
    default:
      break;
  }
  switch (row.Operand) {
    case OperandKind::None:
      return OperandSyntax::None;
    case OperandKind::Int32:
      return OperandSyntax::Integer;
    case OperandKind::Float32:
      return OperandSyntax::Float;
    case OperandKind::ZString:
      return OperandSyntax::String;
  }
  return OperandSyntax::None;
}

}  // namespace quarn
