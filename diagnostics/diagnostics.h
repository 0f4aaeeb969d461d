#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/diagnostic.h"

namespace quarn {

// The messages of one compilation when they are kept instead of printed:
// the console text (each line with its "\n") and the diagnostics in order.
struct CompileLog {
  std::string Console;
  std::vector<Diagnostic> Diagnostics;
};

// What the diagnostics of one compilation share: the error flag, set by
// every diagnostic, and where the console lines go.
struct DiagnosticState {
  bool ErrorFlag = false;
  CompileLog* Log = nullptr;  // nullptr: standard output
};

// The state of the compilation this thread runs; a compilation sets it for
// its length (compiler/compilation.h). Outside one, a standing state that
// prints to standard output.
DiagnosticState& CurrentDiagnostics();
void SetCurrentDiagnostics(DiagnosticState* state);
inline bool& ErrorFlag() { return CurrentDiagnostics().ErrorFlag; }

// Writes "error (line N, file F): message" to the console, where F is the
// file the scanner is reading, and sets the error flag.
void SemanticError(int32_t line, const std::string& message);
// The same naming [file], for a place the scanner has left.
void SemanticError(int32_t line, const std::string& file, const std::string& message);
// A syntax error: the same, with [near] the text of the token found.
void SyntaxError(int32_t line, const std::string& message, std::string_view near);

// Writes [line] and a line end to the console.
void ConsoleLine(const std::string& line);
// Writes [line] to the console and records [diagnostic] when the messages
// are kept. Sets no flag: "Could not open" and fatal stops use it.
void ConsoleReport(const std::string& line, Diagnostic diagnostic);

}  // namespace quarn
