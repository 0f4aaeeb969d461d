#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// Set by every diagnostic; cleared only at the start of a compilation.
extern bool ErrorFlag;

// Writes "error (line N, file F): message" to standard output, where F is the
// file the scanner is reading, and sets ErrorFlag.
void SemanticError(int32_t line, const std::string& message);
// The same naming [file], for a place the scanner has left.
void SemanticError(int32_t line, const std::string& file, const std::string& message);

}  // namespace quarn
