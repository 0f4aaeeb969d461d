#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/diagnostic.h"

namespace quarn::runner {

// A source compiled in memory: the loaded block, or the diagnostics that
// stopped it.
struct CompiledSource {
  std::shared_ptr<const QCodeBlock> Block;
  std::vector<Diagnostic> Diagnostics;
};

// Compiles [text], named [name] in messages, assembles it and loads its
// code, all in memory. A require names a file as quarnc reads it.
CompiledSource CompileSource(const std::string& name, const std::string& text);

}  // namespace quarn::runner
