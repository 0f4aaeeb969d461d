#include "compiler/compilation.h"

#include "LexLib/lexlib.h"
#include "compiler/debug_lines.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

namespace compilation_detail {
constinit thread_local Compilation* current = nullptr;
}  // namespace compilation_detail

CompilationScope::CompilationScope(Compilation& compilation)
    : previous_(compilation_detail::current), previousDiagnostics_(&CurrentDiagnostics()) {
  compilation_detail::current = &compilation;
  SetCurrentDiagnostics(&compilation.Diagnostics);
}

CompilationScope::~CompilationScope() {
  compilation_detail::current = previous_;
  SetCurrentDiagnostics(previous_ != nullptr ? previousDiagnostics_ : nullptr);
}

void SetDetachedName(const Expr_Id& node, std::string name) {
  CurrentCompilation().Nodes.SetDetachedName(node, std::move(name));
}

const std::string& DetachedName(const Expr_Id& node) { return CurrentCompilation().Nodes.DetachedName(node); }

namespace {

// Detaches the output, the reader and the scanner's file hook when the parse
// ends, also by an exception.
struct ParseScope {
  explicit ParseScope(const RequireReader* reader) : compilation(CurrentCompilation()) {
    compilation.Reader = reader;
  }
  ~ParseScope() {
    compilation.Output.SetSink(nullptr);
    compilation.Reader = nullptr;
    AfterToken = nullptr;
  }
  Compilation& compilation;
};

}  // namespace

bool OpenSource(const std::string& sourceName, const std::string_view* sourceText) {
  ResetScanner();
  return sourceText != nullptr ? OpenInputView(sourceName, *sourceText) : OpenInput(sourceName);
}

void ParseAndGenerate(std::FILE* file, AsmText* text, const RequireReader* reader, std::string* debugLines,
                      std::optional<DebugLines>* debugRuns) {
  ParseScope scope(reader != nullptr && *reader ? reader : nullptr);
  if (file != nullptr)
    AsmOut().SetFile(file);
  else if (text != nullptr)
    AsmOut().SetText();
  else
    AsmOut().SetSink(nullptr);
  Compilation& c = CurrentCompilation();
  c.Streaming = c.OnProgram == nullptr;
  yylineno = 1;
  yystart(scNormal);
  yyparse();
  // A parse that ends without the program's reduction writes nothing.
  if (c.Streaming) c.DropUnits();
  // Nothing reads the tree after the parse: the output's debug lines are
  // made without it, in the memory it gave back.
  CurrentCompilation().Nodes.Release();
  AsmOut().Flush();
  if (debugLines != nullptr && !ErrorFlag()) *debugLines = DebugLinesText();
  if (debugRuns != nullptr && !ErrorFlag()) {
    DebugLines lines;
    if (TakeDebugLines(lines)) *debugRuns = std::move(lines);
  }
  if (file == nullptr && text != nullptr) *text = AsmOut().TakeText();
}

}  // namespace quarn
