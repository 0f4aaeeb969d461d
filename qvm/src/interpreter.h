#pragma once

#include <string>

#include "quarn/context.h"

namespace quarn {

// The dispatch loop. A class so that it can reach the context's fields, which
// the public interface keeps read-only.
class Interpreter {
 public:
  static void Run(QContext& context);

 private:
  // [kFixedTop] is the stack's top index when it is known when compiling
  // (the default stack every qvmrun context has), else 0: a bound that is a
  // constant keeps the loop's registers free for the machine state.
  template <bool kCounted, int32_t kFixedTop>
  static void Execute(QContext& context);
  // Reports a fault of the code at the context's IP and finishes the context.
  static void EndWithCodeFault(QContext& context, const std::string& what);
};

}  // namespace quarn
