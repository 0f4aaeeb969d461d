#include "runner/compile.h"

namespace quarn::runner {

CompiledSource CompileSource(const std::string& name, const std::string& text) {
  (void)text;
  CompiledSource result;
  result.Diagnostics.push_back(Diagnostic{name, 0, "this build of quarn runs code files only", ""});
  return result;
}

}  // namespace quarn::runner
