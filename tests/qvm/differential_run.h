#pragma once

// Differential runs of one code block: plain (under an instruction budget,
// one instruction at a time) against fast (without a budget, the combined
// steps). Everything a host can observe is recorded: each call of a hook or
// of a host routine with the state of the context it sees, each return of Run
// that hands control back, and the end state (every register, every stack
// cell, those above the top included, the pointers and the stop reason).
// Budget stops are the one thing the two runs may differ in, so they are left
// out of the record. Shared by the differential tests and fuzz_differential.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quarn/vm.h"

namespace quarn::differential {

// Appends the kind and exact payload of [v]; reals by their bits.
inline void AppendCell(std::string& out, const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Empty: out += 'E'; return;
    case VariantKind::Null: out += 'N'; return;
    case VariantKind::Integer: out += 'I' + std::to_string(v.IntegerValue()); return;
    case VariantKind::Single: out += 'S' + std::to_string(std::bit_cast<uint32_t>(v.SingleValue())); return;
    case VariantKind::Double: out += 'D' + std::to_string(std::bit_cast<uint64_t>(v.DoubleValue())); return;
    case VariantKind::Boolean: out += 'B' + std::to_string(v.BooleanValue()); return;
    case VariantKind::String:
      out += "T" + std::to_string(v.StringValue().size()) + ':';
      out += v.StringValue();
      return;
  }
  out += '?';
}

// The pointers, the sleep count and, with [withStop], the stop reason of
// [c], as one line. Inside a Run the stop reason is still that of the Run
// before, which a budget stop sets, so hooks are not shown it.
inline std::string Pointers(const QContext& c, bool withStop = true) {
  return "IP " + std::to_string(c.IP()) + " SP " + std::to_string(c.SP()) + " BP " + std::to_string(c.BP()) +
         " sleep " + std::to_string(c.SleepCount()) +
         (withStop ? " stop " + std::to_string(static_cast<int>(c.LastStop())) : std::string());
}

// Everything a host can read of [c]: the pointers, every register and every
// stack cell. Runs of Empty cells are counted, not spelled out, so the text
// stays short for a stack that is mostly unused.
inline std::string FullState(const QContext& c) {
  std::string s = Pointers(c) + "\nregisters";
  for (const Variant& r : c.Registers()) {
    s += ' ';
    AppendCell(s, r);
  }
  s += "\ncells";
  int32_t empty = 0;
  for (int32_t i = 0; i <= c.StackTopIndex(); ++i) {
    const Variant& cell = c.StackCell(i);
    if (cell.Kind() == VariantKind::Empty) {
      ++empty;
      continue;
    }
    if (empty != 0) s += " E*" + std::to_string(empty);
    empty = 0;
    s += ' ';
    AppendCell(s, cell);
  }
  if (empty != 0) s += " E*" + std::to_string(empty);
  return s;
}

// The state a hook or routine sees, short enough to keep for every call: the
// pointers in full, the registers and cells as a hash of each kind and
// payload (FNV-1a 64 style, a word at a time).
inline std::string SeenState(const QContext* c, bool withStop = false) {
  if (c == nullptr) return "no context";
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](uint64_t word) { hash = (hash ^ word) * 1099511628211ull; };
  auto cell = [&](const Variant& v) {
    mix(static_cast<uint64_t>(v.KindCode()));
    switch (v.Kind()) {
      case VariantKind::Integer: mix(static_cast<uint32_t>(v.IntegerValue())); break;
      case VariantKind::Single: mix(std::bit_cast<uint32_t>(v.SingleValue())); break;
      case VariantKind::Double: mix(std::bit_cast<uint64_t>(v.DoubleValue())); break;
      case VariantKind::Boolean: mix(static_cast<uint16_t>(v.BooleanValue())); break;
      case VariantKind::String:
        mix(v.StringValue().size());
        for (unsigned char byte : v.StringValue()) mix(byte);
        break;
      default: break;
    }
  };
  for (const Variant& r : c->Registers()) cell(r);
  mix(~uint64_t{0});
  for (int32_t i = 0; i <= c->StackTopIndex(); ++i) cell(c->StackCell(i));
  return Pointers(*c, withStop) + " #" + std::to_string(hash);
}

// What one run left behind.
struct Outcome {
  std::vector<std::string> Events;  // hook and routine calls, hand-backs, in order
  std::string End;                  // FullState at the end, and any escaped failure
  uint64_t PlainInstructions = 0;   // instructions the budgeted Runs executed
  bool Complete = true;             // false: the plain run hit a limit and was dropped
};

// The run being recorded; hooks are process-wide, so one at a time.
inline Outcome*& Recording() {
  static Outcome* current = nullptr;
  return current;
}
inline uint64_t& WaitCalls() {
  static uint64_t calls = 0;
  return calls;
}

// Set: each call keeps the full state it sees, to show where runs differ.
inline bool& KeepFullStates() {
  static bool keep = false;
  return keep;
}

inline void Record(std::string event) {
  if (Recording() == nullptr) return;
  const QContext* c = CurrentContext();
  if (KeepFullStates() && c != nullptr)
    Recording()->Events.push_back(std::move(event) + " | " + FullState(*c));
  else
    Recording()->Events.push_back(std::move(event) + " | " + SeenState(c));
}

inline void RecordFatal(int32_t id, std::string_view text) { Record("fatal " + std::to_string(id) + " " + std::string(text)); }
inline void RecordTrap(int32_t id, std::string_view text) { Record("trap " + std::to_string(id) + " " + std::string(text)); }
inline void RecordSignal(int32_t id, std::string_view text) {
  Record("signal " + std::to_string(id) + " " + std::string(text));
}
// Every other WAIT is refused, so programs that wait hand control back and
// are resumed at the WAIT.
inline bool RecordWait(int32_t id, std::string_view text) {
  const bool go_on = WaitCalls()++ % 2 == 1;
  Record("wait " + std::to_string(id) + " " + std::string(text) + (go_on ? " go" : " refused"));
  return go_on;
}
// Answers Null for an empty key, the key's length otherwise.
inline void RecordGet(const Variant& object, std::string_view key, Variant& result) {
  std::string event = "get ";
  AppendCell(event, object);
  Record(event + " " + std::string(key));
  result = key.empty() ? Variant::Null() : Variant::Integer(static_cast<int32_t>(key.size()));
}

// Host routines, each recording its arguments and the state it sees: "cos"
// as the host program offers it (halved, so the results stay exact), and
// routines of two to four parameters of every kind with every result kind.
inline QNativeResult CosRoutine(void*, const QArgWord* args, int32_t) {
  Record("routine cos " + std::to_string(std::bit_cast<uint32_t>(args[0].Single)));
  return QNativeResult::FromSingle(args[0].Single * 0.5f);
}
inline QNativeResult Pick2Routine(void*, const QArgWord* args, int32_t) {
  Record("routine pick2 " + std::to_string(args[0].Integer) + " " + std::to_string(args[1].Integer));
  return QNativeResult::FromInteger(static_cast<int32_t>(static_cast<uint32_t>(args[0].Integer) - static_cast<uint32_t>(args[1].Integer)));
}
inline QNativeResult Pick3Routine(void*, const QArgWord* args, int32_t) {
  Record("routine pick3 " + std::to_string(args[0].Integer) + " " +
         std::to_string(std::bit_cast<uint32_t>(args[1].Single)) + " " +
         (args[2].String != nullptr ? args[2].String : "(empty)"));
  return QNativeResult::FromString(std::to_string(args[0].Integer) + (args[2].String != nullptr ? args[2].String : ""));
}
inline QNativeResult Pick4Routine(void*, const QArgWord* args, int32_t) {
  Record("routine pick4 " + std::to_string(args[0].Integer) + " " + std::to_string(args[1].Boolean) + " " +
         std::to_string(args[2].Integer) + " " + std::to_string(args[3].Integer));
  return QNativeResult::None();
}
inline QNativeResult PeekRoutine(void*, const QArgWord* args, int32_t) {
  Record("routine peek " + std::to_string(args[0].Integer));
  return QNativeResult::FromSingle(static_cast<float>(args[0].Integer) / 4.0f);
}

// Registers the routines above (once per process; a later call is a no-op).
inline void RegisterRoutines() {
  static const bool registered = [] {
    RegisterExternal("cos", nullptr, CosRoutine, {kKindSingle, {kKindSingle}});
    RegisterExternal("pick2", nullptr, Pick2Routine, {kKindInteger, {kKindInteger, kKindInteger}});
    RegisterExternal("pick3", nullptr, Pick3Routine, {kKindString, {kKindInteger, kKindSingle, kKindString}});
    RegisterExternal("pick4", nullptr, Pick4Routine,
                     {kKindNone, {kKindInteger, kKindBoolean, kKindInteger, kKindInteger}});
    RegisterExternal("peek", nullptr, PeekRoutine, {kKindSingle, {kKindInteger}});
    return true;
  }();
  (void)registered;
}

inline void InstallRecordingHooks() {
  RegisterRoutines();
  SetFatalErrorHook(RecordFatal);
  SetTrapHook(RecordTrap);
  SetSignalHook(RecordSignal);
  SetWaitHook(RecordWait);
  SetGetHook(RecordGet);
  SetTraceHook(SilentTrace);
}

inline void RestoreDefaultHooks() {
  SetFatalErrorHook(DefaultFatalError);
  SetTrapHook(DefaultTrap);
  SetSignalHook(DefaultSignal);
  SetWaitHook(DefaultWait);
  SetGetHook(DefaultGet);
  SetTraceHook(DefaultTrace);
}

// Limits of a plain run; a program beyond them is dropped (Complete false).
struct Limits {
  uint64_t Instructions = 2'000'000;  // in all Runs together
  int Runs = 10'000;                  // Runs that hand control back
  size_t LongString = 64 * 1024;      // the budget bounds time, not memory
  // Instructions per plain Run: the long-string test runs between them, so a
  // string that doubles in a loop must not outgrow memory within one slice.
  uint64_t Slice = 4096;
};

inline bool HoldsLongString(const QContext& c, size_t limit) {
  for (int32_t i = 0; i <= c.StackTopIndex(); ++i)
    if (c.StackCell(i).IsString() && c.StackCell(i).StringValue().size() > limit) return true;
  for (const Variant& r : c.Registers())
    if (r.IsString() && r.StringValue().size() > limit) return true;
  return false;
}

// A wrong fast step can loop for ever where the plain instructions end. The
// watchdog ends the process with a message naming the program when one run
// with fast steps takes longer than kFastRunSeconds, which any program the
// plain run finished stays far below.
inline constexpr int kFastRunSeconds = 30;
class Watchdog {
 public:
  // Names the program being checked in the watchdog's message.
  static void Label(std::string label) {
    std::lock_guard<std::mutex> lock(Get().mutex_);
    Get().label_ = std::move(label);
  }
  static void Arm() {
    Watchdog& dog = Get();
    dog.deadline_ = Now() + int64_t{kFastRunSeconds} * 1000;
  }
  static void Disarm() { Get().deadline_ = 0; }

 private:
  Watchdog() {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int64_t deadline = deadline_;
        if (deadline != 0 && Now() > deadline) {
          std::lock_guard<std::mutex> lock(mutex_);
          std::fprintf(stderr, "a run with fast steps did not end within %d s: %s\n", kFastRunSeconds, label_.c_str());
          std::abort();
        }
      }
    }).detach();
  }
  static Watchdog& Get() {
    static Watchdog* dog = new Watchdog;  // never destroyed: its thread outlives main
    return *dog;
  }
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::atomic<int64_t> deadline_{0};  // milliseconds of the steady clock; 0 unarmed
  std::mutex mutex_;
  std::string label_;
};

// Runs [block] from "main" in a fresh context with [stackCells] cells. The
// first [plainFirst] instructions run plain (all of them when [plainFirst]
// is kAllPlain), the rest fast. Each Run that hands control back (SLEEP,
// WAIT) is followed by another, until the context is finished, a fault
// ended it or a failure escaped.
inline constexpr uint64_t kAllPlain = ~uint64_t{0};
inline Outcome Execute(const QCodeBlock& block, uint64_t plainFirst, const Limits& limits = {},
                       int32_t stackCells = QContext::kDefaultStackCells) {
  Outcome outcome;
  Recording() = &outcome;
  WaitCalls() = 0;
  QContext context(stackCells);
  context.SetContextId(7);
  context.AttachCodeBlock(&block);
  context.SelectEntry("main");
  std::string escaped;
  uint64_t plain_left = plainFirst;
  int hand_backs = 0;
  if (plainFirst != kAllPlain) Watchdog::Arm();
  try {
    for (;;) {
      const uint64_t budget = plain_left == kAllPlain ? limits.Slice : std::min(plain_left, limits.Slice);
      context.SetInstructionBudget(budget);
      const bool resumes_budget_stop = context.LastStop() == QStopReason::Budget;
      if (!resumes_budget_stop) outcome.Events.push_back("run | " + SeenState(&context, true));
      quarn::Run(context);
      if (budget != 0) {
        const uint64_t used = budget - context.BudgetLeft();
        outcome.PlainInstructions += used;
        if (plain_left != kAllPlain) plain_left -= used;
      }
      const QStopReason stop = context.LastStop();
      if (stop != QStopReason::Budget) outcome.Events.push_back("back | " + SeenState(&context, true));
      if (outcome.PlainInstructions > limits.Instructions || HoldsLongString(context, limits.LongString)) {
        outcome.Complete = false;
        break;
      }
      if (stop != QStopReason::Budget && stop != QStopReason::Sleep && stop != QStopReason::Wait) break;
      if (stop != QStopReason::Budget && ++hand_backs > limits.Runs) {
        outcome.Complete = false;
        break;
      }
    }
  } catch (const std::exception& error) {
    escaped = error.what();
  }
  Watchdog::Disarm();
  outcome.End = FullState(context) + "\nescaped '" + escaped + "'";
  Recording() = nullptr;
  return outcome;
}

// The first difference of two event lists, or "" when they are equal.
inline std::string FirstDifference(const std::vector<std::string>& plain, const std::vector<std::string>& fast) {
  for (size_t i = 0; i < std::max(plain.size(), fast.size()); ++i) {
    const std::string p = i < plain.size() ? plain[i] : "(none)";
    const std::string f = i < fast.size() ? fast[i] : "(none)";
    if (p != f) return "event " + std::to_string(i) + "\n plain: " + p + "\n fast:  " + f;
  }
  return "";
}

// "" when [fast] ends as [plain] did, else what differs.
inline std::string Compare(const Outcome& plain, const Outcome& fast) {
  std::string difference = FirstDifference(plain.Events, fast.Events);
  if (difference.empty() && plain.End != fast.End)
    difference = "end state\n plain: " + plain.End + "\n fast:  " + fast.End;
  return difference;
}

// "" when the fast run of [block] after [plainFirst] plain instructions
// ends as [plain] did; else what differs, from runs that keep every state
// a hook saw in full.
inline std::string CompareRun(const QCodeBlock& block, const Outcome& plain, uint64_t plainFirst, const Limits& limits,
                              int32_t stackCells) {
  if (Compare(plain, Execute(block, plainFirst, limits, stackCells)).empty()) return "";
  KeepFullStates() = true;
  const std::string difference =
      Compare(Execute(block, kAllPlain, limits, stackCells), Execute(block, plainFirst, limits, stackCells));
  KeepFullStates() = false;
  return difference;
}

// The budget stops tried on a program of [length] plain instructions: every
// one from [first] on when those runs take at most [work] instructions
// together; else as many as [work] allows (at least a few, at most
// kSpreadStops), spread out with an odd stride, so that stops fall at every
// place of a repeated sequence.
inline constexpr uint64_t kSpreadStops = 150;
inline constexpr uint64_t kStopWork = 10'000'000;
inline std::vector<uint64_t> BudgetStops(uint64_t length, uint64_t work, uint64_t first = 1) {
  std::vector<uint64_t> stops;
  if (first > length) return stops;
  if ((length - first + 1) * length <= work) {
    for (uint64_t k = first; k <= length; ++k) stops.push_back(k);
    return stops;
  }
  const uint64_t count = std::clamp<uint64_t>(work / length, 4, kSpreadStops);
  const uint64_t stride = ((length - first + 1) / count) | 1;
  for (uint64_t k = first; k <= length; k += stride) stops.push_back(k);
  return stops;
}

// "" when the plain run of [block] and its fast run, and budget stops from
// the [firstStop]th instruction on followed by fast runs, agree; else the
// first difference. [work] bounds the instructions spent on budget stops.
// Sets [length] to the plain run's instructions, 0 when it was dropped for
// its limits.
inline std::string CheckProgram(const QCodeBlock& block, const Limits& limits, uint64_t work, uint64_t& length,
                                int32_t stackCells = QContext::kDefaultStackCells, uint64_t firstStop = 1) {
  const Outcome plain = Execute(block, kAllPlain, limits, stackCells);
  length = plain.Complete ? plain.PlainInstructions : 0;
  if (!plain.Complete) return "";
  std::string difference = CompareRun(block, plain, 0, limits, stackCells);
  if (!difference.empty()) return "fast run: " + difference;
  for (uint64_t stop : BudgetStops(plain.PlainInstructions, work, firstStop)) {
    difference = CompareRun(block, plain, stop, limits, stackCells);
    if (!difference.empty()) return "fast run after a budget stop at " + std::to_string(stop) + ": " + difference;
  }
  return "";
}

}  // namespace quarn::differential
