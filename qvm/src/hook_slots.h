#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "quarn/hooks.h"

namespace quarn::detail {

// The installed hooks. They are constant-initialised to the defaults, so a
// slot is valid before any code of the VM or the host has run. Each slot is
// atomic, so a host may install a hook while other threads run code: a call
// sees the old hook or the new one, and whatever the host set up before
// installing it.
struct HookSlots {
  std::atomic<FatalErrorHookFn> FatalError{DefaultFatalError};
  std::atomic<TrapHookFn> Trap{DefaultTrap};
  std::atomic<GetHookFn> Get{DefaultGet};
  std::atomic<SignalHookFn> Signal{DefaultSignal};
  std::atomic<WaitHookFn> Wait{DefaultWait};
  std::atomic<TraceHookFn> Trace{DefaultTrace};
};

extern constinit HookSlots g_hooks;

template <class Fn>
inline Fn Installed(const std::atomic<Fn>& slot) noexcept {
  return slot.load(std::memory_order_acquire);
}

inline void ReportFatal(int32_t contextId, std::string_view message) {
  Installed(g_hooks.FatalError)(contextId, message);
}

}  // namespace quarn::detail
