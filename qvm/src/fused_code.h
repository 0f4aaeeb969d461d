#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarn/opcodes.h"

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
// A loop step: D I op P into the cell that the compare-and-branch right after
// it reads first (i = i + 1; i < n), one id per compare form in their order.
// A loop body is D D|I op P right before a loop step whose branch goes back
// to it (for (...; i < n; i = i + 1) s = s + i); the step keeps its own id.
#define QUARN_FUSED_STEP(X, op)                                                         \
  X(Step##op##LtDDJz) X(Step##op##LtDDJnz) X(Step##op##GtDDJz) X(Step##op##GtDDJnz)    \
  X(Step##op##LteDDJz) X(Step##op##LteDDJnz) X(Step##op##GteDDJz) X(Step##op##GteDDJnz) \
  X(Step##op##EqDDJz) X(Step##op##EqDDJnz)                                              \
  X(Step##op##LtDIJz) X(Step##op##LtDIJnz) X(Step##op##GtDIJz) X(Step##op##GtDIJnz)    \
  X(Step##op##LteDIJz) X(Step##op##LteDIJnz) X(Step##op##GteDIJz) X(Step##op##GteDIJnz) \
  X(Step##op##EqDIJz) X(Step##op##EqDIJnz)

// One id per operation ADD SUB MUL AND OR, in that order, for a form.
#define QUARN_FUSED_OPERATIONS(X, form) X(Add##form) X(Sub##form) X(Mul##form) X(And##form) X(Or##form)

#define QUARN_FUSED(X)                                                                  \
  X(AddDDP) X(SubDDP) X(MulDDP)           /* D D op P */                               \
  X(AddDIP) X(SubDIP) X(MulDIP)           /* D I op P */                               \
  X(AddDICall) X(SubDICall) X(MulDICall)  /* D I op CALL */                            \
  X(AddP) X(SubP) X(MulP)                 /* op P */                                   \
  X(LtDDJz) X(LtDDJnz) X(GtDDJz) X(GtDDJnz) X(LteDDJz) X(LteDDJnz) X(GteDDJz)           \
  X(GteDDJnz) X(EqDDJz) X(EqDDJnz)        /* D D cmp J */                              \
  X(LtDIJz) X(LtDIJnz) X(GtDIJz) X(GtDIJnz) X(LteDIJz) X(LteDIJnz) X(GteDIJz)           \
  X(GteDIJnz) X(EqDIJz) X(EqDIJnz)        /* D I cmp J */                              \
  QUARN_FUSED_STEP(X, Add) QUARN_FUSED_STEP(X, Sub) /* D I op P, then D D|I cmp J */     \
  X(LoopAddDDP) X(LoopSubDDP) X(LoopMulDDP) /* D D op P, then a step back to it */     \
  X(LoopAddDIP) X(LoopSubDIP) X(LoopMulDIP) /* D I op P, then a step back to it */     \
  X(MoveDP)                               /* D P */                                    \
  X(AndDDP) X(OrDDP) X(AndDIP) X(OrDIP)    /* D D|I and|or P */                         \
  QUARN_FUSED_OPERATIONS(X, DD)           /* D D op, the result left on the stack */   \
  QUARN_FUSED_OPERATIONS(X, DI)           /* D I op, the result left on the stack */   \
  QUARN_FUSED_OPERATIONS(X, IP)           /* I op P: the top op a constant, into a cell */ \
  QUARN_FUSED_OPERATIONS(X, DP)           /* D op P: the top op a cell, into a cell */ \
  X(DivDDP) X(DivDIP) X(DivDI) X(DivIP)   /* DIV in the forms above but D D op */     \
  X(Enter)                                /* PUSHBP MSPBP ADDSP n */                   \
  X(Leave)                                /* MBPSP POPBP RET */                        \
  X(LeaveDrop)                            /* MBPSP POPBP MTSD n SUBSP n RET */

// Further steps follow one rule. An operation, ADD SUB MUL DIV AND OR or a
// compare LT GT LTE GTE EQ, takes its first operand from a frame cell pushed
// right before (Cell) or from the stack (Top), and its second from a frame
// cell, an integer or a real constant pushed right before it (Cell, Integer,
// Real), or from the stack (Top). Its result is left on the stack (Push),
// popped into a frame cell by the POPDISP after it (Cell), or tested by the
// JZ or JNZ after it (Jz, Jnz). Their ids are byte values that no opcode
// takes; where a sequence above also matches, the sequence is used.
enum class Place : uint8_t { Cell, Integer, Real, Top };
enum class Sink : uint8_t { Push, Cell, Jz, Jnz };

#define QUARN_TOP_TESTS(X, op) X(op, Top, Cell, Jz) X(op, Top, Cell, Jnz) X(op, Top, Integer, Jz) X(op, Top, Integer, Jnz)
#define QUARN_CELL_COMPARE(X, op) X(op, Cell, Cell, Push) X(op, Cell, Integer, Push)
#define QUARN_REAL_OPERAND(X, op) X(op, Cell, Real, Push) X(op, Cell, Real, Cell) X(op, Top, Real, Push)

// Every such step as X(operation, first place, second place, sink).
#define QUARN_OPERAND_STEPS(X)                                                          \
  /* the top compared with a cell or a constant, then a jump */                         \
  QUARN_TOP_TESTS(X, LT) QUARN_TOP_TESTS(X, GT) QUARN_TOP_TESTS(X, LTE)                 \
  QUARN_TOP_TESTS(X, GTE) QUARN_TOP_TESTS(X, EQ)                                        \
  /* a compare of two pushed operands left on the stack: conditions joined by */        \
  /* AND or OR, and Boolean values */                                                   \
  QUARN_CELL_COMPARE(X, LT) QUARN_CELL_COMPARE(X, GT) QUARN_CELL_COMPARE(X, LTE)        \
  QUARN_CELL_COMPARE(X, GTE) QUARN_CELL_COMPARE(X, EQ)                                  \
  /* the top two joined by AND or OR, then a jump */                                    \
  X(AND, Top, Top, Jz) X(AND, Top, Top, Jnz) X(OR, Top, Top, Jz) X(OR, Top, Top, Jnz)   \
  /* the top with a cell, left on the stack */                                          \
  X(ADD, Top, Cell, Push) X(SUB, Top, Cell, Push) X(MUL, Top, Cell, Push)               \
  X(DIV, Top, Cell, Push) X(AND, Top, Cell, Push) X(OR, Top, Cell, Push)                \
  /* a cell or the top with a real constant */                                          \
  QUARN_REAL_OPERAND(X, ADD) QUARN_REAL_OPERAND(X, SUB) QUARN_REAL_OPERAND(X, MUL)      \
  QUARN_REAL_OPERAND(X, DIV)

#define QUARN_STEP_NAME(op, a, b, sink) op##_##a##_##b##_##sink
#define QUARN_OPERAND_LABEL(op, a, b, sink) step_##op##_##a##_##b##_##sink

// The operand steps in the order of the list.
enum class OperandStep : uint8_t {
#define QUARN_OPERAND_STEP_ENUM(op, a, b, sink) QUARN_STEP_NAME(op, a, b, sink),
  QUARN_OPERAND_STEPS(QUARN_OPERAND_STEP_ENUM)
#undef QUARN_OPERAND_STEP_ENUM
  Count
};

// The dispatch byte of an operand step: the [step]th byte value at or above
// NOP that no opcode takes. kNoStep is no step.
inline constexpr uint8_t kNoStep = 0;
inline constexpr std::array<uint8_t, static_cast<size_t>(OperandStep::Count)> kOperandStepBytes = [] {
  std::array<uint8_t, static_cast<size_t>(OperandStep::Count)> bytes{};
  size_t next = 0;
  for (int byte = static_cast<uint8_t>(Opcode::NOP); byte < 256 && next < bytes.size(); ++byte)
    if (FindOpcode(static_cast<uint8_t>(byte)) == nullptr) bytes[next++] = static_cast<uint8_t>(byte);
  return bytes;
}();
static_assert(kOperandStepBytes.back() != kNoStep, "every operand step needs a byte value that no opcode takes");
constexpr uint8_t OperandStepByte(OperandStep step) { return kOperandStepBytes[static_cast<size_t>(step)]; }

enum class Fused : uint8_t {
  None = 0,
#define QUARN_FUSED_ENUM(name) name,
  QUARN_FUSED(QUARN_FUSED_ENUM)
#undef QUARN_FUSED_ENUM
  End,
};
// End is a dispatch byte too, so it must stay below the first opcode (NOP).
static_assert(static_cast<uint8_t>(Fused::End) < 0x70, "fused ids must stay below the first opcode");

// The dispatch form of [code]: one byte per code byte, then Fused::End, which
// marks the end of the code.
std::vector<uint8_t> BuildDispatchCode(const std::vector<uint8_t>& code);

}  // namespace quarn
