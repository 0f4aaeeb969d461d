#pragma once

// What the VM program fuzzers share in turning input bytes into code: reading
// the bytes, writing opcodes and operands, the sequences the compiler writes
// that both generate, and the code-file image around the result. A harness
// derives from ProgramGenerator, picks its own operands (frame cells,
// constants, jump targets, arithmetic) and its own mix of steps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "quarn/opcodes.h"

namespace quarn::fuzz {

class ProgramGenerator {
 public:
  ProgramGenerator(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The image of a code file: the code so far, [registers] registers and
  // "main" at offset [main].
  std::vector<uint8_t> CodeFile(int32_t registers, int32_t main) const {
    std::vector<uint8_t> file;
    AppendWord(file, static_cast<int32_t>(code_.size()));
    AppendWord(file, registers);
    file.insert(file.end(), code_.begin(), code_.end());
    file.insert(file.end(), {4, 'm', 'a', 'i', 'n'});
    AppendWord(file, main);
    return file;
  }

 protected:
  // Deleted only as the harness's own generator.
  ~ProgramGenerator() = default;

  // The operands a harness chooses: a frame cell's displacement, an integer
  // constant, a jump or call target and an operation of two values.
  virtual int32_t Displacement() = 0;
  virtual int32_t Constant() = 0;
  virtual int32_t Target() = 0;
  virtual Opcode Arithmetic() = 0;

  // The next input byte; 0 once the input is used up.
  uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
  bool Left() const { return next_ < size_; }
  // Input is left and the code is not yet as long as a harness wants it.
  bool Room() const { return Left() && code_.size() < 4000; }
  int32_t Here() const { return static_cast<int32_t>(code_.size()); }

  void Op(Opcode op) { code_.push_back(static_cast<uint8_t>(op)); }
  void Op(Opcode op, int32_t operand) {
    Op(op);
    AppendWord(code_, operand);
  }
  // An opcode with a string operand.
  void Text(Opcode op, std::string_view text) {
    Op(op);
    code_.insert(code_.end(), text.begin(), text.end());
    code_.push_back(0);
  }
  void PushSingle(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Op(Opcode::PUSHF, static_cast<int32_t>(bits));
  }
  // An input byte as it is: any opcode, or none.
  void AnyByte() { code_.push_back(Byte()); }

  void PushCell() { Op(Opcode::PUSHDISP, Displacement()); }
  void PushConstant() { Op(Opcode::PUSHI, Constant()); }
  void PushCellOrConstant() {
    if (Byte() % 2)
      PushCell();
    else
      PushConstant();
  }
  void PopCell() { Op(Opcode::POPDISP, Displacement()); }
  Opcode Comparison() { return static_cast<Opcode>(static_cast<uint8_t>(Opcode::LT) + Byte() % 5); }
  // JZ or JNZ to [target], or to one the harness picks when it is negative.
  // The branch is chosen first, whichever order a compiler evaluates
  // arguments in, so a given input makes the same code with every compiler.
  void Branch(int32_t target = -1) {
    const Opcode branch = Byte() % 2 ? Opcode::JZ : Opcode::JNZ;
    Op(branch, target >= 0 ? target : Target());
  }

  // a = b op c and a = b op k.
  void CellsIntoCell() {
    PushCell();
    PushCell();
    Op(Arithmetic());
    PopCell();
  }
  void CellConstantIntoCell() {
    PushCell();
    PushConstant();
    Op(Arithmetic());
    PopCell();
  }
  // b op k left as the argument of a call.
  void CellConstantCall() {
    PushCell();
    PushConstant();
    Op(Arithmetic());
    Op(Opcode::CALL, Target());
  }
  // if b cmp c and if b cmp k.
  void CompareCells() {
    PushCell();
    PushCell();
    Op(Comparison());
    Branch();
  }
  void CompareCellConstant() {
    PushCell();
    PushConstant();
    Op(Comparison());
    Branch();
  }
  // a = b.
  void CellMove() {
    PushCell();
    PopCell();
  }
  // A cell and a cell or a constant, and an operation on them.
  void CellOperation() {
    PushCell();
    PushCellOrConstant();
    Op(Arithmetic());
  }
  // A frame's entry with a few locals, or a negative count of them.
  void FrameEntry() {
    Op(Opcode::PUSHBP);
    Op(Opcode::MSPBP);
    Op(Opcode::ADDSP, static_cast<int32_t>(Byte() % 8) - 2);
  }
  void MoveStackTop() { Op(Opcode::ADDSP, static_cast<int32_t>(Byte() % 8) - 3); }
  // i = i +/- k, then i compared with a cell or a constant and a branch to
  // [target], or to one the harness picks when it is negative.
  void LoopStep(int32_t target = -1) {
    const int32_t cell = Displacement();
    Op(Opcode::PUSHDISP, cell);
    PushConstant();
    Op(Byte() % 2 ? Opcode::ADD : Opcode::SUB);
    Op(Opcode::POPDISP, cell);
    Op(Opcode::PUSHDISP, cell);
    PushCellOrConstant();
    Op(Comparison());
    Branch(target);
  }
  // A loop: a body of one operation into a cell, then a step whose branch
  // goes back to the body.
  void Loop() {
    const int32_t body = Here();
    CellOperation();
    PopCell();
    LoopStep(body);
  }

 private:
  static void AppendWord(std::vector<uint8_t>& out, int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
  }

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  std::vector<uint8_t> code_;
};

}  // namespace quarn::fuzz
