#include "fused_code.h"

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

class Decoder {
 public:
  explicit Decoder(const std::vector<uint8_t>& code) : code_(code), size_(code.size()) {}

  // The dispatch byte of the instruction at [at].
  uint8_t At(size_t at) const {
    const uint8_t op = code_[at];
    if (FindOpcode(op) == nullptr) return Byte(Opcode::NOP);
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

 private:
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
