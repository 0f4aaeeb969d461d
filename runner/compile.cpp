/*
 * Compiles source text and loads the program only when compilation succeeded; otherwise the block
 * stays null and the diagnostics are passed on.
 */
#include "runner/compile.h"

#include "quarn/compiler.h"

namespace quarn::runner {

CompiledSource CompileSource(const std::string& name, const std::string& text) {
  CompiledSource result;
  CompiledProgram program = CompileProgram(name, text);
  if (program.Succeeded)
    result.Block = LoadProgram(program, name);
  else
    result.Diagnostics = std::move(program.Diagnostics);
  return result;
}

}  // namespace quarn::runner
