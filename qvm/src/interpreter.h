#pragma once

#include <string>

#include "quarn/context.h"

namespace quarn {

// The dispatch loop. A class so that it can reach the context's fields, which
// the public interface keeps read-only.
class Interpreter {
 public:
  static void Run(QContext& context);

  // Runs every instruction plain, without the block's translated steps, in
  // the Runs of this thread while set: the reference the translated form is
  // tested against.
  static void SetPlainOnly(bool plain) noexcept;

 private:
  template <bool kCounted, bool kTranslated>
  static void Execute(QContext& context);
  // Reports a fault of the code at the context's IP and finishes the context.
  static void EndWithCodeFault(QContext& context, const std::string& what);
};

}  // namespace quarn
