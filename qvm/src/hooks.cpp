/*
 * Keeps the process-wide hooks through which the VM reaches its host, and supplies the defaults
 * that stand until a host installs its own. Setters swap one atomic slot each, and the interpreter
 * loads a slot anew at each hook call, so a change also reaches runs already under way. The
 * default reports and the trace go to stdout.
 */
#include "quarn/hooks.h"

#include <cstdio>
#include <string>

#include "hook_slots.h"
#include "quarn/context.h"

namespace quarn {

namespace detail {
constinit HookSlots g_hooks{};
}  // namespace detail

namespace {

// One write per line, so that lines of threads that report at the same time
// do not mix.
void WriteLine(std::string_view prefix, std::string_view text) {
  // Written by length, so a percent sign or a zero byte in the text goes out unchanged.
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The trace line and its line end in [buffer]; the length written.
size_t FormatTrace(const QContext& context, char (&buffer)[96]) {
  // Three 32-bit numbers at their longest, 11 characters each, make a line of 68, so the 96 bytes
  // hold it whole.
  int length = std::snprintf(buffer, sizeof buffer, "QUARN DEBUG: executing %d at %d stack %d\n", context.ContextId(),
                             context.IP(), context.SP());
  return length > 0 ? static_cast<size_t>(length) : 0;
}

template <class Fn>
void Install(std::atomic<Fn>& slot, Fn hook) {
  // A null hook leaves the slot as it was, so callers can call what they load without a test.
  if (hook) slot.store(hook, std::memory_order_release);
}

}  // namespace

void SetFatalErrorHook(FatalErrorHookFn hook) { Install(detail::g_hooks.FatalError, hook); }
void SetTrapHook(TrapHookFn hook) { Install(detail::g_hooks.Trap, hook); }
void SetGetHook(GetHookFn hook) { Install(detail::g_hooks.Get, hook); }
void SetSignalHook(SignalHookFn hook) { Install(detail::g_hooks.Signal, hook); }
void SetWaitHook(WaitHookFn hook) { Install(detail::g_hooks.Wait, hook); }
void SetTraceHook(TraceHookFn hook) { Install(detail::g_hooks.Trace, hook); }

FatalErrorHookFn CurrentFatalErrorHook() { return detail::Installed(detail::g_hooks.FatalError); }
TrapHookFn CurrentTrapHook() { return detail::Installed(detail::g_hooks.Trap); }
GetHookFn CurrentGetHook() { return detail::Installed(detail::g_hooks.Get); }
SignalHookFn CurrentSignalHook() { return detail::Installed(detail::g_hooks.Signal); }
WaitHookFn CurrentWaitHook() { return detail::Installed(detail::g_hooks.Wait); }
TraceHookFn CurrentTraceHook() { return detail::Installed(detail::g_hooks.Trace); }

void DefaultFatalError(int32_t, std::string_view message) { WriteLine("fatal vm error: ", message); }

void DefaultTrap(int32_t, std::string_view text) { WriteLine("Trap: ", text); }

void DefaultGet(const Variant&, std::string_view, Variant& result) { result = Variant::Null(); }

void DefaultSignal(int32_t, std::string_view) {}

// True lets WAIT go on; false would put the name back and stop the run.
bool DefaultWait(int32_t, std::string_view) { return true; }

void DefaultTrace(const QContext& context) {
  char buffer[96];
  std::fwrite(buffer, 1, FormatTrace(context, buffer), stdout);
}

// Installing this turns tracing off, which a null hook cannot do.
void SilentTrace(const QContext&) {}

std::string TraceLine(const QContext& context) {
  char buffer[96];
  size_t length = FormatTrace(context, buffer);
  // Drops the line end; the test keeps a failed format's 0 from wrapping around.
  return std::string(buffer, length > 0 ? length - 1 : 0);
}

}  // namespace quarn
