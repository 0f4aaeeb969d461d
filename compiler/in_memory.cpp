#include "compiler/in_memory.h"

#include <exception>
#include <mutex>

#include "LexLib/lexlib.h"
#include "compiler/compilation.h"
#include "diagnostics/diagnostics.h"
#include "quarn/q_exception.h"

namespace quarn {

namespace {

// The scanner and the parser engine keep their state in the process, so
// one compilation runs at a time.
std::mutex compile_lock;

// The scanner's messages ("Could not open ...", "LexLib: ...") join the
// console and the diagnostics of the compilation.
void KeepScannerMessage(const std::string& line, const std::string& file, int32_t lineNumber) {
  ConsoleReport(line, Diagnostic{file, lineNumber, line, {}});
}

// Routes the scanner's messages to the compilation under way and clears the
// scanner at the end, also after a failure.
struct ScannerScope {
  ScannerScope() { SetMessageSink(&KeepScannerMessage); }
  ~ScannerScope() {
    ResetScanner();
    SetMessageSink(nullptr);
  }
};

}  // namespace

AssemblyResult CompileToAssemblyText(std::string_view sourceName, std::string_view sourceText,
                                     const RequireReader& readRequired, AsmText& text) {
  std::lock_guard<std::mutex> guard(compile_lock);
  CompileLog log;
  AsmText assembly;
  bool opened = false;
  bool completed = false;
  std::optional<DebugLines> debugRuns;
  {
    Compilation compilation;
    compilation.Diagnostics.Log = &log;
    CompilationScope scope(compilation);
    ScannerScope scanner;
    try {
      opened = OpenSource(std::string(sourceName), &sourceText);
      // A source line gives a run or two; lines take some twenty bytes.
      AsmOut().ReserveRuns(sourceText.size() / 8);
      ParseAndGenerate(nullptr, &assembly, &readRequired, nullptr, &debugRuns);
      completed = true;
    } catch (const ScannerStopped&) {
      // Its "LexLib: " line is in the log already.
    } catch (const std::exception& error) {
      // quarnc ends here with its unhandled-error line and an empty output.
      const std::string line = UnhandledErrorLine(error.what());
      ConsoleReport(line, Diagnostic{yyfilename, yylineno, line, {}});
    }
  }

  AssemblyResult result;
  result.Succeeded = completed && opened && log.Diagnostics.empty();
  text = AsmText{};
  if (completed) {
    text = std::move(assembly);
    result.DebugRuns = std::move(debugRuns);
  }
  result.Console = std::move(log.Console);
  result.Diagnostics = std::move(log.Diagnostics);
  return result;
}

AssemblyResult CompileToAssembly(std::string_view sourceName, std::string_view sourceText,
                                 const RequireReader& readRequired) {
  AsmText text;
  AssemblyResult result = CompileToAssemblyText(sourceName, sourceText, readRequired, text);
  result.Assembly = text.Joined();
  if (result.DebugRuns.has_value()) result.DebugLines = FormatDebugLines(*result.DebugRuns);
  result.DebugRuns.reset();
  return result;
}

}  // namespace quarn
