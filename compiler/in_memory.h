#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/asm_writer.h"
#include "fsys/debug_lines.h"
#include "quarn/diagnostic.h"
#include "quarn/require_reader.h"

namespace quarn {

struct AssemblyResult {
  bool Succeeded = false;               // no diagnostic was reported
  std::string Assembly;                 // exactly the bytes quarnc writes to the .asm file
  std::string DebugLines;               // and to the .qdbg file (fsys/debug_lines.h); empty after an error
  // What DebugLines holds, not yet written as text: CompileToAssemblyText
  // sets this and leaves DebugLines empty.
  std::optional<quarn::DebugLines> DebugRuns;
  std::vector<Diagnostic> Diagnostics;  // in the order quarnc prints them
  std::string Console;                  // what quarnc prints after its banner, up to (not including) qasm's part
};

// Compiles [sourceText] named [sourceName] (used in messages and to resolve
// require relative to it as quarnc does: a required name is opened as it is
// written). Without a reader, require reads files as quarnc does. Writes
// nothing to disk or stdout.
//
// Diagnostics holds every error line of the console, and also the messages
// quarnc prints without the error frame: "Could not open F" (an empty source
// or required file; File is F, Line 0), the scanner's fatal stop
// ("LexLib: ..."), and an error nothing handled, as a source line of 1024 or
// more characters or a QException thrown by [readRequired] ("unhandled
// error: ..."); for these Message is the console line's text.
//
// Each call has a compilation of its own (tree, symbols, labels, output,
// error flag), so repeated calls give the results of separate quarnc runs.
// Safe to call from several threads, one at a time: the scanner (its input
// stack, yylineno, yyfilename, the token values) and the parser engine's
// request flags are process-wide, so calls are serialised by one
// process-wide lock. [readRequired] runs under it and must not call
// CompileToAssembly itself.
AssemblyResult CompileToAssembly(std::string_view sourceName, std::string_view sourceText,
                                 const RequireReader& readRequired = {});

// The same, with the assembly text in the blocks it was written to: [text]
// gets it (what Assembly would hold) and Assembly stays empty. [sourceText]
// is read in place, not copied. For a host that assembles the text at once:
// it never lies in memory twice. The debug lines come in DebugRuns, for an
// assembler that needs no text of them.
AssemblyResult CompileToAssemblyText(std::string_view sourceName, std::string_view sourceText,
                                     const RequireReader& readRequired, AsmText& text);

}  // namespace quarn
