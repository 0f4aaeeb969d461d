#include "runner/compile.h"

#include "compiler/in_memory.h"
#include "quarn/compiler.h"

namespace quarn::runner {

CompiledSource CompileSource(const std::string& name, const std::string& text) {
  CompiledSource result;
  AssemblyResult assembly = CompileToAssembly(name, text);
  if (!assembly.Succeeded) {
    result.Diagnostics = std::move(assembly.Diagnostics);
    return result;
  }
  CompiledProgram program = AssembleProgram(name, assembly.Assembly);
  if (!program.Succeeded) {
    result.Diagnostics = std::move(program.Diagnostics);
    return result;
  }
  result.Block = LoadProgram(program, name);
  return result;
}

}  // namespace quarn::runner
