// An example host that compiles its scripts itself, from text it holds in
// memory, with the compiler library (quarn/compiler.h), and runs them. A
// script's `require` is answered from the host's own table of texts, so no
// file is read or written. It shows the two kinds of error a host reports:
// a compile error with the file and line the compiler names, and a run-time
// error, raised here by a host method, which the VM reports with the source
// line, the function and the calls in progress, from the debug map the
// compiled program carries.
//
// Usage: quarn_compile_host     (no arguments; it prints what it does)

#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/compiler.h"
#include "quarn/q_exception.h"
#include "quarn/vm.h"

namespace {

// The scripts, as a host would keep them in its own store. Quarn source
// lines end in CR LF.
const std::map<std::string, std::string, std::less<>> kScripts = {
    {"greet.q",
     "require \"names.q\"\r\n"
     "void main()\r\n"
     "{\r\n"
     "  int i;\r\n"
     "  for (i = 1; i =< 3; i = i + 1) do greeting(i);\r\n"
     "}\r\n"},
    {"names.q", "string greeting(int n) { return \"hello, guest \" + n; }\r\n"},
    {"broken.q",
     "void main()\r\n"
     "{\r\n"
     "  int count;\r\n"
     "  count = total + 1;\r\n"
     "}\r\n"},
    {"settings.q",
     "int parse(string text);\r\n"
     "int setting(string name, string text)\r\n"
     "{\r\n"
     "  do name + \" \" + parse(text);\r\n"
     "  return parse(text);\r\n"
     "}\r\n"
     "void main()\r\n"
     "{\r\n"
     "  setting(\"width\", \"80\");\r\n"
     "  setting(\"height\", \"tall\");\r\n"
     "  do \"never printed\";\r\n"
     "}\r\n"},
};

std::optional<std::string> ReadScript(const std::string& name) {
  auto found = kScripts.find(name);
  if (found == kScripts.end()) return std::nullopt;
  return found->second;
}

// parse(String text): the text as an Integer. A text that is no number is a
// value-operation error of the script, which the VM reports and which ends
// its run.
quarn::QNativeResult Parse(void*, const quarn::QArgWord* args, int32_t count) {
  const std::string_view text = count == 1 && args[0].String != nullptr ? args[0].String : "";
  int32_t value = 0;
  if (text.empty() || text.size() > 9) throw quarn::VariantError("parse: not a number: " + std::string(text));
  for (char c : text) {
    if (c < '0' || c > '9') throw quarn::VariantError("parse: not a number: " + std::string(text));
    value = value * 10 + (c - '0');
  }
  return quarn::QNativeResult::FromInteger(value);
}

// The VM's last report about the running script: the host prints it when
// the run has ended.
std::string last_fault;

void OnFatalError(int32_t, std::string_view message) { last_fault = std::string(message); }

void OnTrap(int32_t, std::string_view text) { std::cout << "script: " << text << '\n'; }

// Compiles [name] from the host's store, runs its main and reports what went
// wrong. Returns true when the script compiled and ran to its end.
bool CompileAndRun(const std::string& name) {
  std::cout << "host: compiling " << name << '\n';
  quarn::CompileOptions options;
  options.ReadRequired = ReadScript;
  const quarn::CompiledProgram program = quarn::CompileProgram(name, *ReadScript(name), options);
  for (const quarn::Diagnostic& problem : program.Diagnostics)
    std::cout << "host: compile error: " << problem.File << ':' << problem.Line << ": " << problem.Message << '\n';
  if (!program.Succeeded) return false;

  const std::shared_ptr<const quarn::QCodeBlock> block = quarn::LoadProgram(program, name);
  quarn::QContext context;
  context.AttachCodeBlock(block.get());
  if (!context.SelectEntry("main")) {
    std::cout << "host: " << name << " has no main\n";
    return false;
  }
  last_fault.clear();
  quarn::Run(context);
  if (context.LastStop() == quarn::QStopReason::Finished && last_fault.empty()) {
    std::cout << "host: " << name << " finished\n";
    return true;
  }
  std::cout << "host: run-time error: " << last_fault << '\n';
  return false;
}

}  // namespace

int main() {
  try {
    quarn::QSignature parse;
    parse.ResultType = quarn::kKindInteger;
    parse.ParamTypes = {quarn::kKindString};
    if (!quarn::RegisterExternal("parse", nullptr, Parse, parse)) return 1;
    quarn::SetFatalErrorHook(OnFatalError);
    quarn::SetTrapHook(OnTrap);
    quarn::SetTraceHook(quarn::SilentTrace);

    const bool greeted = CompileAndRun("greet.q");
    const bool broken = CompileAndRun("broken.q");
    const bool configured = CompileAndRun("settings.q");
    // The last two are meant to fail; anything else is a failure of the host.
    const bool expected = greeted && !broken && !configured;
    std::cout << "host: done\n";
    return expected ? 0 : 1;
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  }
}
