// An example host for the Quarn virtual machine. It offers scripts two
// methods of its own and answers their TRAP, GET, SIGNAL and WAIT through its
// hooks. Each script runs on a context whose user data is the robot it
// drives, so the hooks need no table of their own. While the first robot's
// script sleeps, the script is compiled again: the host reloads it, a second
// robot runs the new version, and the first goes on with the old one to its
// end, resumed each time it sleeps or waits. The trace line is turned off.
//
// Usage: quarn_host <code file> <code file compiled again>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "quarn/q_exception.h"
#include "quarn/vm.h"

namespace {

// What a script sees as "robot": the user data of its context.
struct Robot {
  std::string name;
  int32_t battery = 0;
  bool door_open = false;
  int door_requests = 0;
  int turns = 0;
};

// The robot of the context the VM is calling for.
Robot& CurrentRobot() { return *static_cast<Robot*>(quarn::CurrentContext()->UserData()); }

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
// of 0. [owner] is the host's name, given at registration.
quarn::QNativeResult Ratio(void* owner, const quarn::QArgWord* args, int32_t count) {
  const auto* host_name = static_cast<const std::string*>(owner);
  if (count != 2 || args[1].Integer == 0) return quarn::QNativeResult::FromSingle(0.0f);
  float result = static_cast<float>(args[0].Integer) / static_cast<float>(args[1].Integer);
  std::cout << *host_name << ": ratio(" << args[0].Integer << ", " << args[1].Integer << ") for " << CurrentRobot().name
            << " at " << CurrentRobot().battery << "%\n";
  return quarn::QNativeResult::FromSingle(result);
}

void OnFatalError(int32_t context_id, std::string_view message) {
  std::cout << "host: [" << context_id << "] vm error: " << message << '\n';
}

void OnTrap(int32_t context_id, std::string_view text) {
  std::cout << "host: [" << context_id << "] " << CurrentRobot().name << " trap: " << text << '\n';
}

// The only property the host knows is battery, of the context's robot; every
// other one is Null.
void OnGet(const quarn::Variant& object, std::string_view key, quarn::Variant& result) {
  (void)object;
  Robot& robot = CurrentRobot();
  result = key == "battery" ? quarn::Variant::Integer(robot.battery) : quarn::Variant::Null();
  std::cout << "host: get " << robot.name << "." << key << '\n';
}

void OnSignal(int32_t context_id, std::string_view name) {
  std::cout << "host: [" << context_id << "] signal: " << name << '\n';
}

// The door stays shut until the host opens it between two runs.
bool OnWait(int32_t context_id, std::string_view name) {
  Robot& robot = CurrentRobot();
  bool go_on = name != "door" || robot.door_open;
  if (name == "door") ++robot.door_requests;
  std::cout << "host: [" << context_id << "] wait for " << name << ": " << (go_on ? "go on" : "not yet") << '\n';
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

// The owner the host gives "ratio": the VM hands it back on every call.
const std::string kHostName = "host";

bool RegisterMethods() {
  quarn::QSignature repeat;
  repeat.ResultType = quarn::kKindInteger;
  repeat.ParamTypes = {quarn::kKindInteger, quarn::kKindString};
  quarn::QSignature ratio;
  ratio.ResultType = quarn::kKindSingle;
  ratio.ParamTypes = {quarn::kKindInteger, quarn::kKindInteger};
  return quarn::RegisterExternal("repeat", nullptr, Repeat, repeat) &&
         quarn::RegisterExternal("ratio", const_cast<std::string*>(&kHostName), Ratio, ratio);
}

void InstallHooks() {
  quarn::SetFatalErrorHook(OnFatalError);
  quarn::SetTrapHook(OnTrap);
  quarn::SetGetHook(OnGet);
  quarn::SetSignalHook(OnSignal);
  quarn::SetWaitHook(OnWait);
  // The host writes its own lines; the VM's trace line would only be noise.
  quarn::SetTraceHook(quarn::SilentTrace);
}

// A context for [robot] on [block], at the start of main; false after a
// message when the block has none.
bool Start(quarn::QContext& context, int32_t id, Robot& robot, const quarn::QCodeBlock* block) {
  context.SetContextId(id);
  context.SetUserData(&robot);
  context.AttachCodeBlock(block);
  if (context.SelectEntry("main")) return true;
  std::cout << "host: the script of " << robot.name << " has no main\n";
  return false;
}

enum class Turn { Again, Finished, Failed };

// One turn of [context]: runs it until it stops, and opens the door for a
// robot that has asked twice.
Turn RunTurn(quarn::QContext& context) {
  Robot& robot = *static_cast<Robot*>(context.UserData());
  quarn::Run(context);
  quarn::QStopReason stop = context.LastStop();
  std::cout << "host: " << robot.name << " turn " << ++robot.turns << " ended: " << StopText(stop) << '\n';
  if (stop == quarn::QStopReason::Wait && robot.door_requests >= 2 && !robot.door_open) {
    std::cout << "host: opening the door for " << robot.name << '\n';
    robot.door_open = true;
  }
  if (stop == quarn::QStopReason::ValueError || stop == quarn::QStopReason::CodeFault ||
      stop == quarn::QStopReason::StackFault || stop == quarn::QStopReason::Exception)
    return Turn::Failed;
  return context.IsFinished() ? Turn::Finished : Turn::Again;
}

// Runs [context] until its code has finished, resuming it after each SLEEP
// and WAIT. Returns the exit status of the program.
int RunToEnd(quarn::QContext& context) {
  // A script that never stops sleeping must not keep the host forever.
  constexpr int kMaxTurns = 100;
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    Turn result = RunTurn(context);
    if (result != Turn::Again) return result == Turn::Finished ? 0 : 1;
  }
  std::cout << "host: the script is still running after " << kMaxTurns << " turns\n";
  return 1;
}

// Puts [from] in place as [to], as a build that compiles the script again does.
void Install(const char* from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cout << "usage: quarn_host <code file> <code file compiled again>\n";
    return 2;
  }
  try {
    if (!RegisterMethods()) return 1;
    InstallHooks();
    quarn::SetInputText("hello from the host");

    // The host loads its script under one name, whichever build is in place.
    const std::string script = "robot.cod";
    Install(argv[1], script);
    const quarn::QCodeBlock* first_build = quarn::LoadCodeBlock(script);
    if (first_build == nullptr) return 1;
    Robot r1{"R1", 80};
    quarn::QContext first;
    if (!Start(first, 1, r1, first_build) || RunTurn(first) == Turn::Failed) return 1;

    // The script was edited and compiled again: reload it. R1 keeps the
    // build it started with; a robot that starts now runs the new one.
    Install(argv[2], script);
    const quarn::QCodeBlock* second_build = quarn::ReloadCodeBlock(script);
    if (second_build == nullptr) return 1;
    std::cout << "host: reloaded " << script << (second_build != first_build ? ", a new build" : ", unchanged") << '\n';
    Robot r2{"R2", 55};
    quarn::QContext second;
    if (!Start(second, 2, r2, second_build)) return 1;
    int status = RunToEnd(second);
    if (status == 0) status = RunToEnd(first);
    std::cout << "host: done, status " << status << '\n';
    return status;
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  }
}
