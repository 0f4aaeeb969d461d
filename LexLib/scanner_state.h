#pragma once

#include <array>
#include <cstdint>

#include "LexLib/lexlib.h"

// Run-time state shared by the input stack and the matching engine.
namespace quarn::lexlib {

// Characters not yet scanned, used as a stack: the next character to come
// out is Chars[Top - 1].
struct PushBackBuffer {
  std::array<char, kInputBufferSize> Chars;
  int32_t Top = 0;
};
extern PushBackBuffer InputBuffer;

// Refills the empty buffer with the top file's next line; 0 at the end of
// the top file or when no file is open, else the line's first character.
char get_char_from_file();

// Next character of the input: the rest of the current line (with its
// trailing newline) and pushed-back characters first, then the next line of
// the top file. 0 at the end of the top file or when no file is open.
inline char get_char() {
  if (InputBuffer.Top > 0) return InputBuffer.Chars[--InputBuffer.Top];
  return get_char_from_file();
}

// Makes [c] the next character to come out; fatal when the buffer is full.
inline void unget_char(char c) {
  if (InputBuffer.Top == kInputBufferSize) fatal("input buffer overflow");
  InputBuffer.Chars[InputBuffer.Top++] = c;
}

// Pops the exhausted top file. False when scanning goes on in the outer file,
// true when the input has ended.
bool yywrap();

// Empties the push-back buffer.
void ClearBuffer();

// Closes every open file.
void CloseAllInputs();

}  // namespace quarn::lexlib
