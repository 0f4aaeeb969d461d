// libFuzzer harness: arbitrary bytes as a code file for the assembler's
// listing (qasm -l). A file that reads must list, and its listing must
// assemble back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qasm/assembler.h"
#include "qasm/code_file.h"
#include "qasm/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view image(reinterpret_cast<const char*>(data), size);
  quarn::CodeFile file;
  std::string problem;
  if (!quarn::ParseCodeFile(image, file, problem)) return 0;

  std::string listing = quarn::ListCodeFile(file, "fuzz.cod");
  quarn::CodeFile assembled;
  quarn::AssemblyError error;
  if (!quarn::Assemble(listing, assembled, error)) __builtin_trap();
  if (quarn::SerializeCodeFile(assembled) != image) __builtin_trap();
  return 0;
}
