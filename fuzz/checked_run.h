#pragma once

#include <cstdint>

#include "quarn/vm.h"

namespace quarn::fuzz {

// Enters "main" of [block] and runs it under [budget] instructions per Run,
// resuming up to [runs] times as a host would after SLEEP, WAIT or an
// exhausted budget. Whatever the code does, the context must stay within its
// stack and keep one register per data element; a violation traps. Faults
// that leave Run propagate to the caller.
inline void RunChecked(const QCodeBlock& block, uint64_t budget, int runs) {
  QContext context;
  context.SetInstructionBudget(budget);
  context.AttachCodeBlock(&block);
  context.SelectEntry("main");
  for (int run = 0; run < runs && !context.IsFinished(); ++run) {
    Run(context);
    if (context.SP() < -1 || context.SP() > context.StackTopIndex()) __builtin_trap();
    if (context.Registers().size() != static_cast<size_t>(block.DataSize())) __builtin_trap();
  }
}

}  // namespace quarn::fuzz
