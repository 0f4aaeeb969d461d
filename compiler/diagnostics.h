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
// written in big blocks. FlushOutput writes out the rest (held output stays
// held); it throws QException when a write fails, as EmitLine does.
void SetOutputFile(std::FILE* file);
void FlushOutput();

// While output is held, lines gather in memory and reach no sink until
// ReleaseHeldOutput writes them out (it throws as EmitLine does);
// DropHeldOutput forgets them. Code generation holds its lines until the
// whole program has been checked, since an error found late leaves the
// output empty.
void HoldOutput();
void ReleaseHeldOutput();
void DropHeldOutput();

// EmitLine without a copy: LineRoom returns room for a line of at most
// [size] characters, the caller writes the line there and passes its end to
// CommitLine, which adds CR LF. No other output call may come in between.
char* LineRoom(size_t size);
void CommitLine(char* end);

// Clears ErrorFlag and the output sink (start of a compilation).
void ResetDiagnostics();

}  // namespace quarn
