// libFuzzer harness: arbitrary bytes as a debug map (.cdbg). The first byte
// chooses how the rest is used:
//   bit 0 clear: the rest is the map file as it is, checked against a fixed
//                program whose calls go three deep and end in a fault;
//   bit 0 set:   the rest is a map body, given the header and checksum that
//                make it a map of that program, so the table checks are
//                what refuses it;
//   bit 1 set:   the program is the input's own code (two bytes of length,
//                then a code-file image) and the map follows it, so reports
//                walk stacks of any shape.
// The map must be applied only when valid and keyed to the program; every
// report of the run, each position lookup and each call chain must stay
// within the code, the stack and the frame limit.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "checked_run.h"
#include "quarn/opcodes.h"
#include "quarn/vm.h"

namespace {

using quarn::Opcode;

void Put(std::vector<uint8_t>& out, Opcode op) { out.push_back(static_cast<uint8_t>(op)); }
void Put(std::vector<uint8_t>& out, Opcode op, int32_t operand) {
  Put(out, op);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(uint32_t(operand) >> shift));
}

// c (at 0) reads a frame cell far above the stack; b (at 10) calls c, a (at
// 20) calls b, main (at 30) calls a.
std::vector<uint8_t> FixedProgram() {
  std::vector<uint8_t> code;
  const int32_t starts[] = {0, 10, 20, 30};
  for (int f = 0; f < 4; ++f) {
    Put(code, Opcode::PUSHBP);
    Put(code, Opcode::MSPBP);
    if (f == 0)
      Put(code, Opcode::PUSHDISP, 1000);
    else
      Put(code, Opcode::CALL, starts[f - 1]);
    Put(code, Opcode::MBPSP);
    Put(code, Opcode::POPBP);
    Put(code, Opcode::RET);
  }
  std::vector<uint8_t> image;
  for (int32_t field : {static_cast<int32_t>(code.size()), 0})
    for (int shift = 0; shift < 32; shift += 8) image.push_back(static_cast<uint8_t>(uint32_t(field) >> shift));
  image.insert(image.end(), code.begin(), code.end());
  image.push_back(4);
  image.insert(image.end(), {'m', 'a', 'i', 'n', 30, 0, 0, 0});
  return image;
}

// [body] wrapped as a map of the code-file image [image].
std::vector<uint8_t> Sealed(const std::vector<uint8_t>& image, const uint8_t* body, size_t size) {
  std::vector<uint8_t> map = {'C', 'D', 'B', 'G', quarn::kDebugMapVersion};
  const quarn::CodeFileKey key = quarn::CodeFileKey::Of(image.data(), image.size());
  for (uint64_t field : {key.Size, key.Hash})
    for (int shift = 0; shift < 64; shift += 8) map.push_back(static_cast<uint8_t>(field >> shift));
  map.insert(map.end(), body, body + size);
  quarn::WordHash hash;
  hash.Update(map.data(), map.size());
  for (int shift = 0; shift < 64; shift += 8) map.push_back(static_cast<uint8_t>(hash.Value() >> shift));
  return map;
}

void CheckChain(const quarn::QContext& context) {
  const std::vector<quarn::QSourcePosition> chain = quarn::CallChain(context, SIZE_MAX);
  if (chain.size() > static_cast<size_t>(context.StackCells()) + 1) __builtin_trap();
  for (size_t i = 1; i < chain.size(); ++i)
    if (chain[i].Offset < 0 || chain[i].Offset >= context.CodeBlock()->CodeSize()) __builtin_trap();
  (void)quarn::PositionedMessage(context, "probe");
}

void CheckReport(int32_t, std::string_view message) {
  if (message.empty()) __builtin_trap();
  if (const quarn::QContext* context = quarn::CurrentContext()) CheckChain(*context);
}
void Quiet(int32_t, std::string_view) {}

bool Setup() {
  quarn::SetFatalErrorHook(CheckReport);
  quarn::SetTrapHook(Quiet);
  quarn::SetSignalHook(Quiet);
  quarn::SetTraceHook(quarn::SilentTrace);
  return true;
}

constexpr uint64_t kBudget = 2'000;
constexpr int32_t kMaxFuzzedDataSize = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  static const std::vector<uint8_t> fixed = FixedProgram();
  (void)ready;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  std::vector<uint8_t> image = fixed;
  if (mode & 2) {
    if (size < 2) return 0;
    const size_t length = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    image.assign(data + 2, data + 2 + length);
    data += 2 + length;
    size -= 2 + length;
  }
  const std::vector<uint8_t> map = (mode & 1) ? Sealed(image, data, size) : std::vector<uint8_t>(data, data + size);
  try {
    auto block = quarn::LoadCodeBlockFromMemory("fuzz.cod", image.data(), image.size(), map.data(), map.size());
    if (!block) return 0;
    const bool valid = block->DebugMapState() == quarn::DebugMapStatus::Valid;
    if (valid != (block->DebugMap() != nullptr)) __builtin_trap();
    if (valid && !(block->DebugMap()->Key() == quarn::CodeFileKey::Of(image.data(), image.size()))) __builtin_trap();
    for (int32_t offset = -1; offset <= block->CodeSize() && offset < 64; ++offset)
      (void)quarn::SourcePositionOf(*block, offset);
    if (block->DataSize() > kMaxFuzzedDataSize) return 0;
    quarn::fuzz::RunChecked(*block, kBudget, 2);
  } catch (const std::exception&) {
    // A cut code image, or a floating-point fault of the fuzzed code.
  }
  return 0;
}
