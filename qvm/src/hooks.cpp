#include "quarn/hooks.h"

#include <cstdio>

#include "hook_slots.h"

namespace quarn {

namespace detail {
constinit HookSlots g_hooks{};
}  // namespace detail

namespace {

void WriteLine(std::string_view prefix, std::string_view text) {
  std::fwrite(prefix.data(), 1, prefix.size(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

void SetFatalErrorHook(FatalErrorHookFn hook) {
  if (hook) detail::g_hooks.FatalError = hook;
}
void SetTrapHook(TrapHookFn hook) {
  if (hook) detail::g_hooks.Trap = hook;
}
void SetGetHook(GetHookFn hook) {
  if (hook) detail::g_hooks.Get = hook;
}
void SetSignalHook(SignalHookFn hook) {
  if (hook) detail::g_hooks.Signal = hook;
}
void SetWaitHook(WaitHookFn hook) {
  if (hook) detail::g_hooks.Wait = hook;
}

FatalErrorHookFn CurrentFatalErrorHook() { return detail::g_hooks.FatalError; }
TrapHookFn CurrentTrapHook() { return detail::g_hooks.Trap; }
GetHookFn CurrentGetHook() { return detail::g_hooks.Get; }
SignalHookFn CurrentSignalHook() { return detail::g_hooks.Signal; }
WaitHookFn CurrentWaitHook() { return detail::g_hooks.Wait; }

void DefaultFatalError(int32_t, std::string_view message) { WriteLine("fatal vm error: ", message); }

void DefaultTrap(int32_t, std::string_view text) { WriteLine("Trap: ", text); }

void DefaultGet(const Variant&, std::string_view, Variant& result) { result = Variant::Null(); }

void DefaultSignal(int32_t, std::string_view) {}

bool DefaultWait(int32_t, std::string_view) { return true; }

}  // namespace quarn
