#pragma once

#include <cstdint>
#include <vector>

namespace quarn {

// The dispatch form of a code block: one byte per code byte. Where an
// instruction starts one of the sequences below, which the compiler emits in
// loops, conditions and calls, the byte names the whole sequence and the
// interpreter runs it in one step; every other instruction keeps its opcode,
// and bytes that are not instructions become NOP. Jumps may land on any
// offset, so each offset is decoded on its own. A sequence is fused only when
// all of its bytes lie within the code and its jump or call target lies inside
// the code or at its end.
//
// In the names D is PUSHDISP d, I is PUSHI k, P is POPDISP d, and the last
// word is the final instruction (JZ, JNZ or CALL). Compares come in the order
// LT GT LTE GTE EQ, each with JZ before JNZ; the interpreter relies on it.
#define QUARN_FUSED(X)                                                                  \
  X(AddDDP) X(SubDDP) X(MulDDP)           /* D D op P */                               \
  X(AddDIP) X(SubDIP) X(MulDIP)           /* D I op P */                               \
  X(AddDICall) X(SubDICall) X(MulDICall)  /* D I op CALL */                            \
  X(AddP) X(SubP) X(MulP)                 /* op P */                                   \
  X(LtDDJz) X(LtDDJnz) X(GtDDJz) X(GtDDJnz) X(LteDDJz) X(LteDDJnz) X(GteDDJz)           \
  X(GteDDJnz) X(EqDDJz) X(EqDDJnz)        /* D D cmp J */                              \
  X(LtDIJz) X(LtDIJnz) X(GtDIJz) X(GtDIJnz) X(LteDIJz) X(LteDIJnz) X(GteDIJz)           \
  X(GteDIJnz) X(EqDIJz) X(EqDIJnz)        /* D I cmp J */                              \
  X(MoveDP)                               /* D P */                                    \
  X(Enter)                                /* PUSHBP MSPBP ADDSP n */                   \
  X(Leave)                                /* MBPSP POPBP RET */

enum class Fused : uint8_t {
  None = 0,
#define QUARN_FUSED_ENUM(name) name,
  QUARN_FUSED(QUARN_FUSED_ENUM)
#undef QUARN_FUSED_ENUM
  End,
};
static_assert(static_cast<uint8_t>(Fused::End) <= 0x70, "fused ids must stay below the first opcode");

// The dispatch form of [code], the same size.
std::vector<uint8_t> BuildDispatchCode(const std::vector<uint8_t>& code);

}  // namespace quarn
