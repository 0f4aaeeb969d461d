#include "diagnostics/diagnostics.h"

#include <cstdio>

#include "LexLib/lexlib.h"

namespace quarn {

bool ErrorFlag = false;

void SemanticError(int32_t line, const std::string& message) { SemanticError(line, yyfilename, message); }

void SemanticError(int32_t line, const std::string& file, const std::string& message) {
  std::printf("error (line %d, file %s): %s\n", static_cast<int>(line), file.c_str(), message.c_str());
  ErrorFlag = true;
}

}  // namespace quarn
