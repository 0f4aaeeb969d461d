#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quarn/opcodes.h"
#include "quarn/variant.h"

namespace quarn {

// What an instruction is to the translator, by its row of the opcode list.
enum class InstructionRole : uint8_t {
  Other,    // runs as a plain instruction
  Source,   // pushes one operand: a frame cell, a register or a constant
  Sink,     // pops the top into a frame cell or a register
  Binary,   // a b -> a op b through the value operations
  Compare,  // a b -> Boolean, a Binary whose result a branch may test
  Branch,   // JZ, JNZ
};

// Where an operand of a step comes from, or where its result goes.
enum class Place : uint8_t {
  Top,    // the stack: a source is taken from it, a result left on it
  Cell,   // frame cell BP + d
  Reg,    // register r, checked against the data size at load
  Const,  // an Integer or a Double given in the code
  Jz,     // the result is tested: jump when false
  Jnz,    // jump when true
  Any,    // in a Shape: the step names the place itself
};

struct InstructionForm {
  InstructionRole Role = InstructionRole::Other;
  Place Where = Place::Top;  // of a Source or a Sink
};

// The form of every byte value; bytes that are no instruction are Other.
inline constexpr std::array<InstructionForm, 256> kInstructionForms = [] {
  std::array<InstructionForm, 256> forms{};
  for (const opcode_trans& row : OpcodeTable) {
    InstructionForm& form = forms[row.Opcode];
    switch (static_cast<Opcode>(row.Opcode)) {
      case Opcode::PUSHDISP: form = {InstructionRole::Source, Place::Cell}; break;
      case Opcode::PUSHR: form = {InstructionRole::Source, Place::Reg}; break;
      case Opcode::PUSHI:
      case Opcode::PUSHF: form = {InstructionRole::Source, Place::Const}; break;
      case Opcode::POPDISP: form = {InstructionRole::Sink, Place::Cell}; break;
      case Opcode::POPR: form = {InstructionRole::Sink, Place::Reg}; break;
      case Opcode::ADD:
      case Opcode::SUB:
      case Opcode::MUL:
      case Opcode::DIV:
      case Opcode::AND:
      case Opcode::OR: form.Role = InstructionRole::Binary; break;
      case Opcode::LT:
      case Opcode::GT:
      case Opcode::LTE:
      case Opcode::GTE:
      case Opcode::EQ: form.Role = InstructionRole::Compare; break;
      case Opcode::JZ: form = {InstructionRole::Branch, Place::Jz}; break;
      case Opcode::JNZ: form = {InstructionRole::Branch, Place::Jnz}; break;
      default: break;
    }
  }
  return forms;
}();

// The Binary and Compare rows, for the executor's step of each.
#define QUARN_COMPARE_STEPS(X) X(LT) X(GT) X(LTE) X(GTE) X(EQ)
#define QUARN_BINARY_STEPS(X) X(ADD) X(SUB) X(MUL) X(DIV) X(AND) X(OR) QUARN_COMPARE_STEPS(X)
static_assert([] {
  int count = 0;
  for (const InstructionForm& form : kInstructionForms)
    count += form.Role == InstructionRole::Binary || form.Role == InstructionRole::Compare;
#define QUARN_COUNT_STEP(name) --count;
  QUARN_BINARY_STEPS(QUARN_COUNT_STEP)
#undef QUARN_COUNT_STEP
  return count == 0;
}(), "every Binary and Compare row has its step");

// The sources of a binary step that its kind names, so that the executor
// knows their places without testing them; Mixed for every other pair.
#define QUARN_STEP_SHAPES(X, name) \
  X(name, CellCell) X(name, CellConst) X(name, TopConst) X(name, TopCell) X(name, TopTop) X(name, Mixed)
enum class Shape : uint8_t {
#define QUARN_SHAPE_ENUM(name, shape) shape,
  QUARN_STEP_SHAPES(QUARN_SHAPE_ENUM, )
#undef QUARN_SHAPE_ENUM
};
constexpr int kShapeCount = 6;
constexpr Place ShapeA(Shape shape) {
  switch (shape) {
    case Shape::CellCell:
    case Shape::CellConst: return Place::Cell;
    case Shape::TopConst:
    case Shape::TopCell:
    case Shape::TopTop: return Place::Top;
    default: return Place::Any;
  }
}
constexpr Place ShapeB(Shape shape) {
  switch (shape) {
    case Shape::CellCell:
    case Shape::TopCell: return Place::Cell;
    case Shape::CellConst:
    case Shape::TopConst: return Place::Const;
    case Shape::TopTop: return Place::Top;
    default: return Place::Any;
  }
}
constexpr Shape ShapeOf(Place a, Place b) {
  for (int shape = 0; shape < kShapeCount - 1; ++shape)
    if (ShapeA(Shape(shape)) == a && ShapeB(Shape(shape)) == b) return Shape(shape);
  return Shape::Mixed;
}

// The kinds of combined step; the dispatch byte of a step's first offset.
// They lie below the first opcode, so one byte names either a plain
// instruction or a step. A binary step's kind is its operation's place in
// QUARN_BINARY_STEPS and its shape (BinaryStepKind).
enum class StepKind : uint8_t {
  Move = 0x60,       // a source into a sink
  Enter = 0x61,      // PUSHBP MSPBP, then ADDSP n if present
  Leave = 0x62,      // MBPSP POPBP RET
  CallEnter = 0x63,  // CALL to an Enter
  End = 0x6F,        // the byte after the code
};
// A compare's step names as well whether a branch tests its result.
constexpr uint8_t BinaryStepKind(uint8_t opcode, Shape shape, bool branch = false) {
  int index = 0, found = -1;
#define QUARN_STEP_INDEX(name) \
  if (opcode == static_cast<uint8_t>(Opcode::name)) found = index; \
  ++index;
  QUARN_BINARY_STEPS(QUARN_STEP_INDEX)
#undef QUARN_STEP_INDEX
  constexpr int kFirstCompare = 6;  // LT
  const int kind = found < kFirstCompare ? found * kShapeCount
                                         : kFirstCompare * kShapeCount + (found - kFirstCompare) * 2 * kShapeCount +
                                               (branch ? kShapeCount : 0);
  return static_cast<uint8_t>(kind + static_cast<int>(shape));
}
static_assert(kInstructionForms[static_cast<uint8_t>(Opcode::LT)].Role == InstructionRole::Compare &&
              kInstructionForms[static_cast<uint8_t>(Opcode::OR)].Role == InstructionRole::Binary);
static_assert(BinaryStepKind(static_cast<uint8_t>(Opcode::EQ), Shape::Mixed, true) < static_cast<uint8_t>(StepKind::Move));

// One combined step: Count plain instructions from IP to End run at once
// when their operands allow it; otherwise the first of them runs plain.
struct Step {
  uint8_t Count = 0;
  Place A = Place::Top;  // the sources of a binary step; a Move's source is A
  Place B = Place::Top;
  Place To = Place::Top;  // a sink, a branch, or Top for a result left on the stack
  uint8_t Popped = 0;     // sources taken from the stack; the others are pushed
  int32_t AOperand = 0;   // frame offset or register of A
  int32_t BOperand = 0;
  int32_t ToOperand = 0;  // frame offset or register, or the branch target
  int32_t End = 0;        // the offset after the step
  int32_t Frame = 0;      // an Enter's ADDSP operand
  Variant AConst;         // A's value when A is a constant
  Variant BConst;
};

// A code block's translated form: one entry for every offset, then one of
// StepKind::End. An entry's low byte is what runs there: the opcode, NOP for
// a byte that is no instruction, or the kind of the step starting there; the
// bits above it are that step's index. The steps lie in the same block just
// below the entries, step k at entries - 1 - k, so the executor reaches both
// from one pointer.
class TranslatedCode {
 public:
  // Past this many steps (256 MiB of them) the rest of the code runs plain.
  static constexpr uint32_t kMaxSteps = 1u << 22;

  TranslatedCode(const std::vector<uint32_t>& entries, const std::vector<Step>& steps);
  TranslatedCode(const TranslatedCode&) = delete;
  TranslatedCode& operator=(const TranslatedCode&) = delete;
  ~TranslatedCode();

  const uint32_t* Entries() const noexcept { return entries_; }
  size_t Size() const noexcept { return size_; }  // entries, the final one included
  static const Step& StepOf(const uint32_t* entries, uint32_t entry) noexcept {
    return reinterpret_cast<const Step*>(entries)[-1 - static_cast<ptrdiff_t>(entry >> 8)];
  }
  uint8_t KindAt(size_t at) const noexcept { return static_cast<uint8_t>(entries_[at]); }
  const Step& StepAt(size_t at) const noexcept { return StepOf(entries_, entries_[at]); }

 private:
  void* block_ = nullptr;
  size_t step_count_ = 0;
  uint32_t* entries_ = nullptr;
  size_t size_ = 0;
};

// Translates [code], whose register file has [dataSize] registers and whose
// entry points are [entries]. Steps start at each instruction of the code
// read from its start, from every jump and call target, every entry point
// and every return offset; a step never spans an offset a jump may land on.
std::unique_ptr<const TranslatedCode> Translate(const std::vector<uint8_t>& code, int32_t dataSize,
                                               std::span<const int32_t> entries);

}  // namespace quarn
