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

#include "program_generator.h"
#include "quarn/opcodes.h"
#include "quarn/vm.h"

namespace {

using quarn::Opcode;

std::vector<std::string> reports;

void Record(int32_t, std::string_view text) { reports.emplace_back(text); }
void RecordTrap(int32_t, std::string_view text) { reports.emplace_back("trap " + std::string(text)); }

// Turns input bytes into code; each step appends one sequence.
class ProgramMaker final : public quarn::fuzz::ProgramGenerator {
 public:
  using ProgramGenerator::ProgramGenerator;

  // The code file: one register, and "main" at offset 0.
  std::vector<uint8_t> Make() {
    while (Room()) Step();
    return CodeFile(1, 0);
  }

 private:
  int32_t Displacement() override { return static_cast<int32_t>(Byte() % 12) - 5; }
  int32_t Constant() override {
    static const int32_t constants[] = {0, 1, 2, -1, 2147483647, INT32_MIN, 65536, 3};
    return constants[Byte() % 8];
  }
  int32_t Target() override { return static_cast<int32_t>(Byte()) * 2; }
  Opcode Arithmetic() override {
    static const Opcode ops[] = {Opcode::ADD, Opcode::SUB, Opcode::MUL, Opcode::AND, Opcode::OR, Opcode::DIV};
    return ops[Byte() % 6];
  }
  void Value() {
    switch (Byte() % 6) {
      case 0: PushConstant(); break;
      case 1: PushSingle(static_cast<float>(static_cast<int8_t>(Byte())) / 4.0f); break;
      case 2: Text(Opcode::PUSHS, std::string(1, static_cast<char>('1' + Byte() % 3))); break;
      case 3: Op(Opcode::PUSHI, 1); Op(Opcode::PUSHI, 1); Op(Opcode::EQ); break;
      case 4: Text(Opcode::PUSHS, "x"); break;
      default: PushSingle(3e38f); break;
    }
  }
  void Step() {
    switch (Byte() % 19) {
      case 0: CellsIntoCell(); break;
      case 1: CellConstantIntoCell(); break;
      case 2: CellConstantCall(); break;
      case 3: Op(Arithmetic()); PopCell(); break;
      case 4: CompareCells(); break;
      case 5: CompareCellConstant(); break;
      case 6: CellMove(); break;
      case 7: FrameEntry(); break;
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
      case 10: Value(); PopCell(); break;
      case 11: MoveStackTop(); break;
      case 12: Op(Opcode::MSPBP); break;
      case 13: LoopStep(); break;
      case 14: Loop(); break;
      case 15: PushConstant(); Op(Arithmetic()); PopCell(); break;
      case 16: PushCell(); Op(Arithmetic()); PopCell(); break;
      case 17: CellOperation(); break;
      default: AnyByte(); break;
    }
  }
};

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
  const std::vector<uint8_t> file = ProgramMaker(data, size).Make();
  std::string plain;
  if (RunProgram(file, true, plain) != Outcome::Ended) return 0;
  std::string fused;
  RunProgram(file, false, fused);
  if (plain != fused) {
    // Standard error: fuzz/run.sh closes standard output, and a trap does not
    // flush it.
    std::fprintf(stderr, "fused and plain runs differ\nplain: %.300s\nfused: %.300s\n", plain.c_str(), fused.c_str());
    __builtin_trap();
  }
  return 0;
}
