#pragma once

#include <string>
#include <string_view>

#include "qasm/code_file.h"
#include "quarn/debug_map.h"

namespace quarn {

// A readable listing of [file], headed with [fileName]. The listing is itself
// assembly text that assembles back to the same file, byte for byte:
//   "; ..." lines          comments (header figures, notes on raw bytes)
//   $DATA, $SYMBOL lines   the header and symbols
//   "Ln:" lines            labels, named by their code offset n, for every
//                          jump or call target and symbol address
//   "     n: MNEMONIC op"  one instruction per line behind its offset
//   "     n: .BYTE b ..."  code bytes that are not a whole instruction, and
//                          instructions whose operand has no text form
//   ".SYMBOL a b ..."      a symbol whose address is no instruction offset
//                          or whose name cannot stand on a text line
//
// With [map] (the code-offset map of this code file), a comment line
// "; FILE:LINE" stands before the first instruction of every range of code
// that comes from another source line than the one before it ("; no source
// line" where the map knows none); the comments change nothing assembled.
std::string ListCodeFile(const CodeFile& file, std::string_view fileName, const CodeDebugMap* map = nullptr);

}  // namespace quarn
