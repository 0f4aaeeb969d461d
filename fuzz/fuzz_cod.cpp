// libFuzzer harness: arbitrary bytes as a code-file image, loaded from memory,
// attached, entered at "main" and run under an instruction budget, resumed a
// few times as a host would after SLEEP, WAIT or an exhausted budget. A stack
// fault, a code fault or an unregistered external method must end the run:
// no report may follow one.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "checked_run.h"
#include "quarn/vm.h"

namespace {

void Quiet(int32_t, std::string_view) {}

// Whether the input's run has had a report that finishes the context.
bool g_ended = false;

void CheckFatal(int32_t, std::string_view message) {
  if (g_ended) __builtin_trap();
  g_ended = message == "data stack overflow" || message == "data stack underflow" ||
            message.starts_with("bad code: ") || message.starts_with("unregistered external method ");
}
bool Refuse(int32_t, std::string_view) { return false; }

quarn::QNativeResult Cosine(void*, const quarn::QArgWord* args, int32_t) {
  return quarn::QNativeResult::FromSingle(static_cast<float>(std::cos(args[0].Single)));
}

quarn::QNativeResult Mix(void*, const quarn::QArgWord* args, int32_t) {
  int32_t length = 0;
  if (args[2].String != nullptr)
    while (args[2].String[length] != 0) ++length;
  uint32_t sum = static_cast<uint32_t>(args[0].Integer) + args[1].Boolean + static_cast<uint32_t>(length);
  return quarn::QNativeResult::FromInteger(static_cast<int32_t>(sum));
}

bool Setup() {
  quarn::SetFatalErrorHook(CheckFatal);
  quarn::SetTrapHook(Quiet);
  quarn::SetSignalHook(Quiet);
  quarn::SetWaitHook(Refuse);
  quarn::RegisterExternal("cos", nullptr, Cosine, {quarn::kKindSingle, {quarn::kKindSingle}});
  quarn::RegisterExternal("mix", nullptr, Mix,
                          {quarn::kKindInteger, {quarn::kKindInteger, quarn::kKindBoolean, quarn::kKindString}});
  return true;
}

constexpr uint64_t kBudget = 5'000;
constexpr int kRuns = 3;
// Register files beyond this are legal but cost a large allocation per input;
// the loader has already seen such a header by then.
constexpr int32_t kMaxFuzzedDataSize = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  g_ended = false;
  try {
    auto block = quarn::LoadCodeBlockFromMemory("fuzz.cod", data, size);
    if (!block || block->DataSize() > kMaxFuzzedDataSize) return 0;
    quarn::fuzz::RunChecked(*block, kBudget, kRuns);
  } catch (const std::exception&) {
    // Faults that leave Run or the loader are reported to the host as
    // exceptions; the host program turns them into its unhandled-error line.
  }
  return 0;
}
