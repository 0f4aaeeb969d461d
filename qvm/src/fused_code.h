#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarn/opcodes.h"

namespace quarn {

// The dispatch form of a code block: one id per code byte. Where an
// instruction starts one of the steps below, the id names the step and the
// interpreter runs its instructions in one go; every other instruction keeps
// its opcode, and bytes that are not instructions become NOP. Jumps may land
// on any offset, so each offset is decoded on its own. A step is formed only
// when all of its bytes lie within the code and its jump or call target lies
// inside the code or at its end.
//
// Operand steps follow one rule. An operation, ADD SUB MUL DIV AND OR or a
// compare LT GT LTE GTE EQ, takes its first operand from a frame cell pushed
// right before (Cell) or from the stack (Top), and its second from a frame
// cell, an integer or a real constant pushed right before it (Cell, Integer,
// Real), or from the stack (Top). Its result is left on the stack (Push),
// popped into a frame cell by the POPDISP after it (Cell), tested by the JZ
// or JNZ after it (Jz, Jnz), or passed to the procedure the CALL after it
// calls (Call).
enum class Place : uint8_t { Cell, Integer, Real, Top };
enum class Sink : uint8_t { Push, Cell, Jz, Jnz, Call };

// Numbers from cells, integer constants and the top, left or stored.
#define QUARN_NUMBER_STEPS(X, op)                                                       \
  X(op, Cell, Cell, Push) X(op, Cell, Integer, Push) X(op, Top, Cell, Push) X(op, Top, Integer, Push) \
  X(op, Cell, Cell, Cell) X(op, Cell, Integer, Cell) X(op, Top, Cell, Cell)             \
  X(op, Top, Integer, Cell) X(op, Top, Top, Cell)
// Real constants, for the arithmetic.
#define QUARN_REAL_STEPS(X, op) \
  X(op, Cell, Real, Push) X(op, Cell, Real, Cell) X(op, Top, Real, Push) X(op, Top, Real, Cell)
// Compares: left (conditions joined by AND or OR, Boolean values) or tested.
#define QUARN_COMPARE_STEPS(X, op)                                                      \
  X(op, Cell, Cell, Push) X(op, Cell, Integer, Push) X(op, Top, Top, Jz) X(op, Top, Top, Jnz) \
  X(op, Cell, Cell, Jz) X(op, Cell, Cell, Jnz) X(op, Cell, Integer, Jz) X(op, Cell, Integer, Jnz) \
  X(op, Top, Cell, Jz) X(op, Top, Cell, Jnz) X(op, Top, Integer, Jz) X(op, Top, Integer, Jnz)

// Every operand step as X(operation, first place, second place, sink).
#define QUARN_OPERAND_STEPS(X)                                                          \
  QUARN_NUMBER_STEPS(X, ADD) QUARN_REAL_STEPS(X, ADD) X(ADD, Cell, Integer, Call)       \
  QUARN_NUMBER_STEPS(X, SUB) QUARN_REAL_STEPS(X, SUB) X(SUB, Cell, Integer, Call)       \
  QUARN_NUMBER_STEPS(X, MUL) QUARN_REAL_STEPS(X, MUL) X(MUL, Cell, Integer, Call)       \
  QUARN_NUMBER_STEPS(X, DIV) QUARN_REAL_STEPS(X, DIV)                                   \
  QUARN_NUMBER_STEPS(X, AND) X(AND, Top, Top, Jz) X(AND, Top, Top, Jnz)                 \
  QUARN_NUMBER_STEPS(X, OR) X(OR, Top, Top, Jz) X(OR, Top, Top, Jnz)                    \
  QUARN_COMPARE_STEPS(X, LT) QUARN_COMPARE_STEPS(X, GT) QUARN_COMPARE_STEPS(X, LTE)     \
  QUARN_COMPARE_STEPS(X, GTE) QUARN_COMPARE_STEPS(X, EQ)

// Casts by one rule too: ITOF or FTOI takes its operand from a frame cell
// pushed right before it (Cell) or from the stack (Top), and its result is
// left on the stack (Push) or popped into a frame cell (Cell): a number
// variable assigned to one of the other kind, or an expression's value
// stored as one. Every cast step as X(cast, place, sink).
#define QUARN_CAST_STEPS(X) \
  X(ITOF, Cell, Cell) X(ITOF, Cell, Push) X(ITOF, Top, Cell) X(FTOI, Cell, Cell) X(FTOI, Cell, Push) X(FTOI, Top, Cell)

#define QUARN_STEP_NAME(op, a, b, sink) op##_##a##_##b##_##sink
#define QUARN_CAST_NAME(op, a, sink) op##_##a##_##sink
#define QUARN_CAST_LABEL(op, a, sink) cast_##op##_##a##_##sink
#define QUARN_OPERAND_LABEL(op, a, b, sink) step_##op##_##a##_##b##_##sink

// Counted loops. A loop step is D I op P (ADD or SUB; D is PUSHDISP, I
// PUSHI, P POPDISP) into the cell that the compare-and-branch D D|I cmp J
// right after it reads first (i = i + 1; i < n), one id per compare form:
// LT GT LTE GTE EQ, each with JZ before JNZ, the D D forms first; the
// interpreter relies on that order. A loop body is D D|I op P (ADD SUB MUL)
// right before a loop step whose branch goes back to it (for (...; i < n;
// i = i + 1) s = s + i); the step keeps its own id.
#define QUARN_FUSED_STEP(X, op)                                                         \
  X(Step##op##LtDDJz) X(Step##op##LtDDJnz) X(Step##op##GtDDJz) X(Step##op##GtDDJnz)    \
  X(Step##op##LteDDJz) X(Step##op##LteDDJnz) X(Step##op##GteDDJz) X(Step##op##GteDDJnz) \
  X(Step##op##EqDDJz) X(Step##op##EqDDJnz)                                              \
  X(Step##op##LtDIJz) X(Step##op##LtDIJnz) X(Step##op##GtDIJz) X(Step##op##GtDIJnz)    \
  X(Step##op##LteDIJz) X(Step##op##LteDIJnz) X(Step##op##GteDIJz) X(Step##op##GteDIJnz) \
  X(Step##op##EqDIJz) X(Step##op##EqDIJnz)

// The other steps: counted loops, a procedure's entry and its returns, a
// copy from one frame cell into another, a call whose last argument is a
// frame cell, an instruction whose 4-byte
// operand runs past the end of the code, which faults (so no other step
// needs to test that), and a jump or call whose target lies inside the code
// or at its end (so it need not be tested either).
#define QUARN_FUSED(X)                                                                  \
  QUARN_FUSED_STEP(X, Add) QUARN_FUSED_STEP(X, Sub) /* D I op P, then D D|I cmp J */     \
  X(LoopAddDDP) X(LoopSubDDP) X(LoopMulDDP) /* D D op P, then a step back to it */     \
  X(LoopAddDIP) X(LoopSubDIP) X(LoopMulDIP) /* D I op P, then a step back to it */     \
  X(MoveDP)                               /* D P */                                    \
  X(PushCall)                             /* D CALL into the code */                   \
  X(Enter)                                /* PUSHBP MSPBP ADDSP n */                   \
  X(EnterNoLocals)                        /* PUSHBP MSPBP, not before ADDSP */         \
  X(Leave)                                /* MBPSP POPBP RET */                        \
  X(LeaveDrop)                            /* MBPSP POPBP MTSD n SUBSP n RET */        \
  X(Truncated)                            /* an operand past the end of the code */  \
  X(Jump)                                 /* JMP into the code */                     \
  X(Call)                                 /* CALL into the code */

enum class Fused : uint8_t {
  None = 0,
#define QUARN_FUSED_ENUM(name) name,
  QUARN_FUSED(QUARN_FUSED_ENUM)
#undef QUARN_FUSED_ENUM
  End,
};
// The fused ids and End are dispatch ids below the first opcode (NOP); a
// plain instruction's id is its opcode.
static_assert(static_cast<uint8_t>(Fused::End) < 0x70, "fused ids must stay below the first opcode");

// The operand steps in the order of the list, then the cast steps.
enum class OperandStep : uint16_t {
#define QUARN_OPERAND_STEP_ENUM(op, a, b, sink) QUARN_STEP_NAME(op, a, b, sink),
  QUARN_OPERAND_STEPS(QUARN_OPERAND_STEP_ENUM)
#undef QUARN_OPERAND_STEP_ENUM
#define QUARN_CAST_STEP_ENUM(op, a, sink) QUARN_CAST_NAME(op, a, sink),
  QUARN_CAST_STEPS(QUARN_CAST_STEP_ENUM)
#undef QUARN_CAST_STEP_ENUM
  Count
};

// The dispatch id of an operand step: past every byte value, so that no
// opcode and no other step takes it. kNoStep is no step.
using DispatchId = uint16_t;
inline constexpr DispatchId kNoStep = 0;
constexpr DispatchId OperandStepId(OperandStep step) { return static_cast<DispatchId>(256 + static_cast<size_t>(step)); }
// The number of dispatch ids: the byte values, then the operand steps.
inline constexpr size_t kDispatchIds = 256 + static_cast<size_t>(OperandStep::Count);

// The dispatch form of [code]: one id per code byte, then Fused::End, which
// marks the end of the code.
std::vector<DispatchId> BuildDispatchCode(const std::vector<uint8_t>& code);

}  // namespace quarn
