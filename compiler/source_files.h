#pragma once

#include <cstdint>
#include <string>

#include "LexLib/lexlib.h"
#include "compiler/ast.h"

namespace quarn {

// The source files of one parse, numbered from 1 in the order they are first
// read. A node keeps the number of the file it was built in (Root::File), so
// that a diagnostic found after the whole input was read, as the checker's
// are, names that file and not the one the scanner ended in. 0 stands for no
// file: nodes the checker or the folder make, and trees built by hand.

// Forgets every file and numbers the one the scanner reads; the parse calls
// it when it starts.
void ResetSourceFiles();

// Takes up the scanner's file after an include was opened. From then on
// the scanner may leave a file at any token (the end of an included file
// takes it back to the one that required it), so the file is taken up
// after each token as well.
void FollowIncludedFile();

// Stamps [node] with the scanner's place: the line it is on (yylineno) and
// the file it reads.
inline void StampPlace(Root& node);

// Gives [to] the line and file of [from].
inline void CopyPlace(Root& to, const Root& from);

// The name of the file [node] was built in; for a node without one, the file
// the scanner reads (yyfilename).
const std::string& FileOf(const Root& node);

// The number of files read so far and the name of file [number] (1 to that
// count), for the debug lines of the output.
uint32_t SourceFileCount();
const std::string& SourceFileName(uint32_t number);

// SemanticError at the node's line, naming the node's file.
void SemanticErrorAt(const Root& node, const std::string& message);

// The File value of a node whose file number does not fit in it: the number
// is then kept beside the node.
constexpr uint8_t kFileKeptBeside = UINT8_MAX;

// The scanner's file as StampPlace writes it; only this unit changes it.
struct ScannerFile {
  uint32_t Number = 0;  // its number
  uint8_t File = 0;     // the File value of nodes stamped now
};
extern ScannerFile scanner_file;

// The out of line parts of the inline functions.
void KeepFileBeside(const Root& node, uint32_t number);
uint32_t FileNumberOf(const Root& node);

inline void StampPlace(Root& node) {
  node.Line = yylineno;
  node.File = scanner_file.File;
  if (scanner_file.File == kFileKeptBeside) KeepFileBeside(node, scanner_file.Number);
}

inline void CopyPlace(Root& to, const Root& from) {
  to.Line = from.Line;
  to.File = from.File;
  if (from.File == kFileKeptBeside) KeepFileBeside(to, FileNumberOf(from));
}

}  // namespace quarn
