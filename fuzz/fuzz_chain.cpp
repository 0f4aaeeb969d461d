// libFuzzer harness for the whole tool chain in one process: arbitrary bytes
// as a Quarn source, compiled as fuzz_compiler does; a clean ".asm" output is
// assembled, loaded from memory and run from "main" under an instruction
// budget. The VM thus meets the code shapes the compiler really writes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "compiler/driver.h"
#include "qasm/assembler.h"
#include "qasm/code_file.h"
#include "checked_run.h"
#include "quarn/vm.h"

// The compilation step: LLVMFuzzerTestOneInput of fuzz_compiler.cpp, renamed
// when it is built into this harness.
extern "C" int CompileOneInput(const uint8_t* data, size_t size);
std::string CompiledAssembly();

namespace {

void Quiet(int32_t, std::string_view) {}

quarn::QNativeResult Cosine(void*, const quarn::QArgWord* args, int32_t) {
  return quarn::QNativeResult::FromSingle(args[0].Single * 0.5f);
}

bool Setup() {
  quarn::SetFatalErrorHook(Quiet);
  quarn::SetTrapHook(Quiet);
  quarn::RegisterExternal("cos", nullptr, Cosine, {quarn::kKindSingle, {quarn::kKindSingle}});
  return true;
}

constexpr uint64_t kBudget = 20'000;
constexpr int kRuns = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  CompileOneInput(data, size);
  std::string text = CompiledAssembly();
  if (text.empty()) return 0;

  quarn::CodeFile file;
  quarn::AssemblyError error;
  if (!quarn::Assemble(text, file, error)) return 0;
  std::string image = quarn::SerializeCodeFile(file);
  try {
    auto block = quarn::LoadCodeBlockFromMemory("chain.cod", image.data(), image.size());
    if (!block) return 0;
    quarn::fuzz::RunChecked(*block, kBudget, kRuns);
  } catch (const std::exception&) {
    // Floating-point faults leave Run as exceptions, as in the host program.
  }
  return 0;
}
