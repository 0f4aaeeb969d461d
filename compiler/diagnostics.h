#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quarn {

// Set by every diagnostic; never cleared during a compilation.
extern bool ErrorFlag;

// Writes "error (line N, file F): message" to standard output, where F is the
// file the scanner is reading, and sets ErrorFlag.
void SemanticError(int32_t line, const std::string& message);

// The ".asm" output: EmitLine writes [text] and CR LF to the sink set here.
// A failed write throws QException. With no sink set, lines are dropped.
// Setting a sink (or none) drops what a file sink still holds: call
// FlushOutput first. It never throws, so it may run during unwinding.
void SetOutputSink(std::ostream* sink);
void EmitLine(std::string_view text);

// The compiler's own output file: lines are gathered in a large buffer and
// written in big blocks. FlushOutput writes out the rest; it throws
// QException when a write fails, as EmitLine does.
void SetOutputFile(std::FILE* file);
void FlushOutput();

// Clears ErrorFlag and the output sink (start of a compilation).
void ResetDiagnostics();

}  // namespace quarn
