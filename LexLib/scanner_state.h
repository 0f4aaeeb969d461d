#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "LexLib/lexlib.h"

// Run-time state shared by the input stack and the matching engine.
namespace quarn::lexlib {

// Matching state: the start condition chosen by the actions, 1 when the next
// token starts a line, and the last character of the previous match (0 when
// none). yydone and yyretval, the token an action has set, are in lexlib.h.
extern int32_t yysstate;
extern int32_t yylstate;
extern char yylastchar;

// Characters not yet scanned: Chars[Pos .. kInputBufferSize), the next one
// to come out first. The buffer is only refilled when it is empty, and a
// line is then placed so that it ends at the top, so the characters always
// end there: a pushed-back character goes just below Pos, and the engine can
// look ahead by index without taking characters out. The bytes past the top
// are padding that lets a short token be copied to yytext in one piece;
// nothing writes them, so the first, a 0, marks the end for a scan that
// tests for the end only where it reads a 0.
struct PushBackBuffer {
  std::array<char, kInputBufferSize + LexText::kCopyWidth> Chars{};
  int32_t Pos = kInputBufferSize;

  int32_t Size() const { return kInputBufferSize - Pos; }
  bool Empty() const { return Pos == kInputBufferSize; }
};
extern PushBackBuffer InputBuffer;

// Puts the top file's next line into the empty buffer; does nothing at the
// end of the top file or when no file is open.
void FillFromFile();

// Next character of the input: the rest of the current line (with its
// trailing newline) and pushed-back characters first, then the next line of
// the top file. 0 at the end of the top file or when no file is open.
inline char get_char() {
  if (InputBuffer.Empty()) {
    FillFromFile();
    if (InputBuffer.Empty()) return 0;
  }
  return InputBuffer.Chars[InputBuffer.Pos++];
}

// Makes [c] the next character to come out; fatal when the buffer is full.
inline void unget_char(char c) {
  if (InputBuffer.Pos == 0) fatal("input buffer overflow");
  InputBuffer.Chars[--InputBuffer.Pos] = c;
}

// Pops the exhausted top file. False when scanning goes on in the outer file,
// true when the input has ended.
bool yywrap();

// The default step, taken when no rule starts at the current character: it
// is dropped, or at the end of a file scanning goes on in the outer one.
// True when the input has ended; the scanner is then cleared.
bool yydefault();

// Clears the scanner: empty buffer and yytext, start condition 0, at a line
// start, no last character.
void yyclear();

// Puts yytext[from ..] back into the input, the last character first, and
// cuts yytext to [from] characters.
void PutBackText(size_t from);

// Empties the push-back buffer.
inline void ClearBuffer() { InputBuffer.Pos = kInputBufferSize; }

// Closes every open file.
void CloseAllInputs();

}  // namespace quarn::lexlib
