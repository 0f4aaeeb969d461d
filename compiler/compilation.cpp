#include "compiler/compilation.h"

#include "LexLib/lexlib.h"
#include "compiler/asm_writer.h"
#include "compiler/debug_lines.h"
#include "compiler/parser.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

namespace {

const RequireReader* require_reader = nullptr;

// Detaches the output and the reader when the parse ends, also by an
// exception.
struct ParseScope {
  explicit ParseScope(const RequireReader* reader) { require_reader = reader; }
  ~ParseScope() {
    AsmOut.SetSink(nullptr);
    require_reader = nullptr;
  }
};

}  // namespace

bool OpenSource(const std::string& sourceName, const std::string* sourceText) {
  ResetScanner();
  return sourceText != nullptr ? OpenInputText(sourceName, *sourceText) : OpenInput(sourceName);
}

void ParseAndGenerate(std::FILE* file, std::ostream* stream, const RequireReader* reader, std::string* debugLines) {
  ParseScope scope(reader != nullptr && *reader ? reader : nullptr);
  ResetSymbols();
  ResetDiagnostics();
  if (file != nullptr)
    AsmOut.SetFile(file);
  else
    AsmOut.SetSink(stream);
  yylineno = 1;
  yystart(scNormal);
  yyparse();
  AsmOut.Flush();
  if (debugLines != nullptr && !ErrorFlag) *debugLines = DebugLinesText();
}

const RequireReader* CurrentRequireReader() { return require_reader; }

}  // namespace quarn
