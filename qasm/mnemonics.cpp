#include "qasm/mnemonics.h"

#include <array>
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

bool IsMnemonicChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The packed word of a name of 1 to 8 upper-case letters and digits; 0 for
// any other text.
uint64_t PackedName(std::string_view name) {
  if (name.empty() || name.size() > 8) return 0;
  uint64_t packed = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!IsMnemonicChar(name[i])) return 0;
    packed |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  return packed;
}

MnemonicMeaning MeaningOf(const opcode_trans* row) {
  MnemonicMeaning meaning;
  meaning.Row = row;
  meaning.Opcode = row->Opcode;
  meaning.Syntax = row->Syntax;
  switch (row->Syntax) {
    case OperandSyntax::None:
    case OperandSyntax::Integer:
    case OperandSyntax::Register:
    case OperandSyntax::Label:
      meaning.FastPath = true;
      break;
    default:
      break;
  }
  meaning.Letter = row->Syntax == OperandSyntax::Register ? 'R' : row->Syntax == OperandSyntax::Label ? 'L' : 0;
  meaning.MayBeNegative = row->Syntax == OperandSyntax::Integer;
  return meaning;
}

}  // namespace

MnemonicTable::MnemonicTable() {
  static_assert(OpcodeTable.size() + kAliases.size() + 1 < kSlots / 4);
  std::vector<Slot> entries;
  // The first entry of a name counts, so an alias never shadows an instruction.
  auto add = [&](std::string_view name, const MnemonicMeaning& meaning) {
    const uint64_t packed = PackedName(name);
    for (const Slot& entry : entries)
      if (entry.Packed == packed) return;
    entries.push_back({packed, meaning});
  };
  for (const opcode_trans& row : OpcodeTable) add(row.Mnemonic, MeaningOf(&row));
  for (const Alias& alias : kAliases) add(alias.Name, MeaningOf(FindOpcode(static_cast<uint8_t>(alias.Target))));
  MnemonicMeaning none;
  none.NoInstruction = true;
  add(kNoInstruction, none);

  // Odd multipliers from a fixed sequence until one spreads the names over
  // distinct slots; should none, the last one serves with probing.
  uint64_t state = multiplier_;
  for (int attempt = 0; attempt < 100000 && !collisionFree_; ++attempt) {
    std::array<bool, kSlots> taken{};
    collisionFree_ = true;
    for (const Slot& entry : entries) {
      bool& slot = taken[SlotOf(entry.Packed)];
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
  for (const Slot& entry : entries) {
    size_t i = SlotOf(entry.Packed);
    while (slots_[i].Packed != 0) i = (i + 1) % kSlots;
    slots_[i] = entry;
  }
}

const MnemonicMeaning* MnemonicTable::Probe(uint64_t packed) const {
  for (size_t i = SlotOf(packed);; i = (i + 1) % kSlots) {
    const Slot& slot = slots_[i];
    if (slot.Packed == packed) return &slot.Meaning;
    if (slot.Packed == 0) return nullptr;
  }
}

MnemonicMeaning MnemonicTable::Find(std::string_view mnemonic) const {
  const uint64_t packed = PackedName(mnemonic);
  if (packed == 0) return {};
  const MnemonicMeaning* meaning = Find(packed);
  return meaning == nullptr ? MnemonicMeaning{} : *meaning;
}

const MnemonicTable& Mnemonics() {
  static const MnemonicTable table;
  return table;
}

MnemonicMeaning LookUpMnemonic(std::string_view mnemonic) { return Mnemonics().Find(mnemonic); }

}  // namespace quarn
