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

struct Entry {
  std::string_view Name;
  MnemonicMeaning Meaning;
};

// Entries bucketed by first letter, so a lookup compares a handful of names.
class MnemonicIndex {
 public:
  MnemonicIndex() {
    for (const opcode_trans& row : OpcodeTable) Add(row.Mnemonic, {&row, false});
    for (const Alias& alias : kAliases) Add(alias.Name, {FindOpcode(static_cast<uint8_t>(alias.Target)), false});
    Add(kNoInstruction, {nullptr, true});
  }

  MnemonicMeaning Find(std::string_view name) const {
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return {};
    for (const Entry& entry : buckets_[name[0] - 'A'])
      if (entry.Name == name) return entry.Meaning;
    return {};
  }

 private:
  void Add(std::string_view name, MnemonicMeaning meaning) { buckets_[name[0] - 'A'].push_back({name, meaning}); }

  std::array<std::vector<Entry>, 26> buckets_;
};

}  // namespace

MnemonicMeaning LookUpMnemonic(std::string_view mnemonic) {
  static const MnemonicIndex index;
  return index.Find(mnemonic);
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
