#include "quarn/compiler.h"

#include "qasm/assembler.h"
#include "qasm/code_file.h"

namespace quarn {

CompiledProgram AssembleProgram(std::string_view asmName, std::string_view asmText) {
  CompiledProgram program;
  CodeFile file;
  AssemblyError error;
  if (!Assemble(asmText, file, error)) {
    program.Diagnostics.push_back({std::string(asmName), static_cast<int32_t>(error.Line), error.Problem, {}});
    return program;
  }
  const std::string image = SerializeCodeFile(file);
  program.CodeFile.assign(image.begin(), image.end());
  program.Succeeded = true;
  return program;
}

std::shared_ptr<const QCodeBlock> LoadProgram(const CompiledProgram& program, std::string_view name) {
  if (!program.Succeeded) return nullptr;
  return LoadCodeBlockFromMemory(name, program.CodeFile.data(), program.CodeFile.size());
}

}  // namespace quarn
