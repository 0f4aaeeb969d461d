#include "quarn/compiler.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "compiler/in_memory.h"
#include "fsys/file_names.h"
#include "qasm/assembler.h"
#include "qasm/code_file.h"

namespace quarn {

namespace {

// Gives the free memory of the allocator back to the system. A compile
// takes and frees tens of megabytes in big blocks; glibc keeps freed big
// blocks for reuse but, after the first, no longer maps them apart, and
// huge-page-aligned blocks then leave gaps it does not refill, so a host
// that compiles again and again would grow by about one compile's memory
// each time.
void ReturnFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace

CompiledProgram CompileProgram(std::string_view sourceName, std::string_view sourceText,
                               const CompileOptions& options) {
  CompiledProgram program;
  {
    AssemblyResult assembly = CompileToAssembly(sourceName, sourceText, options.ReadRequired);
    if (assembly.Succeeded) {
      // quarnc names its output as the assembler's input; qasm's messages name it.
      program = AssembleProgram(WithExtension(sourceName, ".asm"), assembly.Assembly);
    } else {
      program.Diagnostics = std::move(assembly.Diagnostics);
    }
  }
  ReturnFreeMemory();
  return program;
}

CompiledProgram AssembleProgram(std::string_view asmName, std::string_view asmText) {
  CompiledProgram program;
  CodeFile file;
  AssemblyError error;
  if (!Assemble(asmText, file, error)) {
    // A text within kMaxTextSize has fewer lines than int32_t counts.
    const auto line = static_cast<int32_t>(std::min<int64_t>(error.Line, std::numeric_limits<int32_t>::max()));
    program.Diagnostics.push_back({std::string(asmName), line, error.Problem, {}});
    return program;
  }
  // The file image built in place: the code is the bulk of it.
  const std::string header = CodeFileHeader(file);
  const std::string symbols = CodeFileSymbols(file);
  std::vector<uint8_t>& image = program.CodeFile;
  image.reserve(header.size() + file.Code.size() + symbols.size());
  image.insert(image.end(), header.begin(), header.end());
  image.insert(image.end(), file.Code.begin(), file.Code.end());
  image.insert(image.end(), symbols.begin(), symbols.end());
  program.Succeeded = true;
  return program;
}

std::shared_ptr<const QCodeBlock> LoadProgram(const CompiledProgram& program, std::string_view name) {
  if (!program.Succeeded) return nullptr;
  return LoadCodeBlockFromMemory(name, program.CodeFile.data(), program.CodeFile.size());
}

}  // namespace quarn
