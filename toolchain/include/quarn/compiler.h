#pragma once

// The Quarn compiler and assembler as a library: a host turns source text or
// assembly text into a code file in memory and loads it into the VM, with
// nothing read from or written to disk (unless its require reader does) and
// nothing printed.
//
// Threads: every function here may be called from any thread. Compiles are
// serialised by one process-wide lock (the scanner and the parser keep
// process-wide state), so compiles on several threads are safe but take
// turns; assembling and loading run in parallel.
#include "quarn/version.h"  // first: it stops a compile below C++20 with a plain message

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/diagnostic.h"
#include "quarn/require_reader.h"  // RequireReader

namespace quarn {

struct CompileOptions {
  // Empty: required files are read as quarnc reads them, relative to the
  // working directory.
  RequireReader ReadRequired;
};

// What a compile or an assembly gave.
struct CompiledProgram {
  // True when a code file was made and nothing was reported.
  bool Succeeded = false;
  // The code file, byte for byte what quarnc and qasm write to the ".cod"
  // file; empty unless Succeeded.
  std::vector<uint8_t> CodeFile;
  // The code file's debug map, byte for byte what qasm writes to the
  // ".cdbg" file beside it: the source file and line of each code offset.
  // LoadProgram applies it, so the VM's reports name source lines. Empty
  // when there is none.
  std::vector<uint8_t> DebugMap;
  // Every message, in the order quarnc and qasm print them: the compiler's
  // (quarnc's console lines as data, diagnostic.h), or, when it reported
  // none, the assembler's one message, which names the ".asm" text (File,
  // Line) as qasm does and holds the text qasm prints after
  // "qasm: FILE(LINE): ".
  std::vector<Diagnostic> Diagnostics;
};

// Compiles [sourceText] as quarnc compiles a source file named [sourceName]
// and assembles the result as qasm does, with the debug map. [sourceName]
// names the source in the messages and the debug map; the assembly text is
// named after it with the extension ".asm", as quarnc names its output.
CompiledProgram CompileProgram(std::string_view sourceName, std::string_view sourceText,
                               const CompileOptions& options = {});

// Assembles [asmText] as qasm assembles a ".asm" file; [asmName] names the
// text in the message. [debugLines] is the text of the ".qdbg" file quarnc
// wrote beside it: when it describes exactly this text, the program gets
// its debug map; otherwise (none, stale or damaged) it gets none.
CompiledProgram AssembleProgram(std::string_view asmName, std::string_view asmText,
                                std::string_view debugLines = {});

// The code block of a program that succeeded, with its debug map applied
// when it has one, or nullptr for a program that did not succeed. It is not
// cached under [name], which appears in the VM's reports only; it lives as
// long as the last share of it (each context it is attached to holds one).
// A program put together by hand is loaded as LoadCodeBlockFromMemory loads
// an image: a bad one gives nullptr after the loader's report, or throws.
std::shared_ptr<const QCodeBlock> LoadProgram(const CompiledProgram& program, std::string_view name);

}  // namespace quarn
