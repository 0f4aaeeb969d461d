#include "quarn/compiler.h"

#include <algorithm>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "compiler/in_memory.h"
#include "fsys/file_names.h"
#include "qasm/debug_assembly.h"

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

// The program that [assemble] makes: it assembles into its image and debug
// map arguments as AssembleWithDebugLines does.
template <class Assemble>
CompiledProgram AssembleWith(std::string_view asmName, const Assemble& assemble) {
  CompiledProgram program;
  std::string image;
  AssemblyError error;
  if (!assemble(image, program.DebugMap, error)) {
    // A text within kMaxTextSize has fewer lines than int32_t counts.
    const auto line = static_cast<int32_t>(std::min<int64_t>(error.Line, std::numeric_limits<int32_t>::max()));
    program.Diagnostics.push_back({std::string(asmName), line, error.Problem, {}});
    return program;
  }
  program.CodeFile.assign(image.begin(), image.end());
  program.Succeeded = true;
  return program;
}

}  // namespace

CompiledProgram CompileProgram(std::string_view sourceName, std::string_view sourceText,
                               const CompileOptions& options) {
  CompiledProgram program;
  {
    // The compiler's blocks go to the assembler as they are, and each is
    // freed once read: the text never lies in memory twice, nor after it
    // was assembled.
    AsmText text;
    AssemblyResult assembly = CompileToAssemblyText(sourceName, sourceText, options.ReadRequired, text);
    if (assembly.Succeeded) {
      // quarnc names its output as the assembler's input; qasm's messages name it.
      program = AssembleWith(WithExtension(sourceName, ".asm"), [&](auto& image, auto& map, auto& error) {
        // Each block is given back once the assembler has read it.
        const AsmKey key = text.Key;
        const TextSource source = [&text](char* into, size_t size) { return text.ReadOut(into, size); };
        const DebugLines* lines = assembly.DebugRuns.has_value() ? &*assembly.DebugRuns : nullptr;
        return AssembleWithDebugLines(source, key, lines, image, map, error);
      });
    } else {
      program.Diagnostics = std::move(assembly.Diagnostics);
    }
  }
  ReturnFreeMemory();
  return program;
}

CompiledProgram AssembleProgram(std::string_view asmName, std::string_view asmText, std::string_view debugLines) {
  return AssembleWith(asmName, [&](auto& image, auto& map, auto& error) {
    return AssembleWithDebugLines(asmText, debugLines, image, map, error);
  });
}

std::shared_ptr<const QCodeBlock> LoadProgram(const CompiledProgram& program, std::string_view name) {
  if (!program.Succeeded) return nullptr;
  return LoadCodeBlockFromMemory(name, program.CodeFile.data(), program.CodeFile.size(), program.DebugMap.data(),
                                 program.DebugMap.size());
}

}  // namespace quarn
