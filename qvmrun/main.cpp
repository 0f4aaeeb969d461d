// qvmrun: the VM host. Registers "cos", loads "test.cod" from the current
// directory (with "test.cdbg" beside it, when there is one, for the source
// positions in its reports), selects its "main" and runs it once. The exit status is 0 only
// when main ran to its end or handed control back by SLEEP or WAIT, nothing
// was reported and all output reached standard output.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "qmath.h"
#include "quarn/q_exception.h"
#include "quarn/vm.h"

namespace {

constexpr const char* kCodeFile = "test.cod";
constexpr const char* kEntry = "main";

quarn::QSignature g_cos_signature;
int g_fatal_reports = 0;

// The default report, counted: any report makes the run a failure.
void CountFatalError(int32_t contextId, std::string_view message) {
  ++g_fatal_reports;
  quarn::DefaultFatalError(contextId, message);
}

void Report(const std::string& message) { quarn::CurrentFatalErrorHook()(0, message); }

// The one context; the unhandled-error line reads its position.
quarn::QContext& Context() {
  static quarn::QContext context;
  return context;
}

// Whether main ran and stopped in a way that is no failure.
bool RunTestFile() {
  using namespace quarn;
  g_cos_signature.ResultType = kKindSingle;
  g_cos_signature.ParamTypes = {kKindSingle};
  static QMath math;
  RegisterExternal("cos", &math, QMathCos, g_cos_signature);

  QContext& context = Context();
  const QCodeBlock* block = LoadCodeBlock(kCodeFile);
  if (block == nullptr) return false;  // reported by the loader
  context.AttachCodeBlock(block);
  if (!context.SelectEntry(kEntry)) {
    Report(std::string("no entry ") + kEntry + " in " + kCodeFile);
    return false;
  }
  if (context.IsFinished()) {
    Report(std::string("entry ") + kEntry + " at offset " + std::to_string(context.IP()) + " is outside the code of " +
           kCodeFile);
    return false;
  }
  Run(context);
  const QStopReason stop = context.LastStop();
  return stop == QStopReason::Finished || stop == QStopReason::Sleep || stop == QStopReason::Wait;
}

// Standard output is the program's only report: losing any of it, also a
// part lost in an earlier flush, is a failure.
bool OutputWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

}  // namespace

int main() {
  quarn::SetFatalErrorHook(CountFatalError);
  bool ran = false;
  try {
    ran = RunTestFile();
  } catch (const std::exception& error) {
    // With test.cdbg beside test.cod, the line names the source position
    // and the calls in progress, as the fatal-error reports do.
    quarn::ReportUnhandledError(quarn::PositionedMessage(Context(), error.what()));
  } catch (...) {
    quarn::ReportUnhandledError(quarn::PositionedMessage(Context(), "unknown failure"));
  }
  const bool written = OutputWritten();
  return ran && g_fatal_reports == 0 && written ? 0 : 1;
}
