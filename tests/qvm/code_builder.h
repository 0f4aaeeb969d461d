#pragma once

// Test helper: encodes instructions from the opcode table into code bytes and
// wraps them in code-file images.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/opcodes.h"

namespace quarn::testing {

class CodeBuilder {
 public:
  // An instruction without operand.
  CodeBuilder& Op(Opcode op) { return Start(op, OperandKind::None); }
  // An instruction with an int32 operand.
  CodeBuilder& Op(Opcode op, int32_t operand) {
    Start(op, OperandKind::Int32);
    return Int32(operand);
  }
  // PUSHF with its float32 operand.
  CodeBuilder& PushF(float value) {
    Start(Opcode::PUSHF, OperandKind::Float32);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Int32(static_cast<int32_t>(bits));
  }
  // An instruction with a zstring operand.
  CodeBuilder& Op(Opcode op, std::string_view text) {
    Start(op, OperandKind::ZString);
    Bytes.insert(Bytes.end(), text.begin(), text.end());
    Bytes.push_back(0);
    return *this;
  }
  // Raw bytes, for code the assembler would never write.
  CodeBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  CodeBuilder& Int32(int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Bytes.push_back(static_cast<uint8_t>(uint32_t(value) >> shift));
    return *this;
  }
  int32_t Here() const { return static_cast<int32_t>(Bytes.size()); }

  std::vector<uint8_t> Bytes;

 private:
  CodeBuilder& Start(Opcode op, OperandKind kind) {
    const opcode_trans* row = FindOpcode(static_cast<uint8_t>(op));
    if (row == nullptr || row->Operand != kind) throw std::logic_error("operand does not fit the instruction");
    Bytes.push_back(static_cast<uint8_t>(op));
    return *this;
  }
};

struct SymbolRecord {
  std::string Name;
  int32_t Address;
};

// A code-file image: header, code, symbol records.
inline std::vector<uint8_t> CodeFile(const std::vector<uint8_t>& code, int32_t dataSize,
                                     const std::vector<SymbolRecord>& symbols) {
  CodeBuilder file;
  file.Int32(static_cast<int32_t>(code.size())).Int32(dataSize);
  file.Bytes.insert(file.Bytes.end(), code.begin(), code.end());
  for (const SymbolRecord& symbol : symbols) {
    file.Bytes.push_back(static_cast<uint8_t>(symbol.Name.size()));
    file.Bytes.insert(file.Bytes.end(), symbol.Name.begin(), symbol.Name.end());
    file.Int32(symbol.Address);
  }
  return file.Bytes;
}

// The image of [code] with one symbol "main" at offset 0.
inline std::vector<uint8_t> MainFile(const CodeBuilder& code, int32_t dataSize = 0) {
  return CodeFile(code.Bytes, dataSize, {{"main", 0}});
}

}  // namespace quarn::testing
