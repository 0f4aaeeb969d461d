#include "fused_code.h"

#include <array>

#include "code_operands.h"
#include "quarn/opcodes.h"

namespace quarn {

namespace {

constexpr uint8_t Byte(Opcode op) { return static_cast<uint8_t>(op); }
constexpr uint8_t Byte(Fused op) { return static_cast<uint8_t>(op); }

// 0, 1, 2 for ADD, SUB, MUL; -1 otherwise.
int ArithmeticIndex(uint8_t op) {
  if (op == Byte(Opcode::ADD)) return 0;
  if (op == Byte(Opcode::SUB)) return 1;
  if (op == Byte(Opcode::MUL)) return 2;
  return -1;
}

// 0 to 4 for ADD, SUB, MUL, AND, OR (the order of QUARN_FUSED_OPERATIONS); -1 otherwise.
int OperationIndex(uint8_t op) {
  const int arithmetic = ArithmeticIndex(op);
  if (arithmetic >= 0) return arithmetic;
  if (op == Byte(Opcode::AND)) return 3;
  if (op == Byte(Opcode::OR)) return 4;
  return -1;
}

// 0 to 4 for LT, GT, LTE, GTE, EQ; -1 otherwise.
int CompareIndex(uint8_t op) {
  return op >= Byte(Opcode::LT) && op <= Byte(Opcode::EQ) ? op - Byte(Opcode::LT) : -1;
}

// 0 for JZ, 1 for JNZ; -1 otherwise.
int BranchIndex(uint8_t op) {
  if (op == Byte(Opcode::JZ)) return 0;
  if (op == Byte(Opcode::JNZ)) return 1;
  return -1;
}

constexpr int kPlaces = 4;
constexpr int kSinks = 4;
// ADD..DIV, AND..EQ in one row of 11.
constexpr int OperationSlot(uint8_t op) {
  if (op >= Byte(Opcode::ADD) && op <= Byte(Opcode::DIV)) return op - Byte(Opcode::ADD);
  if (op >= Byte(Opcode::AND) && op <= Byte(Opcode::EQ)) return 4 + op - Byte(Opcode::AND);
  return -1;
}
constexpr size_t StepSlot(int operation, Place a, Place b, Sink sink) {
  return ((static_cast<size_t>(operation) * kPlaces + static_cast<size_t>(a)) * kPlaces + static_cast<size_t>(b)) *
             kSinks +
         static_cast<size_t>(sink);
}

// The dispatch byte of each operand step by operation, places and sink, or kNoStep.
constexpr std::array<uint8_t, 11 * kPlaces * kPlaces * kSinks> kStepBytes = [] {
  std::array<uint8_t, 11 * kPlaces * kPlaces * kSinks> steps{};
#define QUARN_STEP_SLOT(op, a, b, sink)                                             \
  steps[StepSlot(OperationSlot(Byte(Opcode::op)), Place::a, Place::b, Sink::sink)] = \
      OperandStepByte(OperandStep::QUARN_STEP_NAME(op, a, b, sink));
  QUARN_OPERAND_STEPS(QUARN_STEP_SLOT)
#undef QUARN_STEP_SLOT
  return steps;
}();

class Decoder {
 public:
  explicit Decoder(const std::vector<uint8_t>& code) : code_(code), size_(code.size()) {}

  // The dispatch byte of the instruction at [at].
  uint8_t At(size_t at) const {
    const uint8_t op = code_[at];
    if (FindOpcode(op) == nullptr) return Byte(Opcode::NOP);
    const uint8_t sequence = SequenceAt(at);
    if (sequence != op) return sequence;
    const uint8_t step = OperandStepAt(at);
    return step != kNoStep ? step : op;
  }

 private:
  // The place the push at [at] gives an operand, or Top when it is none of them.
  Place PushedPlace(size_t at) const {
    if (!Fits(at, 5)) return Place::Top;
    if (Is(at, Opcode::PUSHDISP)) return Place::Cell;
    if (Is(at, Opcode::PUSHI)) return Place::Integer;
    if (Is(at, Opcode::PUSHF)) return Place::Real;
    return Place::Top;
  }

  // What the instruction at [at] does with the result of the operation before it.
  Sink SinkAt(size_t at) const {
    if (!Fits(at, 5)) return Sink::Push;
    if (Is(at, Opcode::POPDISP)) return Sink::Cell;
    if (Is(at, Opcode::JZ) && TargetInCode(at + 1)) return Sink::Jz;
    if (Is(at, Opcode::JNZ) && TargetInCode(at + 1)) return Sink::Jnz;
    return Sink::Push;
  }

  // The step of the operation at [op_at] with these places, its result going
  // where the next instruction takes it, or left on the stack when there is
  // no step for that.
  uint8_t StepWith(Place a, Place b, size_t op_at) const {
    if (op_at >= size_) return kNoStep;
    const int operation = OperationSlot(code_[op_at]);
    if (operation < 0) return kNoStep;
    const uint8_t step = kStepBytes[StepSlot(operation, a, b, SinkAt(op_at + 1))];
    return step != kNoStep ? step : kStepBytes[StepSlot(operation, a, b, Sink::Push)];
  }

  // The operand step that starts at [at], or kNoStep: two pushes and an
  // operation, one push and an operation, or an operation on the top two.
  uint8_t OperandStepAt(size_t at) const {
    const Place first = PushedPlace(at);
    if (first == Place::Cell) {
      const Place second = PushedPlace(at + 5);
      if (second != Place::Top) {
        const uint8_t step = StepWith(Place::Cell, second, at + 10);
        if (step != kNoStep) return step;
      }
    }
    if (first != Place::Top) return StepWith(Place::Top, first, at + 5);
    return StepWith(Place::Top, Place::Top, at);
  }

  // The dispatch byte of the sequences above at [at], or its opcode.
  uint8_t SequenceAt(size_t at) const {
    const uint8_t op = code_[at];
    if (op == Byte(Opcode::PUSHDISP)) return AfterPushDisp(at, op);
    if (op == Byte(Opcode::PUSHI)) {
      const int operation = TopOperationInto(at);
      if (operation >= 0) return Byte(Fused::AddIP) + operation;
      if (Fits(at, 11) && Is(at + 5, Opcode::DIV) && Is(at + 6, Opcode::POPDISP)) return Byte(Fused::DivIP);
    }
    if (Fits(at, 6) && code_[at + 1] == Byte(Opcode::POPDISP)) {
      const int arithmetic = ArithmeticIndex(op);
      if (arithmetic >= 0) return Byte(Fused::AddP) + arithmetic;
    }
    if (op == Byte(Opcode::PUSHBP) && Is(at + 1, Opcode::MSPBP) && Fits(at, 7) && Is(at + 2, Opcode::ADDSP))
      return Byte(Fused::Enter);
    if (op == Byte(Opcode::MBPSP) && Fits(at, 3) && Is(at + 1, Opcode::POPBP) && Is(at + 2, Opcode::RET))
      return Byte(Fused::Leave);
    // The return of a procedure with parameters: the return offset is moved
    // down over them and they are dropped, for any count n >= 0.
    if (op == Byte(Opcode::MBPSP) && Fits(at, 13) && Is(at + 1, Opcode::POPBP) && Is(at + 2, Opcode::MTSD) &&
        Is(at + 7, Opcode::SUBSP) && Is(at + 12, Opcode::RET) && ReadInt32(&code_[at + 3]) >= 0 &&
        ReadInt32(&code_[at + 3]) == ReadInt32(&code_[at + 8]))
      return Byte(Fused::LeaveDrop);
    return op;
  }

  bool Fits(size_t at, size_t length) const { return size_ - at >= length; }
  // For a push at [at]: the operation index of `push; op; POPDISP d`, or -1.
  int TopOperationInto(size_t at) const {
    if (!Fits(at, 11) || !Is(at + 6, Opcode::POPDISP)) return -1;
    return OperationIndex(code_[at + 5]);
  }
  bool Is(size_t at, Opcode op) const { return at < size_ && code_[at] == Byte(op); }
  // A jump or call target that the plain instruction would take without a report.
  bool TargetInCode(size_t operand) const {
    const int32_t target = ReadInt32(&code_[operand]);
    return target >= 0 && static_cast<size_t>(target) <= size_;
  }

  // The loop step id of the instructions at [at], or 0.
  uint8_t StepAt(size_t at) const {
    if (!Is(at, Opcode::PUSHDISP) || !Fits(at, 16) || !Is(at + 5, Opcode::PUSHI) || !Is(at + 11, Opcode::POPDISP))
      return 0;
    const int arithmetic = ArithmeticIndex(code_[at + 10]);
    if (arithmetic < 0 || arithmetic > 1) return 0;
    const uint8_t step = StepAfter(at);
    return step == 0 ? 0 : step + 20 * arithmetic;
  }

  // For D D|I op P at [at]: whether a loop step follows whose branch goes back to it.
  bool LoopStepAfter(size_t at) const {
    return StepAt(at + 16) != 0 && ReadInt32(&code_[at + 16 + 28]) == static_cast<int32_t>(at);
  }

  // For D I op P at [at]: the StepAdd id of its loop step when a fused
  // compare-and-branch follows that reads the stored cell first, else 0.
  uint8_t StepAfter(size_t at) const {
    const size_t compare_at = at + 16;
    if (!Is(compare_at, Opcode::PUSHDISP)) return 0;
    const int compare = CompareJumpAt(compare_at);
    if (compare < 0) return 0;
    const int32_t cell = ReadInt32(&code_[at + 1]);
    if (ReadInt32(&code_[at + 12]) != cell || ReadInt32(&code_[compare_at + 1]) != cell) return 0;
    return Byte(Fused::StepAddLtDDJz) + compare;
  }

  // For a PUSHDISP at [at]: the offset of its D D|I cmp J form from LtDDJz, or -1.
  int CompareJumpAt(size_t at) const {
    if (!Fits(at, 16)) return -1;
    const bool second_cell = Is(at + 5, Opcode::PUSHDISP);
    if (!second_cell && !Is(at + 5, Opcode::PUSHI)) return -1;
    const int compare = CompareIndex(code_[at + 10]);
    const int branch = BranchIndex(code_[at + 11]);
    if (compare < 0 || branch < 0 || !TargetInCode(at + 12)) return -1;
    return (second_cell ? 0 : 10) + 2 * compare + branch;
  }

  uint8_t AfterPushDisp(size_t at, uint8_t op) const {
    if (Fits(at, 16)) {
      const bool second_cell = Is(at + 5, Opcode::PUSHDISP);
      const bool second_constant = Is(at + 5, Opcode::PUSHI);
      if (second_cell || second_constant) {
        const uint8_t middle = code_[at + 10];
        const uint8_t last = code_[at + 11];
        const int arithmetic = ArithmeticIndex(middle);
        if (arithmetic >= 0 && last == Byte(Opcode::POPDISP)) {
          if (second_constant && arithmetic < 2) {
            const uint8_t step = StepAfter(at);
            if (step != 0) return step + 20 * arithmetic;
          }
          if (LoopStepAfter(at)) return Byte(second_cell ? Fused::LoopAddDDP : Fused::LoopAddDIP) + arithmetic;
          return Byte(second_cell ? Fused::AddDDP : Fused::AddDIP) + arithmetic;
        }
        if (arithmetic >= 0 && second_constant && last == Byte(Opcode::CALL) && TargetInCode(at + 12))
          return Byte(Fused::AddDICall) + arithmetic;
        const int compare = CompareJumpAt(at);
        if (compare >= 0) return Byte(Fused::LtDDJz) + compare;
        if (middle == Byte(Opcode::DIV)) {
          if (last == Byte(Opcode::POPDISP)) return Byte(second_cell ? Fused::DivDDP : Fused::DivDIP);
          if (!second_cell) return Byte(Fused::DivDI);
        }
        const int operation = OperationIndex(middle);
        if (operation >= 3 && last == Byte(Opcode::POPDISP))
          return Byte(second_cell ? Fused::AndDDP : Fused::AndDIP) + (operation - 3);
        if (operation >= 0) return Byte(second_cell ? Fused::AddDD : Fused::AddDI) + operation;
      }
    }
    if (Fits(at, 10) && Is(at + 5, Opcode::POPDISP)) return Byte(Fused::MoveDP);
    const int operation = TopOperationInto(at);
    if (operation >= 0) return Byte(Fused::AddDP) + operation;
    return op;
  }

  const std::vector<uint8_t>& code_;
  const size_t size_;
};

}  // namespace

std::vector<uint8_t> BuildDispatchCode(const std::vector<uint8_t>& code) {
  std::vector<uint8_t> dispatch(code.size() + 1);
  const Decoder decoder(code);
  for (size_t at = 0; at < code.size(); ++at) dispatch[at] = decoder.At(at);
  dispatch[code.size()] = Byte(Fused::End);
  return dispatch;
}

}  // namespace quarn
