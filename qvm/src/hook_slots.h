#pragma once

#include <cstdint>
#include <string_view>

#include "quarn/hooks.h"

namespace quarn::detail {

// The installed hooks. They are constant-initialised to the defaults, so a
// slot is valid before any code of the VM or the host has run.
struct HookSlots {
  FatalErrorHookFn FatalError = DefaultFatalError;
  TrapHookFn Trap = DefaultTrap;
  GetHookFn Get = DefaultGet;
  SignalHookFn Signal = DefaultSignal;
  WaitHookFn Wait = DefaultWait;
};

extern constinit HookSlots g_hooks;

inline void ReportFatal(int32_t contextId, std::string_view message) { g_hooks.FatalError(contextId, message); }

}  // namespace quarn::detail
