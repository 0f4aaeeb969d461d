#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarn {

// Operand that follows an opcode byte in the code.
enum class OperandKind : uint8_t {
  None,     // instruction is 1 byte
  Int32,    // 4 bytes, little-endian two's complement
  Float32,  // 4 bytes, little-endian IEEE-754 single
  ZString,  // the bytes, then one 0 byte
};

// How the operand of an instruction is written in assembly text.
enum class OperandSyntax : uint8_t {
  None,
  Integer,   // a decimal int32
  Register,  // "R" n
  Label,     // "L" n, a code offset
  Float,     // float text
  String,    // the rest of the line, possibly empty
  Name,      // the rest of the line, not empty
};

// The one list of instructions. Each row: mnemonic, opcode byte, operand kind
// in the code, operand syntax in assembly text, and the stack picture (top of
// stack on the right). The assembler, the listing and the interpreter's
// dispatch table are all built from it.
#define QUARN_OPCODES(X)                                                                  \
  /* machine control and host interaction */                                              \
  X(NOP, 0x70, None, None)          /* -> */                                              \
  X(HALT, 0x71, None, None)         /* -> ; IP := code size */                            \
  X(TRAP, 0x72, None, None)         /* v -> ; trap hook gets text(v) */                   \
  X(GETC, 0x73, None, None)         /* -> s ; the VM's input text */                      \
  X(SLEEP, 0x74, None, None)        /* n -> ; returns to the host n times first */        \
  X(WAIT, 0x75, None, None)         /* name -> ; retried while the wait hook says no */   \
  X(SIGNAL, 0x76, None, None)       /* name -> ; signal hook gets text(name) */           \
  /* arithmetic */                                                                        \
  X(ADD, 0x80, None, None)          /* a b -> a+b ; two Strings concatenate */            \
  X(SUB, 0x81, None, None)          /* a b -> a-b */                                      \
  X(MUL, 0x82, None, None)          /* a b -> a*b */                                      \
  X(DIV, 0x83, None, None)          /* a b -> a/b ; always real */                        \
  /* logic and comparison */                                                              \
  X(AND, 0x90, None, None)          /* a b -> a and b */                                  \
  X(OR, 0x91, None, None)           /* a b -> a or b */                                   \
  X(LT, 0x92, None, None)           /* a b -> a<b */                                      \
  X(GT, 0x93, None, None)           /* a b -> a>b */                                      \
  X(LTE, 0x94, None, None)          /* a b -> a<=b */                                     \
  X(GTE, 0x95, None, None)          /* a b -> a>=b */                                     \
  X(EQ, 0x96, None, None)           /* a b -> a=b */                                      \
  /* jumps, calls and returns */                                                          \
  X(JMP, 0xA0, Int32, Label)        /* -> ; IP := target */                               \
  X(JNZ, 0xA1, Int32, Label)        /* c -> ; jump when Int(c) != 0 */                    \
  X(JZ, 0xA2, Int32, Label)         /* c -> ; jump when Int(c) == 0 */                    \
  X(CALL, 0xA3, Int32, Label)       /* -> ret ; ret = own offset + 5 */                   \
  X(CALLE, 0xA4, ZString, Name)     /* args -> result ; external method by name */        \
  X(RET, 0xA5, None, None)          /* ret -> ; IP := Int(ret) */                         \
  /* pushes, pops and host property access */                                             \
  X(PUSHI, 0xB0, Int32, Integer)    /* -> Integer */                                      \
  X(PUSHF, 0xB1, Float32, Float)    /* -> Double (the single operand widened) */          \
  X(PUSHS, 0xB2, ZString, String)   /* -> String */                                       \
  X(PUSHDISP, 0xB3, Int32, Integer) /* -> Stack[BP+d] */                                  \
  X(POPDISP, 0xB4, Int32, Integer)  /* v -> ; Stack[BP+d] := v */                         \
  X(PUSHR, 0xB5, Int32, Register)   /* -> Registers[r] */                                 \
  X(POPR, 0xB6, Int32, Register)    /* v -> ; Registers[r] := v */                        \
  X(GET, 0xB7, None, None)          /* obj key -> result ; get hook */                    \
  /* conversions */                                                                       \
  X(ITOF, 0xD0, None, None)         /* v -> Single */                                     \
  X(FTOI, 0xD1, None, None)         /* v -> Integer */                                    \
  X(ITOS, 0xD2, None, None)         /* v -> decimal text of Int(v) */                     \
  X(BTOS, 0xD3, None, None)         /* v -> decimal text of Int(v) */                     \
  X(FTOS, 0xD4, None, None)         /* v -> text(v) */                                    \
  /* frame and stack-pointer manipulation */                                              \
  X(PUSHBP, 0xE0, None, None)       /* -> Integer(BP) */                                  \
  X(POPBP, 0xE1, None, None)        /* v -> ; BP := Int(v) */                             \
  X(MBPSP, 0xE2, None, None)        /* SP := BP */                                        \
  X(MSPBP, 0xE3, None, None)        /* BP := SP */                                        \
  X(ADDSP, 0xE4, Int32, Integer)    /* SP := SP + n */                                    \
  X(SUBSP, 0xE5, Int32, Integer)    /* SP := SP - n */                                    \
  X(MTSD, 0xE6, Int32, Integer)     /* Stack[SP-n] := Stack[SP] */

enum class Opcode : uint8_t {
#define QUARN_OPCODE_ENUM(name, code, operand, syntax) name = code,
  QUARN_OPCODES(QUARN_OPCODE_ENUM)
#undef QUARN_OPCODE_ENUM
};

// One row of the instruction table.
struct opcode_trans {
  std::string_view Mnemonic;
  uint8_t Opcode;
  OperandKind Operand;
  OperandSyntax Syntax;
};

// The 44 rows in ascending opcode order.
inline constexpr std::array OpcodeTable = {
#define QUARN_OPCODE_ROW(name, code, operand, syntax) \
  opcode_trans{#name, code, OperandKind::operand, OperandSyntax::syntax},
    QUARN_OPCODES(QUARN_OPCODE_ROW)
#undef QUARN_OPCODE_ROW
};
static_assert(OpcodeTable.size() == 44, "the instruction set has 44 instructions");

// The bytes an operand takes in the code, for the way it is written.
constexpr OperandKind KindOfSyntax(OperandSyntax syntax) {
  switch (syntax) {
    case OperandSyntax::None: return OperandKind::None;
    case OperandSyntax::Integer:
    case OperandSyntax::Register:
    case OperandSyntax::Label: return OperandKind::Int32;
    case OperandSyntax::Float: return OperandKind::Float32;
    case OperandSyntax::String:
    case OperandSyntax::Name: return OperandKind::ZString;
  }
  return OperandKind::None;
}
static_assert([] {
  for (const opcode_trans& row : OpcodeTable)
    if (KindOfSyntax(row.Syntax) != row.Operand) return false;
  return true;
}(), "each row's operand syntax is written as its operand kind is encoded");

namespace detail {
// opcode byte -> row index + 1, 0 for bytes that are not instructions.
inline constexpr std::array<uint8_t, 256> kRowByOpcode = [] {
  std::array<uint8_t, 256> rows{};
  for (size_t i = 0; i < OpcodeTable.size(); ++i) rows[OpcodeTable[i].Opcode] = static_cast<uint8_t>(i + 1);
  return rows;
}();
}  // namespace detail

// The row of an opcode byte, or nullptr when the byte is not an instruction
// (such bytes execute as NOP).
constexpr const opcode_trans* FindOpcode(uint8_t code) {
  uint8_t row = detail::kRowByOpcode[code];
  return row == 0 ? nullptr : &OpcodeTable[row - 1];
}

// Length in bytes of an instruction whose operand kind is not ZString.
constexpr int FixedLength(OperandKind kind) { return kind == OperandKind::None ? 1 : 5; }

}  // namespace quarn
