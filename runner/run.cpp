#include "runner/run.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "quarn/context.h"
#include "quarn/debug_info.h"
#include "quarn/hooks.h"

namespace quarn::runner {

namespace {

// The hooks are plain function pointers shared by the process, so what they
// need lives here: the name reports carry and how many there were.
std::string g_program_name;
int g_reports = 0;

void WriteLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

// The program's own output: the text alone, as a line.
void PrintTrap(int32_t, std::string_view text) { WriteLine(stdout, text); }

// A report of running code comes worded with its source position and calls
// when the block has a debug map (PositionedMessage); only the others need
// the program's name in front.
void ReportMessage(const QContext* context, std::string_view message) {
  if (context != nullptr && !PositionedMessage(*context, "").empty())
    ReportLine(std::string(message));
  else
    ReportError(g_program_name, std::string(message));
}

void ReportToStderr(int32_t, std::string_view message) {
  ++g_reports;
  ReportMessage(CurrentContext(), message);
}

}  // namespace

void InstallRunnerHooks(const std::string& programName) {
  g_program_name = programName;
  g_reports = 0;
  SetTrapHook(PrintTrap);
  SetTraceHook(SilentTrace);
  SetFatalErrorHook(ReportToStderr);
}

void ReportLine(const std::string& text) {
  std::fflush(stdout);
  WriteLine(stderr, text);
}

void ReportError(const std::string& where, const std::string& message) { ReportLine(where + ": " + message); }

int RunMain(const QCodeBlock& block, const RunSettings& settings) {
  InstallRunnerHooks(settings.ProgramName);
  auto context = std::make_unique<QContext>(settings.StackCells);
  context->AttachCodeBlock(&block);
  if (!context->SelectEntry("main")) {
    ReportError(settings.ProgramName, "no function main to run");
    return 1;
  }
  if (context->IsFinished()) {  // a code file whose main points past its code
    ReportError(settings.ProgramName, "main at offset " + std::to_string(context->IP()) + " lies outside the code");
    return 1;
  }
  // One budget for the whole program: each Run after a SLEEP gets what the
  // Runs before it left.
  const std::string outOfSteps = "stopped after " + std::to_string(settings.MaxSteps) + " steps (--max-steps)";
  uint64_t left = settings.MaxSteps;
  try {
    for (;;) {
      context->SetInstructionBudget(left);
      Run(*context);
      const QStopReason stop = context->LastStop();
      if (stop == QStopReason::Budget) {
        ReportError(settings.ProgramName, outOfSteps);
        return 1;
      }
      if (stop == QStopReason::Sleep || stop == QStopReason::Wait) {
        if (settings.MaxSteps == 0) continue;
        left = context->BudgetLeft();
        if (left > 0) continue;
        ReportError(settings.ProgramName, outOfSteps);
        return 1;
      }
      return stop == QStopReason::Finished && g_reports == 0 ? 0 : 1;
    }
  } catch (const std::exception& error) {  // a floating-point fault, a failing routine
    ReportMessage(context.get(), PositionedMessage(*context, error.what()));
    return 1;
  }
}

}  // namespace quarn::runner
