#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "qasm/code_file.h"

namespace quarn {

// The bytes of one instruction in the code: its opcode byte, then the
// operand its OperandKind names. Each form writes at [at] and returns the
// end of the instruction; every path of the assembler encodes through them.

// Bytes the Int32 form may write past its instruction: it stores eight at
// once, the three after the operand being room the next instruction takes.
inline constexpr size_t kEncodeSlack = 3;

// OperandKind::None.
inline uint8_t* EncodeInstruction(uint8_t* at, uint8_t opcode) {
  *at = opcode;
  return at + 1;
}

// OperandKind::Int32 and Float32 (the float's bits), little-endian.
inline uint8_t* EncodeInstruction(uint8_t* at, uint8_t opcode, int32_t operand) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t encoded = opcode | uint64_t{static_cast<uint32_t>(operand)} << 8;
    std::memcpy(at, &encoded, 8);
  } else {
    at[0] = opcode;
    WriteInt32LE(at + 1, operand);
  }
  return at + 5;
}

// OperandKind::ZString: the bytes of [text] (no 0 byte among them), then a 0.
inline uint8_t* EncodeInstruction(uint8_t* at, uint8_t opcode, std::string_view text) {
  at[0] = opcode;
  if (!text.empty()) std::memcpy(at + 1, text.data(), text.size());
  at[text.size() + 1] = 0;
  return at + text.size() + 2;
}

}  // namespace quarn
