#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace quarn {

// Set by every diagnostic; never cleared during a compilation.
extern bool ErrorFlag;

// Writes "error (line N, file F): message" to standard output, where F is the
// file the scanner is reading, and sets ErrorFlag.
void SemanticError(int32_t line, const std::string& message);

// The ".asm" output: EmitLine writes [text] and CR LF to the sink set here.
// A failed write throws QException. With no sink set, lines are dropped.
void SetOutputSink(std::ostream* sink);
void EmitLine(const std::string& text);

// Clears ErrorFlag and the output sink (start of a compilation).
void ResetDiagnostics();

}  // namespace quarn
