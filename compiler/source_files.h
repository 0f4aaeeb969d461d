#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "LexLib/lexlib.h"
#include "compiler/ast.h"

namespace quarn {

// The source files of one parse, numbered from 1 in the order they are first
// read. A node keeps the number of the file it was built in (Root::File), so
// that a diagnostic found after the whole input was read, as the checker's
// are, names that file and not the one the scanner ended in. 0 stands for no
// file: nodes the checker or the folder make, and trees built by hand.

// The File value of a node whose file number does not fit in it: the number
// is then kept beside the node.
constexpr uint8_t kFileKeptBeside = UINT8_MAX;

// The scanner's file as StampPlace (compiler/compilation.h) writes it.
struct ScannerFile {
  uint32_t Number = 0;  // its number
  uint8_t File = 0;     // the File value of nodes stamped now
};

// The files of one compilation (Compilation::Files); only this unit changes
// them.
struct SourceFiles {
  // Each name once, numbered; Names[n - 1] views the key of number n.
  std::unordered_map<std::string, uint32_t> Numbers;
  std::vector<const std::string*> Names;
  // The name of Scanner.Number, or nullptr before the first file.
  const std::string* CurrentName = nullptr;
  // The numbers that do not fit in a node's File.
  std::unordered_map<const Root*, uint32_t> KeptBeside;
  ScannerFile Scanner;
};

// Numbers the file the scanner reads, the first of the compilation under
// way; the parse calls it when it starts.
void TakeUpFirstSourceFile();

// Takes up the scanner's file after an include was opened. From then on
// the scanner may leave a file at any token (the end of an included file
// takes it back to the one that required it), so the file is taken up
// after each token as well.
void FollowIncludedFile();

// The name of the file [node] was built in; for a node without one, the file
// the scanner reads (yyfilename).
const std::string& FileOf(const Root& node);

// The number of files read so far and the name of file [number] (1 to that
// count), for the debug lines of the output.
uint32_t SourceFileCount();
const std::string& SourceFileName(uint32_t number);

// SemanticError at the node's line, naming the node's file.
void SemanticErrorAt(const Root& node, const std::string& message);

// The out of line parts of StampPlace and CopyPlace.
void KeepFileBeside(const Root& node, uint32_t number);
uint32_t FileNumberOf(const Root& node);

}  // namespace quarn
