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
  template <bool kCounted>
  static void Execute(QContext& context);
  // Reports a fault of the code at the context's IP and finishes the context.
  static void EndWithCodeFault(QContext& context, const std::string& what);
};

}  // namespace quarn
