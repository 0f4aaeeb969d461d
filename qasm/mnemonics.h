#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/opcodes.h"

namespace quarn {

// What a mnemonic of the assembly text stands for.
struct MnemonicMeaning {
  const opcode_trans* Row = nullptr;  // the instruction, or nullptr
  bool NoInstruction = false;         // a compiler mnemonic the machine cannot run
  OperandSyntax Syntax = OperandSyntax::None;  // Row->Syntax when Row is set
  // For the assembler's fast line path: the operand is none, an integer, a
  // register or a label, written with [Letter] ("R", "L" or none) before the
  // number, and [MayBeNegative] when a "-" may come first.
  bool FastPath = false;
  char Letter = 0;
  bool MayBeNegative = false;
  uint8_t Opcode = 0;  // Row->Opcode, at hand for the fast path
};

// The mnemonics of the assembly text: the instruction table, the compiler's
// own names for instructions of the table (TOI, TOF, TOS, BAND, BOR), and
// MOD, which has no instruction. Every name is 1 to 8 upper-case letters and
// digits, so it is looked up packed into one word, character i in bits 8i
// to 8i+7; as it holds no 0 byte, the word alone tells its length.
class MnemonicTable {
 public:
  MnemonicTable();

  // The meaning of [packed], or nullptr.
  const MnemonicMeaning* Find(uint64_t packed) const {
    const Slot& slot = slots_[SlotOf(packed)];
    if (slot.Packed == packed) return &slot.Meaning;
    return collisionFree_ ? nullptr : Probe(packed);
  }

  // The same for a mnemonic given as text: an unknown one has Row nullptr.
  MnemonicMeaning Find(std::string_view mnemonic) const;

 private:
  struct Slot {
    uint64_t Packed = 0;  // 0: a free slot
    MnemonicMeaning Meaning;
  };

  // Five times the names there are: a multiplier that gives every name a
  // slot of its own is soon found, and then a lookup looks at one slot.
  static constexpr size_t kSlots = 256;
  size_t SlotOf(uint64_t packed) const { return static_cast<size_t>((packed * multiplier_) >> 56); }
  const MnemonicMeaning* Probe(uint64_t packed) const;

  Slot slots_[kSlots];
  uint64_t multiplier_ = 0x9e3779b97f4a7c15ull;
  bool collisionFree_ = false;
};

const MnemonicTable& Mnemonics();

// Mnemonics().Find([mnemonic]).
MnemonicMeaning LookUpMnemonic(std::string_view mnemonic);

}  // namespace quarn
