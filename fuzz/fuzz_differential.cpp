// libFuzzer harness: the VM's fast steps against its plain instructions on
// generated code. The input bytes choose functions of two to four
// parameters, called and returned from as the compiler does it, and a main,
// all made of the sequences the compiler writes (frame and register
// arithmetic, compare and branch, loop steps, moves, conversions) with odd
// operands and values, host hooks (TRAP, SIGNAL, WAIT, GET, SLEEP, GETC) and
// host routines that record the stack they see (CALLE). The program runs
// plain (under an instruction budget) and fast (without), and plain up to
// two budget stops taken from the input with the rest fast: every run must
// make the same hook and routine calls with the same state seen and end in
// the same state (tests/qvm/differential_run.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "differential_run.h"
#include "program_generator.h"
#include "quarn/opcodes.h"

namespace {

using quarn::Opcode;

// Turns input bytes into a code file; each step appends one sequence.
class ProgramMaker final : public quarn::fuzz::ProgramGenerator {
 public:
  using ProgramGenerator::ProgramGenerator;

  // Up to three functions, then main; three registers.
  std::vector<uint8_t> Make() {
    const int functions = Byte() % 4;
    for (int f = 0; f < functions && Left(); ++f) Function();
    const int32_t main = Here();
    Op(Opcode::PUSHBP);
    Op(Opcode::MSPBP);
    Op(Opcode::ADDSP, 2 + Byte() % 5);
    while (Room()) Step();
    return CodeFile(3, main);
  }

 private:
  struct Callee {
    int32_t Address;
    int32_t Parameters;
  };

  // Frame cells of main and of a function's locals, a parameter now and then,
  // and rarely one far outside the stack.
  int32_t Displacement() override {
    const uint8_t b = Byte();
    if (b % 29 == 0) return b % 2 ? 700 : -700;
    return static_cast<int32_t>(b % 12) - 5;
  }
  int32_t Constant() override {
    static const int32_t constants[] = {0, 1, 2, -1, 3, 7, INT32_MAX, INT32_MIN, 65536, -2, 1000, 46341};
    return constants[Byte() % 12];
  }
  int32_t Target() override { return Byte() % 16 == 0 ? -1 : static_cast<int32_t>(Byte()) * 3; }
  Opcode Arithmetic() override {
    static const Opcode ops[] = {Opcode::ADD, Opcode::SUB, Opcode::MUL, Opcode::ADD, Opcode::DIV, Opcode::AND, Opcode::OR};
    return ops[Byte() % 7];
  }
  // Registers 0 to 2 exist; 3 and -1 do not.
  int32_t Register() {
    static const int32_t registers[] = {0, 1, 2, 0, 1, 3, -1};
    return registers[Byte() % 7];
  }
  void Float() {
    static const float floats[] = {0.5f, -0.0f, 3e38f, 1e-45f, 2.5f, -7.25f, 16777217.0f, __builtin_nanf("")};
    PushSingle(floats[Byte() % 8]);
  }
  void Value() {
    switch (Byte() % 9) {
      case 0: PushConstant(); break;
      case 1: Float(); break;
      case 2: Text(Opcode::PUSHS, std::string(1, static_cast<char>('0' + Byte() % 4))); break;
      case 3: Op(Opcode::PUSHI, 1); Op(Opcode::PUSHI, Byte() % 2); Op(Opcode::EQ); break;
      case 4: Text(Opcode::PUSHS, Byte() % 2 ? "x" : ""); break;
      case 5: Op(Opcode::PUSHR, Register()); break;
      case 6: Op(Opcode::PUSHI, 0); Text(Opcode::PUSHS, ""); Op(Opcode::GET); break;  // Null
      case 7: PushCell(); break;
      default: PushConstant(); Op(Opcode::ITOF); break;
    }
  }
  // A call of a known function: its arguments, CALL, the result into a cell.
  void Call() {
    if (functions_.empty()) return Value();
    const Callee& f = functions_[Byte() % functions_.size()];
    for (int32_t p = 0; p < f.Parameters; ++p) Value();
    Op(Opcode::CALL, f.Address);
    PopCell();
  }
  // A host routine with its arguments (of the right kinds or not), or one
  // nobody registered.
  void Routine() {
    static const char* const names[] = {"pick2", "pick3", "pick4", "peek", "cos", "nobody"};
    static const int arity[] = {2, 3, 4, 1, 1, 0};
    const int which = Byte() % 6;
    for (int a = 0; a < arity[which] - (Byte() % 8 == 0 ? 1 : 0); ++a) Value();
    Text(Opcode::CALLE, names[which]);
  }
  void Hook() {
    switch (Byte() % 6) {
      case 0: Value(); Op(Opcode::TRAP); break;
      case 1: Text(Opcode::PUSHS, "s"); Op(Opcode::SIGNAL); break;
      case 2: Text(Opcode::PUSHS, "w"); Op(Opcode::WAIT); break;
      case 3: Value(); Text(Opcode::PUSHS, Byte() % 2 ? "key" : ""); Op(Opcode::GET); break;
      case 4: Op(Opcode::PUSHI, Byte() % 3); Op(Opcode::SLEEP); break;
      default: Op(Opcode::GETC); break;
    }
  }
  void Step() {
    switch (Byte() % 24) {
      case 0: CellsIntoCell(); break;
      case 1: CellConstantIntoCell(); break;
      case 2: CellConstantCall(); break;
      case 3: Value(); Value(); Op(Arithmetic()); PopCell(); break;
      case 4: CompareCells(); break;
      case 5: CompareCellConstant(); break;
      case 6: CellMove(); break;
      case 7: Value(); PopCell(); break;
      case 8: Op(Opcode::PUSHR, Register()); Op(Opcode::PUSHR, Register()); Op(Arithmetic()); Op(Opcode::POPR, Register()); break;
      case 9: Op(Opcode::PUSHR, Register()); PushConstant(); Op(Arithmetic()); Op(Opcode::POPR, Register()); break;
      case 10: Op(Opcode::PUSHR, Register()); PushCell(); Op(Comparison()); Branch(); break;
      case 11: Value(); Op(Opcode::POPR, Register()); break;
      case 12: LoopStep(); break;
      case 13: Loop(); break;
      case 14: Call(); break;
      case 15: Routine(); break;
      case 16: Hook(); break;
      case 17: {
        // A conversion, stored or left on the stack.
        Value();
        const uint8_t form = Byte();
        Op(form % 3 == 0 ? Opcode::ITOF : form % 3 == 1 ? Opcode::FTOI : Opcode::ITOS);
        if (form & 4) PopCell();
        break;
      }
      case 18: MoveStackTop(); break;
      case 19: FrameEntry(); break;
      case 20: Op(Opcode::MBPSP); Op(Opcode::POPBP); Op(Opcode::RET); break;
      case 21: Op(Opcode::JMP, Target()); break;
      case 22: Op(Opcode::MTSD, static_cast<int32_t>(Byte() % 4)); break;
      default: AnyByte(); break;
    }
  }
  // PUSHBP MSPBP ADDSP locals, a body over the parameters (-2 down to
  // -(n + 1)) and locals, the result into the first parameter's cell, then
  // MBPSP POPBP MTSD n SUBSP n RET.
  void Function() {
    const Callee f{Here(), 2 + Byte() % 3};
    const int32_t locals = Byte() % 3;
    Op(Opcode::PUSHBP);
    Op(Opcode::MSPBP);
    if (locals != 0) Op(Opcode::ADDSP, locals);
    const int steps = 1 + Byte() % 4;
    for (int s = 0; s < steps && Left(); ++s) {
      if (Byte() % 2) {
        Op(Opcode::PUSHDISP, -2 - Byte() % f.Parameters);
        Op(Opcode::PUSHDISP, Byte() % 2 ? -2 - Byte() % f.Parameters : 1);
        Op(Arithmetic());
        Op(Opcode::POPDISP, Byte() % 2 && locals != 0 ? 1 : -2 - Byte() % f.Parameters);
      } else {
        Step();
      }
    }
    Op(Opcode::PUSHDISP, -2 - Byte() % f.Parameters);
    Op(Opcode::POPDISP, -1 - f.Parameters);
    Op(Opcode::MBPSP);
    Op(Opcode::POPBP);
    Op(Opcode::MTSD, f.Parameters);
    Op(Opcode::SUBSP, f.Parameters);
    Op(Opcode::RET);
    functions_.push_back(f);
  }

  std::vector<Callee> functions_;
};

void Differ(const char* what, const std::string& difference) {
  std::fprintf(stderr, "%s differs from the plain run: %.2000s\n", what, difference.c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarn::differential;
  static const bool ready = [] {
    InstallRecordingHooks();
    return true;
  }();
  (void)ready;
  const std::vector<uint8_t> file = ProgramMaker(data, size).Make();
  auto block = quarn::LoadCodeBlockFromMemory("differential", file.data(), file.size());
  if (!block) return 0;
  // The first input byte picks a small stack now and then: its loop differs.
  const int32_t cells = size != 0 && data[0] % 5 == 0 ? 40 : quarn::QContext::kDefaultStackCells;
  Limits limits;
  limits.Instructions = 20'000;
  limits.Runs = 200;
  limits.LongString = 16 * 1024;
  // Generated loops may add a string to itself every few instructions.
  limits.Slice = 24;
  const Outcome plain = Execute(*block, kAllPlain, limits, cells);
  if (!plain.Complete) return 0;
  const Outcome fast = Execute(*block, 0, limits, cells);
  std::string difference = Compare(plain, fast);
  if (!difference.empty()) Differ("the fast run", difference);
  // Two budget stops, from the last input bytes.
  for (size_t i = 1; i <= 2 && plain.PlainInstructions > 1; ++i) {
    const uint64_t pick = size >= i ? data[size - i] : 0;
    const uint64_t stop = 1 + (pick * 257 + i) % plain.PlainInstructions;
    difference = Compare(plain, Execute(*block, stop, limits, cells));
    if (!difference.empty()) Differ(("a fast run after a budget stop at " + std::to_string(stop)).c_str(), difference);
  }
  return 0;
}
