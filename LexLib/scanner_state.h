#pragma once

#include <cstdint>

// Run-time state shared by the input stack and the matching engine.
namespace quarn::lexlib {

// Next character of the input: the rest of the current line (with its
// trailing newline) and pushed-back characters first, then the next line of
// the top file. 0 at the end of the top file or when no file is open.
char get_char();

// Makes [c] the next character to come out; fatal when the buffer is full.
void unget_char(char c);

// Pops the exhausted top file. False when scanning goes on in the outer file,
// true when the input has ended.
bool yywrap();

// Empties the push-back buffer.
void ClearBuffer();

// Closes every open file.
void CloseAllInputs();

}  // namespace quarn::lexlib
