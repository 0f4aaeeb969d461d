// libFuzzer harness: arbitrary bytes as a debug-lines file. The input is an
// assembly text, a 0 byte and the debug-lines text (no 0 byte: the whole
// input is the debug lines of an empty text), so seeds made by the compiler
// keep their key while their runs are mutated. Nothing may crash; what reads
// must read back from its own text; a map that is made must read as a map of
// its code file; and the listing with the map's comments must assemble back
// to the same code file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/debug_lines.h"
#include "qasm/assembler.h"
#include "qasm/code_file.h"
#include "qasm/debug_assembly.h"
#include "qasm/listing.h"
#include "quarn/debug_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view debugLines = split == std::string_view::npos ? input : input.substr(split + 1);

  quarn::DebugLines lines;
  std::string problem;
  if (quarn::ParseDebugLines(debugLines, lines, problem)) {
    quarn::DebugLines again;
    if (!quarn::ParseDebugLines(quarn::FormatDebugLines(lines), again, problem)) __builtin_trap();
    if (again.Key != lines.Key || again.Files != lines.Files || again.Runs != lines.Runs) __builtin_trap();
  }

  std::string codeFile;
  std::vector<uint8_t> map;
  quarn::AssemblyError error;
  if (!quarn::AssembleWithDebugLines(text, debugLines, codeFile, map, error) || map.empty()) return 0;
  quarn::CodeDebugMap read;
  if (quarn::ReadDebugMap(map.data(), map.size(), quarn::CodeFileKey::Of(codeFile.data(), codeFile.size()), read) !=
      quarn::DebugMapStatus::Valid)
    __builtin_trap();
  quarn::CodeFile file;
  if (!quarn::ParseCodeFile(codeFile, file, problem)) return 0;
  quarn::CodeFile listed;
  if (!quarn::Assemble(quarn::ListCodeFile(file, "fuzz.cod", &read), listed, error)) __builtin_trap();
  if (quarn::SerializeCodeFile(listed) != codeFile) __builtin_trap();
  return 0;
}
