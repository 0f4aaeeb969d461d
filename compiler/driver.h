#pragma once

#include <string>

namespace quarn {

// The whole run of quarnc on its command line: banner, usage, output name,
// scanner input, output file, parse (which generates the code) and the
// assembler hand-off. Returns the exit code: 0 only when the assembler ran
// on the output and succeeded, 1 after usage, a source or output file that
// could not be opened, any diagnostic, or an assembler that could not be
// started or failed. A QException from the source reader (a line of 1024 or
// more characters) passes through to the caller, with the ".asm" file
// closed and left empty.
//
// The compilation's tree and symbols are freed at the end, unless [atEnd]
// leaves them to the end of the process after a normal return, which the
// caller then ends with _Exit: freeing millions of nodes costs more than a
// program that exits at once needs to spend.
enum class AtEnd { Release, LeaveToExit };
int Compile(int argc, const char* const* argv, AtEnd atEnd = AtEnd::Release);

}  // namespace quarn
