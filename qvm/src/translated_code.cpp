/*
 * Turns a block of bytecode into the table the executor runs from, folding short runs of
 * instructions into combined steps. A walk from offset 0 and the entry points first marks where
 * instructions start and where control may land; a scan over the offsets then tries to match a
 * step at the marked starts. The walk has to be complete before the scan, since a landing found
 * late could forbid a step already made. Entries and steps are finally copied into one allocation
 * that the result owns.
 */
#include "translated_code.h"

#include <cstring>
#include <new>

#include "code_operands.h"

namespace quarn {

namespace {

constexpr uint8_t Byte(Opcode op) { return static_cast<uint8_t>(op); }

class Translator {
 public:
  // There is one more landing flag than code bytes, because a jump may target the offset just past
  // the code, where no instruction can start.
  Translator(const std::vector<uint8_t>& code, int32_t dataSize)
      : code_(code), size_(static_cast<int32_t>(code.size())), data_size_(dataSize),
        start_(code.size(), false), landing_(code.size() + 1, false) {}

  std::unique_ptr<const TranslatedCode> Run(std::span<const int32_t> entries) {
    std::vector<int32_t> work{0};
    for (int32_t entry : entries) {
      if (entry >= 0 && entry < size_) {
        landing_[entry] = true;
        work.push_back(entry);
      }
    }
    // The order in which offsets are taken does not matter: Walk only sets marks, and it stops at
    // a start already seen, so loops in the code end too.
    while (!work.empty()) {
      const int32_t from = work.back();
      work.pop_back();
      Walk(from, work);
    }

    std::vector<uint32_t> dispatch(code_.size() + 1);
    std::vector<Step> steps(1);  // index 0: no step
    // Steps may overlap, as the scan advances by one offset, not by a step's length. With PUSHDISP
    // at 0, PUSHI at 5, ADD at 10 and POPDISP at 11, steps begin at 0 (Count 4), 5 (Count 3) and
    // 10 (Count 2), all with End 16. If the first cannot run combined, its PUSHDISP runs plain and
    // the step at 5 is next.
    for (int32_t at = 0; at < size_; ++at) {
      const uint8_t op = code_[at];
      dispatch[at] = FindOpcode(op) != nullptr ? op : Byte(Opcode::NOP);
      // The highest index given out is kMaxSteps - 1, which fits the 24 bits above the kind.
      if (!start_[at] || steps.size() == TranslatedCode::kMaxSteps) continue;
      Step step;
      const int kind = StepFrom(at, step);
      // Zero is a real kind, ADD with two frame cells, so only a negative value means no step.
      if (kind < 0) continue;
      dispatch[at] = static_cast<uint32_t>(kind) | static_cast<uint32_t>(steps.size()) << 8;
      steps.push_back(std::move(step));
    }
    dispatch[code_.size()] = static_cast<uint8_t>(StepKind::End);
    return std::make_unique<const TranslatedCode>(dispatch, steps);
  }

 private:
  // The length of the instruction at [at], 0 when its operand runs past the code.
  int32_t Length(int32_t at) const {
    const opcode_trans* row = FindOpcode(code_[at]);
    if (row == nullptr || row->Operand == OperandKind::None) return 1;
    if (row->Operand != OperandKind::ZString) return size_ - at >= 5 ? 5 : 0;
    // The length counts opcode, text and terminator: an opcode followed by "ab" and its zero takes
    // 4 bytes.
    const void* end = std::memchr(&code_[at + 1], 0, static_cast<size_t>(size_ - at - 1));
    return end == nullptr ? 0 : static_cast<int32_t>(static_cast<const uint8_t*>(end) - &code_[at]) + 1;
  }
  int32_t Operand(int32_t at) const { return ReadInt32(&code_[at + 1]); }
  bool Is(int32_t at, Opcode op) const { return at < size_ && code_[at] == Byte(op); }
  // An instruction of a step after its first: none may be a jump's landing.
  bool Inner(int32_t at, Opcode op) const { return Is(at, op) && !landing_[at]; }
  bool FixedInner(int32_t at) const { return at < size_ && !landing_[at] && Length(at) == 5; }
  const InstructionForm& Form(int32_t at) const { return kInstructionForms[code_[at]]; }

  // Marks the instructions from [from] on until one already seen, and queues
  // the targets of jumps and calls and the offsets calls return to.
  void Walk(int32_t at, std::vector<int32_t>& work) {
    // Reading goes straight on past JMP and RET, so the code after them is marked even when
    // nothing jumps there.
    while (at < size_ && !start_[at]) {
      start_[at] = true;
      const int32_t length = Length(at);
      if (length == 0) return;
      const uint8_t op = code_[at];
      if (op == Byte(Opcode::JMP) || op == Byte(Opcode::JZ) || op == Byte(Opcode::JNZ) || op == Byte(Opcode::CALL)) {
        const int32_t target = Operand(at);
        // A target equal to size_ is the End entry: a landing, but with no instruction to walk.
        if (target >= 0 && target <= size_) {
          landing_[target] = true;
          if (target < size_) work.push_back(target);
        }
        if (op == Byte(Opcode::CALL)) landing_[at + 5] = true;
      }
      at += length;
    }
  }

  // The length of a frame entry at [at] (PUSHBP MSPBP, ADDSP n if present)
  // and its n; 0 when there is none.
  int32_t EnterAt(int32_t at, int32_t& frame) const {
    // Only the instructions after the first are tested for landings, since a call's target is one
    // itself. If ADDSP is a landing or is cut short, the entry counts as the two-byte form with
    // frame 0.
    if (!Is(at, Opcode::PUSHBP) || !Inner(at + 1, Opcode::MSPBP)) return 0;
    frame = 0;
    if (!Inner(at + 2, Opcode::ADDSP) || Length(at + 2) != 5) return 2;
    frame = Operand(at + 2);
    return 7;
  }

  // Fills [place] and [operand] (and [value] for a constant) from the Source
  // or Sink at [at]; false for a register outside the register file.
  bool Operand(int32_t at, Place& place, int32_t& operand, Variant& value) const {
    place = Form(at).Where;
    operand = Operand(at);
    // The unsigned comparison covers both ends: register -1 becomes 4294967295 and fails like one
    // at or above data_size_.
    if (place == Place::Reg) return static_cast<uint32_t>(operand) < static_cast<uint32_t>(data_size_);
    if (place == Place::Const) {
      value = code_[at] == Byte(Opcode::PUSHF) ? Variant::Double(static_cast<double>(ReadFloat32(&code_[at + 1])))
                                               : Variant::Integer(operand);
    }
    return true;
  }

  // The step starting at [at] and its kind, or -1 when the instruction there
  // runs plain.
  int StepFrom(int32_t at, Step& step) const {
    int32_t frame = 0;
    if (const int32_t length = EnterAt(at, frame)) {
      step.Count = static_cast<uint8_t>(length == 7 ? 3 : 2);
      step.Frame = frame;
      step.End = at + length;
      return static_cast<int>(StepKind::Enter);
    }
    if (Is(at, Opcode::MBPSP) && Inner(at + 1, Opcode::POPBP) && Inner(at + 2, Opcode::RET)) {
      step.Count = 3;
      step.End = at + 3;
      return static_cast<int>(StepKind::Leave);
    }
    if (Is(at, Opcode::CALL) && Length(at) == 5) {
      const int32_t target = Operand(at);
      // This step reaches into the callee, so End lies there and not after the CALL: a call to 40,
      // where PUSHBP MSPBP ADDSP stand, has Count 4 and End 47.
      if (target >= 0 && target < size_ && (frame = 0, EnterAt(target, frame)) != 0) {
        const int32_t length = EnterAt(target, frame);
        step.Count = static_cast<uint8_t>(length == 7 ? 4 : 3);
        step.ToOperand = target;
        step.Frame = frame;
        step.End = target + length;
        return static_cast<int>(StepKind::CallEnter);
      }
      return -1;
    }

    // Up to two sources, then a sink (a move) or an operation, whose result
    // a sink may take or, after a compare, a branch may test.
    struct Source {
      Place Where;
      int32_t Operand;
      Variant Value;
    };
    Source sources[2];
    int count = 0;
    int32_t p = at;
    while (count < 2 && p < size_ && (p == at || FixedInner(p)) && Form(p).Role == InstructionRole::Source &&
           Length(p) == 5) {
      if (!Operand(p, sources[count].Where, sources[count].Operand, sources[count].Value)) return -1;
      ++count;
      p += 5;
    }
    if (p >= size_ || (p != at && landing_[p])) return -1;
    const InstructionForm& next = Form(p);
    // For two pushes followed by a pop no step starts at the first push; the Move forms when the
    // scan reaches the second.
    if (count == 1 && next.Role == InstructionRole::Sink && Length(p) == 5) {
      step.A = sources[0].Where;
      step.AOperand = sources[0].Operand;
      step.AConst = sources[0].Value;
      Variant unused;
      if (!Operand(p, step.To, step.ToOperand, unused)) return -1;
      step.Count = 2;
      step.End = p + 5;
      return static_cast<int>(StepKind::Move);
    }
    if (next.Role != InstructionRole::Binary && next.Role != InstructionRole::Compare) return -1;
    const uint8_t operation = code_[p];
    step.Popped = static_cast<uint8_t>(2 - count);
    if (count == 2) {
      step.A = sources[0].Where;
      step.AOperand = sources[0].Operand;
      step.AConst = sources[0].Value;
    }
    // A single source is the right operand, being pushed last: with x on the stack, PUSHI 3 then
    // SUB is x - 3, so B is the constant, A stays Top and Popped is 1.
    if (count >= 1) {
      const Source& b = sources[count - 1];
      step.B = b.Where;
      step.BOperand = b.Operand;
      step.BConst = b.Value;
    }
    p += 1;
    step.Count = static_cast<uint8_t>(count + 1);
    if (p < size_ && !landing_[p] && Length(p) == 5) {
      const InstructionForm& after = Form(p);
      Variant unused;
      if (after.Role == InstructionRole::Sink) {
        if (Operand(p, step.To, step.ToOperand, unused)) {
          ++step.Count;
          p += 5;
        }
      } else if (after.Role == InstructionRole::Branch && next.Role == InstructionRole::Compare) {
        const int32_t target = Operand(p);
        if (target >= 0 && target <= size_) {
          step.To = after.Where;
          step.ToOperand = target;
          ++step.Count;
          p += 5;
        }
      }
    }
    // An operation with no pushed source and nothing joined after it would be a step of one
    // instruction, no gain over running it plain.
    if (step.Count < 2) return -1;
    step.End = p;
    return BinaryStepKind(operation, ShapeOf(step.A, step.B), step.To == Place::Jz || step.To == Place::Jnz);
  }

  const std::vector<uint8_t>& code_;
  const int32_t size_;
  const int32_t data_size_;
  std::vector<bool> start_;    // an instruction starts here
  std::vector<bool> landing_;  // a jump, call, return or entry may land here
};

}  // namespace

TranslatedCode::TranslatedCode(const std::vector<uint32_t>& entries, const std::vector<Step>& steps)
    : step_count_(steps.size()), size_(entries.size()) {
  static_assert(sizeof(Step) % alignof(uint32_t) == 0);
  const size_t step_bytes = steps.size() * sizeof(Step);
  // Three steps lie as step 2, step 1, step 0, then the entries. The block is aligned for Step,
  // and the assertion above keeps the entries aligned after a whole number of steps.
  block_ = ::operator new(step_bytes + entries.size() * sizeof(uint32_t), std::align_val_t(alignof(Step)));
  Step* const below = reinterpret_cast<Step*>(static_cast<std::byte*>(block_) + step_bytes);
  for (size_t k = 0; k < steps.size(); ++k) new (below - 1 - k) Step(steps[k]);
  entries_ = reinterpret_cast<uint32_t*>(below);
  std::memcpy(entries_, entries.data(), entries.size() * sizeof(uint32_t));
}

TranslatedCode::~TranslatedCode() {
  // The count includes the empty step 0. Destruction has to come before the delete, which frees
  // the raw block without running destructors.
  Step* const below = reinterpret_cast<Step*>(entries_);
  for (size_t k = 0; k < step_count_; ++k) (below - 1 - k)->~Step();
  ::operator delete(block_, std::align_val_t(alignof(Step)));
}

// The translator refers to [code] only during this call; the result holds its own copies and does
// not need [code] to stay alive.
std::unique_ptr<const TranslatedCode> Translate(const std::vector<uint8_t>& code, int32_t dataSize,
                                               std::span<const int32_t> entries) {
  return Translator(code, dataSize).Run(entries);
}

}  // namespace quarn
