// libFuzzer harness: the interpreter's fused fast paths against its plain
// instructions. The input bytes choose a program made mostly of the
// instruction sequences the compiler writes (frame entry and exit, frame
// arithmetic and logic into a cell or onto the stack, compare-and-branch,
// loop steps, calls) with odd operands mixed in. It runs
// once under an instruction budget, which executes plain instructions one at
// a time, and, when it ended within 19,200 instructions, once without, which
// takes the fused paths. Both runs must end in the same state: IP, SP, BP, the stop
// reason, every stack cell, every report and any escaping fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "quarn/opcodes.h"
#include "quarn/vm.h"

namespace {

using quarn::Opcode;

std::vector<std::string> reports;

void Record(int32_t, std::string_view text) { reports.emplace_back(text); }
void RecordTrap(int32_t, std::string_view text) { reports.emplace_back("trap " + std::string(text)); }

// Turns input bytes into code; each step appends one sequence.
class ProgramMaker {
 public:
  ProgramMaker(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  std::vector<uint8_t> Make() {
    while (next_ < size_ && code_.size() < 4000) Step();
    return code_;
  }

 private:
  uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
  void Op(Opcode op) { code_.push_back(static_cast<uint8_t>(op)); }
  void Word(int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) code_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
  }
  void Op(Opcode op, int32_t operand) {
    Op(op);
    Word(operand);
  }
  int32_t Displacement() { return static_cast<int32_t>(Byte() % 12) - 5; }
  int32_t Constant() {
    static const int32_t constants[] = {0, 1, 2, -1, 2147483647, INT32_MIN, 65536, 3};
    return constants[Byte() % 8];
  }
  int32_t Target() { return static_cast<int32_t>(Byte()) * 2; }
  Opcode Arithmetic() {
    static const Opcode ops[] = {Opcode::ADD, Opcode::SUB, Opcode::MUL, Opcode::AND, Opcode::OR, Opcode::DIV};
    return ops[Byte() % 6];
  }
  Opcode Comparison() { return static_cast<Opcode>(static_cast<uint8_t>(Opcode::LT) + Byte() % 5); }
  Opcode Branch() { return Byte() % 2 ? Opcode::JZ : Opcode::JNZ; }
  void Float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Op(Opcode::PUSHF, static_cast<int32_t>(bits));
  }
  void String(char c) {
    Op(Opcode::PUSHS);
    code_.push_back(static_cast<uint8_t>(c));
    code_.push_back(0);
  }
  void Value() {
    switch (Byte() % 6) {
      case 0: Op(Opcode::PUSHI, Constant()); break;
      case 1: Float(static_cast<float>(static_cast<int8_t>(Byte())) / 4.0f); break;
      case 2: String(static_cast<char>('1' + Byte() % 3)); break;
      case 3: Op(Opcode::PUSHI, 1); Op(Opcode::PUSHI, 1); Op(Opcode::EQ); break;
      case 4: String('x'); break;
      default: Float(3e38f); break;
    }
  }
  // i = i +/- k, then i compared with a cell or a constant and a branch to
  // [target], or to a random offset when it is negative.
  void LoopStep(int32_t target = -1) {
    const int32_t cell = Displacement();
    Op(Opcode::PUSHDISP, cell);
    Op(Opcode::PUSHI, Constant());
    Op(Byte() % 2 ? Opcode::ADD : Opcode::SUB);
    Op(Opcode::POPDISP, cell);
    Op(Opcode::PUSHDISP, cell);
    if (Byte() % 2)
      Op(Opcode::PUSHDISP, Displacement());
    else
      Op(Opcode::PUSHI, Constant());
    Op(Comparison());
    Op(Branch(), target >= 0 ? target : Target());
  }
  // A cell and a cell or a constant, and an operation on them.
  void CellOperation() {
    Op(Opcode::PUSHDISP, Displacement());
    if (Byte() % 2)
      Op(Opcode::PUSHDISP, Displacement());
    else
      Op(Opcode::PUSHI, Constant());
    Op(Arithmetic());
  }
  // A loop: a body of one arithmetic into a cell, then a step whose branch
  // goes back to the body.
  void Loop() {
    const int32_t body = static_cast<int32_t>(code_.size());
    CellOperation();
    Op(Opcode::POPDISP, Displacement());
    LoopStep(body);
  }
  void Step() {
    switch (Byte() % 19) {
      case 0: Op(Opcode::PUSHDISP, Displacement()); Op(Opcode::PUSHDISP, Displacement()); Op(Arithmetic()); Op(Opcode::POPDISP, Displacement()); break;
      case 1: Op(Opcode::PUSHDISP, Displacement()); Op(Opcode::PUSHI, Constant()); Op(Arithmetic()); Op(Opcode::POPDISP, Displacement()); break;
      case 2: Op(Opcode::PUSHDISP, Displacement()); Op(Opcode::PUSHI, Constant()); Op(Arithmetic()); Op(Opcode::CALL, Target()); break;
      case 3: Op(Arithmetic()); Op(Opcode::POPDISP, Displacement()); break;
      case 4: Op(Opcode::PUSHDISP, Displacement()); Op(Opcode::PUSHDISP, Displacement()); Op(Comparison()); Op(Branch(), Target()); break;
      case 5: Op(Opcode::PUSHDISP, Displacement()); Op(Opcode::PUSHI, Constant()); Op(Comparison()); Op(Branch(), Target()); break;
      case 6: Op(Opcode::PUSHDISP, Displacement()); Op(Opcode::POPDISP, Displacement()); break;
      case 7: Op(Opcode::PUSHBP); Op(Opcode::MSPBP); Op(Opcode::ADDSP, static_cast<int32_t>(Byte() % 8) - 2); break;
      case 8:
        Op(Opcode::MBPSP);
        Op(Opcode::POPBP);
        // The return of a procedure with parameters drops them under the
        // return offset; now and then the two counts differ.
        if (Byte() % 2) {
          const int32_t drop = static_cast<int32_t>(Byte() % 6) - 1;
          Op(Opcode::MTSD, drop);
          Op(Opcode::SUBSP, Byte() % 4 ? drop : drop + 1);
        }
        Op(Opcode::RET);
        break;
      case 9: Value(); break;
      case 10: Value(); Op(Opcode::POPDISP, Displacement()); break;
      case 11: Op(Opcode::ADDSP, static_cast<int32_t>(Byte() % 8) - 3); break;
      case 12: Op(Opcode::MSPBP); break;
      case 13: LoopStep(); break;
      case 14: Loop(); break;
      case 15: Op(Opcode::PUSHI, Constant()); Op(Arithmetic()); Op(Opcode::POPDISP, Displacement()); break;
      case 16: Op(Opcode::PUSHDISP, Displacement()); Op(Arithmetic()); Op(Opcode::POPDISP, Displacement()); break;
      case 17: CellOperation(); break;
      default: code_.push_back(Byte()); break;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  std::vector<uint8_t> code_;
};

// A code-file image: the code, one register, and "main" at offset 0.
std::vector<uint8_t> CodeFile(const std::vector<uint8_t>& code) {
  std::vector<uint8_t> file;
  auto word = [&](int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
  };
  word(static_cast<int32_t>(code.size()));
  word(1);
  file.insert(file.end(), code.begin(), code.end());
  file.insert(file.end(), {4, 'm', 'a', 'i', 'n'});
  word(0);
  return file;
}

// Everything a run leaves behind, as text. Floats are compared by their bits.
std::string EndState(const quarn::QContext& context, const std::string& fault) {
  std::string state = std::to_string(context.IP()) + " " + std::to_string(context.SP()) + " " +
                      std::to_string(context.BP()) + " " + std::to_string(static_cast<int>(context.LastStop())) +
                      " " + fault + "|";
  for (int32_t i = 0; i <= quarn::QContext::StackTop; ++i) {
    const quarn::Variant& cell = context.StackCell(i);
    state += std::to_string(cell.KindCode()) + ":";
    uint64_t bits = 0;
    switch (cell.Kind()) {
      case quarn::VariantKind::String:
        bits = std::hash<std::string_view>{}(cell.StringValue()) ^ cell.StringValue().size();
        break;
      case quarn::VariantKind::Integer: bits = static_cast<uint32_t>(cell.IntegerValue()); break;
      case quarn::VariantKind::Boolean: bits = static_cast<uint16_t>(cell.BooleanValue()); break;
      case quarn::VariantKind::Double: {
        double value = cell.DoubleValue();
        std::memcpy(&bits, &value, 8);
        break;
      }
      case quarn::VariantKind::Single: {
        float value = cell.SingleValue();
        uint32_t word;
        std::memcpy(&word, &value, 4);
        bits = word;
        break;
      }
      default: break;
    }
    state += std::to_string(bits) + ",";
  }
  for (const std::string& report : reports) state += "|" + report;
  return state;
}

// The plain run goes in slices of a few instructions: a loop that adds a
// string to itself doubles it on every turn, and the instruction budget
// bounds time, not memory, so such inputs are dropped before they grow large.
constexpr uint64_t kSlice = 24;
constexpr int kSlices = 800;
constexpr size_t kLongString = 16 * 1024;

bool HoldsLongString(const quarn::QContext& context) {
  for (int32_t i = 0; i <= quarn::QContext::StackTop; ++i) {
    const quarn::Variant& cell = context.StackCell(i);
    if (cell.IsString() && cell.StringValue().size() > kLongString) return true;
  }
  for (const quarn::Variant& cell : context.Registers())
    if (cell.IsString() && cell.StringValue().size() > kLongString) return true;
  return false;
}

enum class Outcome { Ended, Endless, TooLarge };

// Runs the program: in budgeted slices (plain instructions) or in one call
// (fused paths). Returns its end state in [state].
Outcome RunProgram(const std::vector<uint8_t>& file, bool plain, std::string& state) {
  reports.clear();
  auto block = quarn::LoadCodeBlockFromMemory("fused", file.data(), file.size());
  quarn::QContext context;
  context.AttachCodeBlock(block.get());
  context.SelectEntry("main");
  if (plain) context.SetInstructionBudget(kSlice);
  std::string fault;
  Outcome outcome = Outcome::Ended;
  try {
    quarn::Run(context);
    for (int slice = 1; plain && context.LastStop() == quarn::QStopReason::Budget; ++slice) {
      if (HoldsLongString(context)) return Outcome::TooLarge;
      if (slice == kSlices) return Outcome::Endless;
      quarn::Run(context);
    }
  } catch (const std::exception& error) {
    fault = error.what();
  }
  state = EndState(context, fault);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    quarn::SetFatalErrorHook(Record);
    quarn::SetTrapHook(RecordTrap);
    return true;
  }();
  (void)ready;
  std::vector<uint8_t> file = CodeFile(ProgramMaker(data, size).Make());
  std::string plain;
  if (RunProgram(file, true, plain) != Outcome::Ended) return 0;
  std::string fused;
  RunProgram(file, false, fused);
  if (plain != fused) {
    std::printf("fused and plain runs differ\nplain: %.300s\nfused: %.300s\n", plain.c_str(), fused.c_str());
    __builtin_trap();
  }
  return 0;
}
