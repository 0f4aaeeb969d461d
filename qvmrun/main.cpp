// qvmrun: the VM host. Registers "cos", loads "test.cod" from the current
// directory, selects its "main" and runs it once.
#include <cstdio>
#include <exception>

#include "qmath.h"
#include "quarn/q_exception.h"
#include "quarn/vm.h"

namespace {

quarn::QSignature g_cos_signature;

void RunTestFile() {
  using namespace quarn;
  g_cos_signature.ResultType = kKindSingle;
  g_cos_signature.ParamTypes = {kKindSingle};
  static QMath math;
  RegisterExternal("cos", &math, QMathCos, g_cos_signature);

  static QContext context;
  const QCodeBlock* block = LoadCodeBlock("test.cod");
  context.AttachCodeBlock(block);
  context.SelectEntry("main");
  Run(context);
}

}  // namespace

int main() {
  try {
    RunTestFile();
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  } catch (...) {
    quarn::ReportUnhandledError("unknown failure");
    return 1;
  }
  std::fflush(stdout);
  return 0;
}
