#include "compiler/in_memory.h"

#include <exception>
#include <mutex>
#include <sstream>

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

AssemblyResult CompileToAssembly(std::string_view sourceName, std::string_view sourceText,
                                 const RequireReader& readRequired) {
  std::lock_guard<std::mutex> guard(compile_lock);
  CompileLog log;
  std::ostringstream assembly;
  bool opened = false;
  bool completed = false;
  std::string debugLines;
  {
    Compilation compilation;
    compilation.Diagnostics.Log = &log;
    CompilationScope scope(compilation);
    ScannerScope scanner;
    try {
      const std::string text(sourceText);
      opened = OpenSource(std::string(sourceName), &text);
      ParseAndGenerate(nullptr, &assembly, &readRequired, &debugLines);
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
  if (completed) {
    result.Assembly = std::move(assembly).str();
    result.DebugLines = std::move(debugLines);
  }
  result.Console = std::move(log.Console);
  result.Diagnostics = std::move(log.Diagnostics);
  return result;
}

}  // namespace quarn
