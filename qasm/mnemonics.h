#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/opcodes.h"

namespace quarn {

// How the operand of an instruction is written in assembly text.
enum class OperandSyntax {
  None,
  Integer,   // decimal int32: PUSHI, PUSHDISP, POPDISP, ADDSP, SUBSP, MTSD
  Register,  // "R" n: PUSHR, POPR
  Label,     // "L" n, a code offset: JMP, JNZ, JZ, CALL
  Float,     // float text: PUSHF
  String,    // the rest of the line, possibly empty: PUSHS
  Name,      // the rest of the line, not empty: CALLE
};

OperandSyntax SyntaxOf(const opcode_trans& row);

// What a mnemonic of the assembly text stands for.
struct MnemonicMeaning {
  const opcode_trans* Row = nullptr;  // the instruction, or nullptr
  bool NoInstruction = false;         // a compiler mnemonic the machine cannot run
  OperandSyntax Syntax = OperandSyntax::None;  // SyntaxOf(*Row) when Row is set
};

// Looks up an upper-case mnemonic: the instruction table first, then the
// compiler's own names for instructions of the table (TOI, TOF, TOS, BAND,
// BOR). MOD has no instruction; anything else is unknown (Row nullptr).
MnemonicMeaning LookUpMnemonic(std::string_view mnemonic);

// The same for a mnemonic of 1 to 8 characters given packed into one word,
// character i in bits 8i to 8i+7.
MnemonicMeaning LookUpPackedMnemonic(uint64_t packed, size_t length);

// The mnemonics that the assembler's fast path encodes by itself: those of 1
// to 8 upper-case letters and digits whose operand is none, an integer, a
// register or a label. A name is given packed as above; as it holds no 0
// byte, the word alone tells its length.
class PlainMnemonicTable {
 public:
  struct Entry {
    uint64_t Packed = 0;  // 0: a free slot
    uint8_t Opcode = 0;
    OperandSyntax Syntax = OperandSyntax::None;
    char Letter = 0;             // "R" or "L" before the number, or 0
    bool MayBeNegative = false;  // a "-" may come before the number
  };

  PlainMnemonicTable();

  // The entry of [packed], or nullptr.
  const Entry* Find(uint64_t packed) const {
    const Entry& entry = slots_[Slot(packed)];
    if (entry.Packed == packed) return &entry;
    return collisionFree_ ? nullptr : Probe(packed);
  }

 private:
  // Five times the names there are: a multiplier that gives every name a
  // slot of its own is soon found, and then a lookup looks at one slot.
  static constexpr size_t kSlots = 256;
  size_t Slot(uint64_t packed) const { return static_cast<size_t>((packed * multiplier_) >> 56); }
  const Entry* Probe(uint64_t packed) const;

  Entry slots_[kSlots];
  uint64_t multiplier_ = 0x9e3779b97f4a7c15ull;
  bool collisionFree_ = false;
};

const PlainMnemonicTable& PlainMnemonics();

}  // namespace quarn
