#pragma once

// The Quarn compiler and assembler as a library: a host turns source text or
// assembly text into a code file in memory and loads it into the VM, with
// nothing written to disk or to the console.
#include "quarn/version.h"  // first: it stops a compile below C++20 with a plain message

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/diagnostic.h"

namespace quarn {

// What a compile or an assembly gave.
struct CompiledProgram {
  // True when a code file was made and nothing was reported.
  bool Succeeded = false;
  // The code file, byte for byte what qasm writes to a ".cod" file.
  std::vector<uint8_t> CodeFile;
  // Every problem in the order the tools report them.
  std::vector<Diagnostic> Diagnostics;
};

// Assembles [asmText] as qasm assembles a ".asm" file; [asmName] names the
// text in the diagnostics. Safe to call from any number of threads at once.
CompiledProgram AssembleProgram(std::string_view asmName, std::string_view asmText);

// The code block of a program that succeeded, or nullptr for one that did
// not. It is not cached under [name], which appears in the VM's reports
// only; it lives as long as the last share of it (each context it is
// attached to holds one). Safe to call from any thread.
std::shared_ptr<const QCodeBlock> LoadProgram(const CompiledProgram& program, std::string_view name);

}  // namespace quarn
