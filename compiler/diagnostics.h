#pragma once

#include <cstddef>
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
// The same naming [file], for a place the scanner has left.
void SemanticError(int32_t line, const std::string& file, const std::string& message);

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
// Both are inline for the common line: one that fits in the current block
// and reaches no sink at once.
struct LineBuffer {
  char* At = nullptr;     // where the next line goes
  char* Limit = nullptr;  // lines fit below it without further checks
  bool Direct = false;    // a committed line only moves At
};
extern LineBuffer line_buffer;
char* LineRoomSlow(size_t size);
void CommitLineSlow(char* end);

// A line longer than the room left (one that started an empty block) may
// end past Limit: the room is then negative.
inline char* LineRoom(size_t size) {
  const std::ptrdiff_t room = line_buffer.Limit - line_buffer.At;
  if (room >= 2 && size <= static_cast<size_t>(room) - 2) return line_buffer.At;
  return LineRoomSlow(size);
}
inline void CommitLine(char* end) {
  end[0] = '\r';
  end[1] = '\n';
  if (line_buffer.Direct)
    line_buffer.At = end + 2;
  else
    CommitLineSlow(end);
}

// Clears ErrorFlag and the output sink (start of a compilation).
void ResetDiagnostics();

}  // namespace quarn
