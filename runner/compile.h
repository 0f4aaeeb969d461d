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
  std::unique_ptr<QCodeBlock> Block;
  std::vector<Diagnostic> Diagnostics;
};

// Compiles [text], named [name] in messages, and loads its code.
CompiledSource CompileSource(const std::string& name, const std::string& text);

}  // namespace quarn::runner
