#include "fused_code.h"

#include <array>

#include "code_operands.h"
#include "quarn/opcodes.h"

namespace quarn {

namespace {

constexpr uint8_t Byte(Opcode op) { return static_cast<uint8_t>(op); }
constexpr uint8_t Byte(Fused op) { return static_cast<uint8_t>(op); }

constexpr int kPlaces = 4;
constexpr int kSinks = 5;
constexpr int kOperations = 11;
// ADD..DIV, AND..EQ in one row of 11; -1 for any other byte.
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

// The dispatch id of each operand step by operation, places and sink, or kNoStep.
constexpr std::array<DispatchId, kOperations * kPlaces * kPlaces * kSinks> kStepIds = [] {
  std::array<DispatchId, kOperations * kPlaces * kPlaces * kSinks> steps{};
#define QUARN_STEP_SLOT(op, a, b, sink)                                             \
  steps[StepSlot(OperationSlot(Byte(Opcode::op)), Place::a, Place::b, Sink::sink)] = \
      OperandStepId(OperandStep::QUARN_STEP_NAME(op, a, b, sink));
  QUARN_OPERAND_STEPS(QUARN_STEP_SLOT)
#undef QUARN_STEP_SLOT
  return steps;
}();

// ITOF, FTOI: 0, 1; -1 for any other byte.
constexpr int CastSlot(uint8_t op) {
  return op == Byte(Opcode::ITOF) ? 0 : op == Byte(Opcode::FTOI) ? 1 : -1;
}
constexpr size_t CastStepSlot(int cast, Place from, Sink sink) {
  return (static_cast<size_t>(cast) * kPlaces + static_cast<size_t>(from)) * kSinks + static_cast<size_t>(sink);
}

// The dispatch id of each cast step by cast, place and sink, or kNoStep.
constexpr std::array<DispatchId, 2 * kPlaces * kSinks> kCastIds = [] {
  std::array<DispatchId, 2 * kPlaces * kSinks> steps{};
#define QUARN_CAST_SLOT(op, a, sink) \
  steps[CastStepSlot(CastSlot(Byte(Opcode::op)), Place::a, Sink::sink)] = OperandStepId(OperandStep::QUARN_CAST_NAME(op, a, sink));
  QUARN_CAST_STEPS(QUARN_CAST_SLOT)
#undef QUARN_CAST_SLOT
  return steps;
}();

class Decoder {
 public:
  explicit Decoder(const std::vector<uint8_t>& code) : code_(code), size_(code.size()) {}

  // The dispatch id of the instruction at [at].
  DispatchId At(size_t at) const {
    const uint8_t op = code_[at];
    const opcode_trans* const row = FindOpcode(op);
    if (row == nullptr) return Byte(Opcode::NOP);
    if (row->Operand != OperandKind::ZString && !Fits(at, FixedLength(row->Operand))) return Byte(Fused::Truncated);
    const Fused frame = FrameStepAt(at);
    if (frame != Fused::None) return Byte(frame);
    const Fused loop = LoopStepAt(at);
    if (loop != Fused::None) return Byte(loop);
    const DispatchId step = OperandStepAt(at);
    if (step != kNoStep) return step;
    const DispatchId cast = CastStepAt(at);
    if (cast != kNoStep) return cast;
    if (op == Byte(Opcode::PUSHDISP) && Fits(at, 10) && Is(at + 5, Opcode::POPDISP)) return Byte(Fused::MoveDP);
    if (op == Byte(Opcode::PUSHDISP) && Fits(at, 10) && Is(at + 5, Opcode::CALL) && TargetInCode(at + 6))
      return Byte(Fused::PushCall);
    if (op == Byte(Opcode::JMP) && TargetInCode(at + 1)) return Byte(Fused::Jump);
    if (op == Byte(Opcode::CALL) && TargetInCode(at + 1)) return Byte(Fused::Call);
    return op;
  }

 private:
  bool Fits(size_t at, size_t length) const { return size_ - at >= length; }
  bool Is(size_t at, Opcode op) const { return at < size_ && code_[at] == Byte(op); }
  // A jump or call target that the plain instruction would take without a report.
  bool TargetInCode(size_t operand) const {
    const int32_t target = ReadInt32(&code_[operand]);
    return target >= 0 && static_cast<size_t>(target) <= size_;
  }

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
    if (Is(at, Opcode::CALL) && TargetInCode(at + 1)) return Sink::Call;
    return Sink::Push;
  }

  // The step of the operation at [op_at] with these places, its result going
  // where the next instruction takes it, or left on the stack when there is
  // no step for that.
  DispatchId StepWith(Place a, Place b, size_t op_at) const {
    if (op_at >= size_) return kNoStep;
    const int operation = OperationSlot(code_[op_at]);
    if (operation < 0) return kNoStep;
    const DispatchId step = kStepIds[StepSlot(operation, a, b, SinkAt(op_at + 1))];
    return step != kNoStep ? step : kStepIds[StepSlot(operation, a, b, Sink::Push)];
  }

  // The operand step that starts at [at], or kNoStep: two pushes and an
  // operation, one push and an operation, or an operation on the top two.
  DispatchId OperandStepAt(size_t at) const {
    const Place first = PushedPlace(at);
    if (first == Place::Cell) {
      const Place second = PushedPlace(at + 5);
      if (second != Place::Top) {
        const DispatchId step = StepWith(Place::Cell, second, at + 10);
        if (step != kNoStep) return step;
      }
    }
    if (first != Place::Top) return StepWith(Place::Top, first, at + 5);
    return StepWith(Place::Top, Place::Top, at);
  }

  // The cast step that starts at [at], or kNoStep: a push and a cast, or a
  // cast of the top, its result going where the next instruction takes it,
  // or left on the stack when there is no step for that.
  DispatchId CastStepAt(size_t at) const {
    const Place from = PushedPlace(at) == Place::Cell ? Place::Cell : Place::Top;
    const size_t cast_at = from == Place::Cell ? at + 5 : at;
    if (cast_at >= size_) return kNoStep;
    const int cast = CastSlot(code_[cast_at]);
    if (cast < 0) return kNoStep;
    const DispatchId step = kCastIds[CastStepSlot(cast, from, SinkAt(cast_at + 1))];
    return step != kNoStep ? step : kCastIds[CastStepSlot(cast, from, Sink::Push)];
  }

  Fused FrameStepAt(size_t at) const {
    if (Is(at, Opcode::PUSHBP) && Is(at + 1, Opcode::MSPBP))
      return Fits(at, 7) && Is(at + 2, Opcode::ADDSP) ? Fused::Enter : Fused::EnterNoLocals;
    if (!Is(at, Opcode::MBPSP) || !Is(at + 1, Opcode::POPBP)) return Fused::None;
    if (Is(at + 2, Opcode::RET)) return Fused::Leave;
    // The return offset is moved down over the n parameters and they are
    // dropped, for any count n >= 0.
    if (Fits(at, 13) && Is(at + 2, Opcode::MTSD) && Is(at + 7, Opcode::SUBSP) && Is(at + 12, Opcode::RET) &&
        ReadInt32(&code_[at + 3]) >= 0 && ReadInt32(&code_[at + 3]) == ReadInt32(&code_[at + 8]))
      return Fused::LeaveDrop;
    return Fused::None;
  }

  // For D D|I op P at [at] (op ADD SUB MUL): its loop step or loop body, or None.
  Fused LoopStepAt(size_t at) const {
    const Place second = PushedPlace(at + 5);
    if (!Is(at, Opcode::PUSHDISP) || !Fits(at, 16) || (second != Place::Cell && second != Place::Integer) ||
        !Is(at + 11, Opcode::POPDISP))
      return Fused::None;
    const int arithmetic = code_[at + 10] - Byte(Opcode::ADD);
    if (arithmetic < 0 || arithmetic > 2) return Fused::None;
    if (second == Place::Integer && arithmetic < 2) {
      const int step = StepCompareAfter(at);
      if (step >= 0) return static_cast<Fused>(Byte(Fused::StepAddLtDDJz) + step + 20 * arithmetic);
    }
    if (StepAt(at + 16) && ReadInt32(&code_[at + 16 + 28]) == static_cast<int32_t>(at))
      return static_cast<Fused>(Byte(second == Place::Cell ? Fused::LoopAddDDP : Fused::LoopAddDIP) + arithmetic);
    return Fused::None;
  }

  // Whether a loop step starts at [at].
  bool StepAt(size_t at) const {
    if (!Is(at, Opcode::PUSHDISP) || !Fits(at, 16) || !Is(at + 5, Opcode::PUSHI) || !Is(at + 11, Opcode::POPDISP))
      return false;
    const int arithmetic = code_[at + 10] - Byte(Opcode::ADD);
    return arithmetic >= 0 && arithmetic <= 1 && StepCompareAfter(at) >= 0;
  }

  // For D I op P at [at]: the offset of the compare form of its loop step
  // from StepAddLtDDJz when a compare-and-branch follows that reads the
  // stored cell first, else -1.
  int StepCompareAfter(size_t at) const {
    const size_t compare_at = at + 16;
    if (!Is(compare_at, Opcode::PUSHDISP) || !Fits(compare_at, 16)) return -1;
    const Place bound = PushedPlace(compare_at + 5);
    if (bound != Place::Cell && bound != Place::Integer) return -1;
    const uint8_t compare = code_[compare_at + 10];
    const Sink branch = SinkAt(compare_at + 11);
    if (compare < Byte(Opcode::LT) || compare > Byte(Opcode::EQ) || (branch != Sink::Jz && branch != Sink::Jnz))
      return -1;
    const int32_t cell = ReadInt32(&code_[at + 1]);
    if (ReadInt32(&code_[at + 12]) != cell || ReadInt32(&code_[compare_at + 1]) != cell) return -1;
    return (bound == Place::Cell ? 0 : 10) + 2 * (compare - Byte(Opcode::LT)) + (branch == Sink::Jnz ? 1 : 0);
  }

  const std::vector<uint8_t>& code_;
  const size_t size_;
};

}  // namespace

std::vector<DispatchId> BuildDispatchCode(const std::vector<uint8_t>& code) {
  std::vector<DispatchId> dispatch(code.size() + 1);
  const Decoder decoder(code);
  for (size_t at = 0; at < code.size(); ++at) dispatch[at] = decoder.At(at);
  dispatch[code.size()] = Byte(Fused::End);
  return dispatch;
}

}  // namespace quarn
