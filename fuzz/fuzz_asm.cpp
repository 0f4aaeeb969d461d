// libFuzzer harness: arbitrary bytes as assembly text. A text that assembles
// must survive the code-file image round trip and its own listing: writing
// and reading the image, and listing the file and assembling the listing,
// give the same file again. Any difference stops the run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qasm/assembler.h"
#include "qasm/code_file.h"
#include "qasm/diagnostics.h"
#include "qasm/listing.h"

namespace {

bool SameFile(const quarn::CodeFile& a, const quarn::CodeFile& b) {
  if (a.DataSize != b.DataSize || a.Code != b.Code || a.Symbols.size() != b.Symbols.size()) return false;
  for (size_t i = 0; i < a.Symbols.size(); ++i)
    if (a.Symbols[i].Name != b.Symbols[i].Name || a.Symbols[i].Address != b.Symbols[i].Address) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quarn::CodeFile file;
  quarn::AssemblyError error;
  if (!quarn::Assemble(text, file, error)) {
    std::string shown = quarn::FormatDiagnostic("fuzz.asm", error.Line, error.Problem);
    if (shown.empty()) __builtin_trap();
    return 0;
  }

  std::string image = quarn::SerializeCodeFile(file);
  quarn::CodeFile read;
  std::string problem;
  if (!quarn::ParseCodeFile(image, read, problem) || !SameFile(file, read)) __builtin_trap();

  std::string listing = quarn::ListCodeFile(file, "fuzz.cod");
  quarn::CodeFile relisted;
  if (!quarn::Assemble(listing, relisted, error) || !SameFile(file, relisted)) __builtin_trap();
  return 0;
}
