#include "compiler/diagnostics.h"

#include <cstdio>
#include <ostream>

#include "LexLib/lexlib.h"
#include "quarn/q_exception.h"

namespace quarn {

bool ErrorFlag = false;

namespace {
std::ostream* output_sink = nullptr;
}

void SemanticError(int32_t line, const std::string& message) {
  std::printf("error (line %d, file %s): %s\n", static_cast<int>(line), yyfilename.c_str(), message.c_str());
  ErrorFlag = true;
}

void SetOutputSink(std::ostream* sink) { output_sink = sink; }

void EmitLine(const std::string& text) {
  if (output_sink == nullptr) return;
  output_sink->write(text.data(), static_cast<std::streamsize>(text.size()));
  output_sink->write("\r\n", 2);
  if (!*output_sink) throw QException("compiler:EmitLine", "could not write the output file");
}

void ResetDiagnostics() {
  ErrorFlag = false;
  output_sink = nullptr;
}

}  // namespace quarn
