#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/diagnostic.h"

namespace quarn {

// Set by every diagnostic; cleared only at the start of a compilation.
extern bool ErrorFlag;

// Writes "error (line N, file F): message" to the console, where F is the
// file the scanner is reading, and sets ErrorFlag.
void SemanticError(int32_t line, const std::string& message);
// The same naming [file], for a place the scanner has left.
void SemanticError(int32_t line, const std::string& file, const std::string& message);
// A syntax error: the same, with [near] the text of the token found.
void SyntaxError(int32_t line, const std::string& message, std::string_view near);

// The messages of one compilation when they are kept instead of printed:
// the console text (each line with its "\n") and the diagnostics in order.
struct CompileLog {
  std::string Console;
  std::vector<Diagnostic> Diagnostics;
};

// Where the console lines go from now on: [log], or standard output when it
// is nullptr (the default).
void SetCompileLog(CompileLog* log);

// Writes [line] and a line end to the console.
void ConsoleLine(const std::string& line);
// Writes [line] to the console and records [diagnostic] when the messages
// are kept. Sets no flag: "Could not open" and fatal stops use it.
void ConsoleReport(const std::string& line, Diagnostic diagnostic);

}  // namespace quarn
