#pragma once

#include <string_view>

#include "quarn/context.h"

namespace quarn::detail {

// Makes [context] what CurrentContext() gives on this thread until the
// object goes, then restores the one before, so nested runs unwind in order.
class CurrentContextScope {
 public:
  explicit CurrentContextScope(QContext* context) noexcept;
  CurrentContextScope(const CurrentContextScope&) = delete;
  CurrentContextScope& operator=(const CurrentContextScope&) = delete;
  ~CurrentContextScope();

 private:
  QContext* previous_;
};

// A report of the loader or the registry: context id 0, and no current
// context during the call, even when a hook of a running context caused it.
void ReportWithoutContext(std::string_view message);

}  // namespace quarn::detail
