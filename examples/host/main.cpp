// An example host for the Quarn virtual machine. It offers scripts two
// methods of its own, answers their TRAP, GET, SIGNAL and WAIT through its
// hooks, and runs a script to its end, resuming it each time it sleeps or
// waits.
//
// Usage: quarn_host <code file>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "quarn/q_exception.h"
#include "quarn/vm.h"

namespace {

// The host object that scripts see as "robot".
struct Robot {
  int32_t battery = 80;
  bool door_open = false;
  int door_requests = 0;
};

// Hooks are plain functions without a user pointer, so the object they
// answer for lives at namespace scope.
Robot robot;

// repeat(Integer times, String text): prints the text that many times (at
// most kMaxRepeats) on one line and answers how many characters that was.
quarn::QNativeResult Repeat(void* owner, const quarn::QArgWord* args, int32_t count) {
  (void)owner;
  if (count != 2) return quarn::QNativeResult::FromInteger(0);
  constexpr int32_t kMaxRepeats = 100;
  int32_t times = args[0].Integer < kMaxRepeats ? args[0].Integer : kMaxRepeats;
  // The empty text arrives as a null pointer.
  std::string_view text = args[1].String != nullptr ? args[1].String : "";
  std::string line;
  for (int32_t i = 0; i < times; ++i) line += text;
  std::cout << "host: repeat(" << args[0].Integer << ", \"" << text << "\") prints " << line << '\n';
  return quarn::QNativeResult::FromInteger(static_cast<int32_t>(line.size()));
}

// ratio(Integer part, Integer whole): part / whole as a Single; 0 for a whole
// of 0.
quarn::QNativeResult Ratio(void* owner, const quarn::QArgWord* args, int32_t count) {
  auto* robot_owner = static_cast<Robot*>(owner);
  if (count != 2 || args[1].Integer == 0) return quarn::QNativeResult::FromSingle(0.0f);
  float result = static_cast<float>(args[0].Integer) / static_cast<float>(args[1].Integer);
  std::cout << "host: ratio(" << args[0].Integer << ", " << args[1].Integer << ") for a robot at "
            << robot_owner->battery << "%\n";
  return quarn::QNativeResult::FromSingle(result);
}

void OnFatalError(int32_t context_id, std::string_view message) {
  std::cout << "host: [" << context_id << "] vm error: " << message << '\n';
}

void OnTrap(int32_t context_id, std::string_view text) {
  std::cout << "host: [" << context_id << "] trap: " << text << '\n';
}

// The only property the host knows is robot.battery; every other one is Null.
void OnGet(const quarn::Variant& object, std::string_view key, quarn::Variant& result) {
  bool is_robot = object.IsString() && object.StringValue() == "robot";
  if (is_robot && key == "battery") {
    result = quarn::Variant::Integer(robot.battery);
  } else {
    result = quarn::Variant::Null();
  }
  std::cout << "host: get " << (is_robot ? "robot" : "?") << "." << key << '\n';
}

void OnSignal(int32_t context_id, std::string_view name) {
  std::cout << "host: [" << context_id << "] signal: " << name << '\n';
}

// The door stays shut until the host opens it between two runs.
bool OnWait(int32_t context_id, std::string_view name) {
  bool go_on = name != "door" || robot.door_open;
  if (name == "door") ++robot.door_requests;
  std::cout << "host: [" << context_id << "] wait for " << name << ": " << (go_on ? "go on" : "not yet")
            << '\n';
  return go_on;
}

const char* StopText(quarn::QStopReason reason) {
  switch (reason) {
    case quarn::QStopReason::NotRun: return "not run";
    case quarn::QStopReason::Finished: return "finished";
    case quarn::QStopReason::Sleep: return "sleeping";
    case quarn::QStopReason::Wait: return "waiting";
    case quarn::QStopReason::Budget: return "out of budget";
    case quarn::QStopReason::ValueError: return "value error";
    case quarn::QStopReason::CodeFault: return "code fault";
    case quarn::QStopReason::StackFault: return "stack fault";
    case quarn::QStopReason::Exception: return "failed";
  }
  return "?";
}

bool RegisterMethods() {
  quarn::QSignature repeat;
  repeat.ResultType = quarn::kKindInteger;
  repeat.ParamTypes = {quarn::kKindInteger, quarn::kKindString};
  quarn::QSignature ratio;
  ratio.ResultType = quarn::kKindSingle;
  ratio.ParamTypes = {quarn::kKindInteger, quarn::kKindInteger};
  return quarn::RegisterExternal("repeat", nullptr, Repeat, repeat) &&
         quarn::RegisterExternal("ratio", &robot, Ratio, ratio);
}

void InstallHooks() {
  quarn::SetFatalErrorHook(OnFatalError);
  quarn::SetTrapHook(OnTrap);
  quarn::SetGetHook(OnGet);
  quarn::SetSignalHook(OnSignal);
  quarn::SetWaitHook(OnWait);
}

// Runs [context] until its code has finished, resuming it after each SLEEP
// and WAIT. Returns the exit status of the program.
int RunToEnd(quarn::QContext& context) {
  // A script that never stops sleeping must not keep the host forever.
  constexpr int kMaxTurns = 100;
  for (int turn = 1; turn <= kMaxTurns; ++turn) {
    quarn::Run(context);
    quarn::QStopReason stop = context.LastStop();
    std::cout << "host: turn " << turn << " ended: " << StopText(stop) << '\n';
    if (stop == quarn::QStopReason::Wait && robot.door_requests >= 2 && !robot.door_open) {
      std::cout << "host: opening the door\n";
      robot.door_open = true;
    }
    if (stop == quarn::QStopReason::ValueError || stop == quarn::QStopReason::CodeFault ||
        stop == quarn::QStopReason::StackFault)
      return 1;
    if (context.IsFinished()) return 0;
  }
  std::cout << "host: the script is still running after " << kMaxTurns << " turns\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cout << "usage: quarn_host <code file>\n";
    return 2;
  }
  try {
    if (!RegisterMethods()) return 1;
    InstallHooks();
    quarn::SetInputText("hello from the host");

    const quarn::QCodeBlock* block = quarn::LoadCodeBlock(argv[1]);
    if (block == nullptr) return 1;

    quarn::QContext context;
    context.SetContextId(7);
    context.AttachCodeBlock(block);
    if (!context.SelectEntry("main")) {
      std::cout << "host: " << argv[1] << " has no main\n";
      return 1;
    }
    int status = RunToEnd(context);
    std::cout << "host: done, status " << status << '\n';
    return status;
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  }
}
