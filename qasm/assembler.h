#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "qasm/code_file.h"

namespace quarn {

// The first problem found in an assembly text: its 1-based line and what is wrong.
struct AssemblyError {
  int64_t Line = 0;
  std::string Problem;
};

// The longest assembly text taken, the largest code size a code file can
// state (a signed 32-bit field): no line encodes to more code bytes than its
// text holds, so any text within it gives code that fits, and what the
// assembler keeps stays in proportion to it. A longer text, an endless
// stream among them, is refused once the limit is passed.
inline constexpr size_t kMaxTextSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Translates a whole assembly text into a code file. Returns true and fills
// [file], or returns false and fills [error] with the first problem.
//
// Lines (blanks are spaces and tabs; blanks before a line's text are skipped):
//   blank line                 ignored
//   ; text                     comment, ignored
//   n: rest                    location field of a listing: the offset n is
//                              skipped and rest is read as a line of its own
//   $DATA n                    the data size, 0 to kMaxDataSize, exactly once
//                              in a text that has any line besides blank
//                              lines and comments
//   $SYMBOL name Ln            a symbol record for label n (name: the text
//                              between the single space and the last blank)
//   Ln:                        defines label n at the current code offset
//   MNEMONIC [operand]         one instruction; mnemonics are upper case,
//                              TOI, TOF, TOS, BAND and BOR stand for FTOI,
//                              ITOF, FTOS, AND and OR, and MOD is refused
//   .BYTE b ...                raw code bytes, 0 to 255 each
//   .SYMBOL address [b ...]    a symbol record with a raw address and name bytes
//
// Operands follow the mnemonic after blanks: a decimal int32, "R"n for
// registers, "L"n for jump and call targets (defined before or after), float
// text for PUSHF. PUSHS takes the rest of the line after the one blank that
// ends the mnemonic, verbatim and possibly empty ("PUSHS" alone is the empty
// string too); CALLE takes its name the same way, but not an empty one.
bool Assemble(std::string_view text, CodeFile& file, AssemblyError& error);

// Supplies assembly text piece by piece: copies up to [size] bytes of it to
// [into] and returns how many, 0 once the text is used up.
using TextSource = std::function<size_t(char* into, size_t size)>;

inline constexpr size_t kDefaultPieceSize = size_t{1} << 16;

// The same for a text read from [source] in pieces of about [pieceSize]
// bytes (a line longer than that is gathered whole); [sizeHint] is the
// expected length of the text. Reading stops at the first problem.
bool Assemble(const TextSource& source, size_t sizeHint, CodeFile& file, AssemblyError& error,
              size_t pieceSize = kDefaultPieceSize);

// Where chosen lines of a text start in its code: Lines holds 1-based line
// numbers in increasing order; assembling fills Offsets, one for each, with
// the code offset of the line's first byte of code (the offset the next code
// goes to). A line past the end of the text gets the code size.
struct LineOffsets {
  std::vector<int64_t> Lines;
  std::vector<uint32_t> Offsets;
};

// Assemble, also filling [lineOffsets] when it succeeds.
bool Assemble(const TextSource& source, size_t sizeHint, CodeFile& file, AssemblyError& error,
              LineOffsets& lineOffsets, size_t pieceSize = kDefaultPieceSize);

}  // namespace quarn
