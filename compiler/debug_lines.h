#pragma once

#include <string>

#include "compiler/asm_writer.h"
#include "compiler/ast.h"
#include "compiler/compilation.h"
#include "compiler/source_files.h"

namespace quarn {

// The source positions of the generated lines (fsys/debug_lines.h has the
// file they go to). The generator opens a SourcePlace for each node it
// writes code for: the lines written while it is open come from the node's
// file and line, and the lines of the node's parent after it from the
// parent's again. A node without a line or file (one the checker or the
// folder made, or a list node) keeps its parent's position.
class SourcePlace {
 public:
  explicit SourcePlace(const Root& node) : saved_(AsmOut().Position()) {
    if (node.Line > 0 && node.File != 0)
      AsmOut().SetPosition({node.File != kFileKeptBeside ? node.File : FileNumberOf(node), node.Line});
  }
  ~SourcePlace() { AsmOut().SetPosition(saved_); }
  SourcePlace(const SourcePlace&) = delete;
  SourcePlace& operator=(const SourcePlace&) = delete;

 private:
  SourcePosition saved_;
};

// The debug-lines file text of the output written so far by AsmOut(), with the
// names of the source files read; empty when the positions were lost. The
// writer hands its positions over: it has none left for a second call.
std::string DebugLinesText();
// The same positions and names without the text; false when they were lost.
bool TakeDebugLines(DebugLines& lines);

// Writes [text] to the debug-lines file of the assembly file [asmName],
// replacing it only once the text is whole; false when it cannot, when its
// name is that of [sourceName]'s file, which is never overwritten, or when
// it names something other than a regular file.
bool WriteDebugLinesFile(const std::string& asmName, const std::string& sourceName, const std::string& text);

}  // namespace quarn
