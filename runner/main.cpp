// quarn: compiles a Quarn program in memory, or loads a code file, and runs
// its main with the standard host methods. See HelpText() for the command
// line.
#include <cctype>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quarn/host_methods.h"
#include "quarn/version.h"
#include "quarn/vm.h"
#include "runner/compile.h"
#include "runner/hints.h"
#include "runner/options.h"
#include "runner/run.h"

namespace {

using namespace quarn;
using namespace quarn::runner;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  text = contents.str();
  return !file.bad();
}

// A snippet that defines no main (no word "main" followed by "(") is the
// body of one, on the same line, so the line numbers of its messages stay
// the snippet's own.
std::string SnippetProgram(const std::string& text) {
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find("main"); at != std::string::npos; at = text.find("main", at + 1)) {
    if (at > 0 && isName(text[at - 1])) continue;
    size_t after = at + 4;
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
    if (after < text.size() && text[after] == '(') return text;
  }
  return "void main() { " + text + "\n}\n";
}

void PrintMethods() {
  for (const QStandardMethod& method : StandardMethods())
    std::printf("%-48s /* %s */\n", std::string(method.Declaration).c_str(), std::string(method.Summary).c_str());
}

int RunProgram(const Options& options) {
  RunSettings settings{options.ProgramPath, options.MaxSteps, options.StackCells};
  std::vector<std::string> arguments{options.ProgramPath};
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  std::string input;
  for (size_t i = 0; i < options.Arguments.size(); ++i) input += (i ? " " : "") + options.Arguments[i];
  SetScriptArguments(arguments);
  SetInputText(input);
  RegisterStandardMethods();
  InstallRunnerHooks(options.ProgramPath);

  if (!options.FromSnippet && options.ProgramPath.ends_with(".cod")) {
    const QCodeBlock* block = LoadCodeBlock(options.ProgramPath);
    if (block == nullptr) return kFailure;  // reported through the fatal hook
    return RunMain(*block, settings);
  }

  std::string source;
  if (options.FromSnippet) {
    source = SnippetProgram(options.SnippetText);
  } else if (!ReadFile(options.ProgramPath, source)) {
    ReportError("quarn", "cannot read " + options.ProgramPath);
    return kFailure;
  }
  CompiledSource compiled = CompileSource(options.ProgramPath, source);
  if (compiled.Block == nullptr) {
    std::fflush(stdout);
    std::string lastHint;  // a mistake reported twice on a line gets its hint once
    // Each file a diagnostic names, read once for the hints.
    std::map<std::string, SourceLines> files;
    files.emplace(options.ProgramPath, SourceLines(source));
    for (const Diagnostic& diagnostic : compiled.Diagnostics) {
      std::string text = FormatDiagnostic(diagnostic);
      auto file = files.find(diagnostic.File);
      if (file == files.end()) {
        std::string included;
        if (!ReadFile(diagnostic.File, included)) included.clear();
        file = files.emplace(diagnostic.File, SourceLines(std::move(included))).first;
      }
      std::string hint = HintFor(diagnostic, file->second);
      std::cerr << text << '\n';
      if (hint.empty()) continue;
      hint = diagnostic.File + (diagnostic.Line > 0 ? ":" + std::to_string(diagnostic.Line) : "") + ": hint: " + hint;
      if (hint != lastHint) std::cerr << hint << '\n';
      lastHint = hint;
    }
    if (compiled.Diagnostics.empty()) ReportError(options.ProgramPath, "compilation failed");
    return kFailure;
  }
  return RunMain(*compiled.Block, settings);
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(argc, argv);
  if (!parsed.Valid) {
    std::fprintf(stderr, "quarn: %s\nTry 'quarn --help'.\n", parsed.Error.c_str());
    return kUsageError;
  }
  const Options& options = parsed.Value;
  int status = 0;
  try {
    switch (options.What) {
      case Options::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        break;
      case Options::Action::Version:
        std::printf("quarn %s\n", QUARN_VERSION_STRING);
        break;
      case Options::Action::Methods:
        PrintMethods();
        break;
      case Options::Action::Run:
        status = RunProgram(options);
        break;
    }
  } catch (const std::exception& error) {  // a code file cut short, a failure nothing else handles
    ReportError(options.What == Options::Action::Run ? options.ProgramPath : "quarn", error.what());
    status = kFailure;
  }
  // The program's output is the run's result too: losing any of it fails.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kFailure;
  return status;
}
