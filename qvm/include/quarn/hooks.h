#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quarn/variant.h"

namespace quarn {

class QContext;

// The process-wide slots through which the VM reaches its host: the five
// hooks and the trace line. Each slot holds a plain function pointer; every
// context shares them. The text arguments are only valid for the duration of
// the call. During a call made by Run, CurrentContext() (context.h) is the
// context it runs, so a hook finds its context and UserData() without a table
// of its own.
//
// Threads: a setter may be called at any time from any thread, also while
// other threads run code; each call of a hook uses the hook installed at that
// moment. When contexts run on several threads, the hooks are called from
// those threads at the same time and must be safe for that; the defaults are.

// Every VM error report: the loader (context id 0), Push and Pop, the
// interpreter.
using FatalErrorHookFn = void (*)(int32_t contextId, std::string_view message);
// TRAP: the text of the popped value.
using TrapHookFn = void (*)(int32_t contextId, std::string_view text);
// GET: the property [key] of [object]; the hook writes its answer to [result].
using GetHookFn = void (*)(const Variant& object, std::string_view key, Variant& result);
// SIGNAL: the text of the popped name.
using SignalHookFn = void (*)(int32_t contextId, std::string_view name);
// WAIT: true lets execution go on; false makes Run return and retry later.
using WaitHookFn = bool (*)(int32_t contextId, std::string_view name);

// The trace line of each Run that has code to run, written before its first
// instruction; the hook sees the context as Run starts it.
using TraceHookFn = void (*)(const QContext& context);

// Setters install a hook for every context from the next call on. A null
// argument is ignored and the slot keeps its current hook.
void SetFatalErrorHook(FatalErrorHookFn hook);
void SetTrapHook(TrapHookFn hook);
void SetGetHook(GetHookFn hook);
void SetSignalHook(SignalHookFn hook);
void SetWaitHook(WaitHookFn hook);
// SetTraceHook(SilentTrace) turns the trace line off; DefaultTrace restores it.
void SetTraceHook(TraceHookFn hook);

// The hooks currently installed, so a host can wrap or restore them.
FatalErrorHookFn CurrentFatalErrorHook();
TrapHookFn CurrentTrapHook();
GetHookFn CurrentGetHook();
SignalHookFn CurrentSignalHook();
WaitHookFn CurrentWaitHook();
TraceHookFn CurrentTraceHook();

// The defaults the VM installs at start-up.
// Writes "fatal vm error: " and the message as one line to standard output.
void DefaultFatalError(int32_t contextId, std::string_view message);
// Writes "Trap: " and the text as one line to standard output.
void DefaultTrap(int32_t contextId, std::string_view text);
// Answers Null for every object and key.
void DefaultGet(const Variant& object, std::string_view key, Variant& result);
// Does nothing.
void DefaultSignal(int32_t contextId, std::string_view name);
// Answers true: WAIT goes on at once.
bool DefaultWait(int32_t contextId, std::string_view name);
// Writes TraceLine(context) as one line to standard output.
void DefaultTrace(const QContext& context);
// Writes nothing.
void SilentTrace(const QContext& context);

// "QUARN DEBUG: executing <id> at <IP> stack <SP>" for [context], without the
// line end: the line DefaultTrace writes, for a hook that routes it.
std::string TraceLine(const QContext& context);

}  // namespace quarn
