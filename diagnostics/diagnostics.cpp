/*
 * Turns compile errors into console lines and, when a log is attached, into kept records. Both
 * SemanticError overloads and SyntaxError go through Report, which writes through ConsoleReport
 * and then raises the error flag. Flag and log are looked up in the calling thread's current state
 * at each call.
 */
#include "diagnostics/diagnostics.h"

#include <cstdio>

#include "LexLib/lexlib.h"

namespace quarn {

namespace {

constinit thread_local DiagnosticState* current_state = nullptr;

void Report(int32_t line, const std::string& file, const std::string& message, std::string_view near) {
  ConsoleReport("error (line " + std::to_string(line) + ", file " + file + "): " + message,
                Diagnostic{file, line, message, std::string(near)});
  ErrorFlag() = true;
}

}  // namespace

DiagnosticState& CurrentDiagnostics() {
  static DiagnosticState standing;
  return current_state != nullptr ? *current_state : standing;
}

// Only the pointer is kept, so [state] must outlive its time as the current one; nullptr brings
// back the standing state.
void SetCurrentDiagnostics(DiagnosticState* state) { current_state = state; }

void ConsoleLine(const std::string& line) {
  if (CompileLog* log = CurrentDiagnostics().Log)
    log->Console.append(line).append(1, '\n');
  else
    std::printf("%s\n", line.c_str());
}

void ConsoleReport(const std::string& line, Diagnostic diagnostic) {
  ConsoleLine(line);
  if (CompileLog* log = CurrentDiagnostics().Log) log->Diagnostics.push_back(std::move(diagnostic));
}

void SemanticError(int32_t line, const std::string& message) { Report(line, yyfilename, message, {}); }

void SemanticError(int32_t line, const std::string& file, const std::string& message) {
  Report(line, file, message, {});
}

void SyntaxError(int32_t line, const std::string& message, std::string_view near) {
  Report(line, yyfilename, message, near);
}

}  // namespace quarn
