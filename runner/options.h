#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/context.h"

namespace quarn::runner {

// Enough cells for 100,000 nested calls of a one-parameter function (each
// level holds its argument, the return offset, the saved base pointer and a
// few temporaries), with room to spare: 16 MiB of cells.
inline constexpr int32_t kDefaultStackCells = 1 << 20;
inline constexpr int32_t kMaxStackCells = QContext::kMaxStackCells;

// What the command line asks for.
struct Options {
  enum class Action { Run, Help, Version, Methods };
  Action What = Action::Run;
  // The program: a file (.cod runs as a code file, anything else compiles as
  // source) or, with -e, the text of a snippet.
  std::string ProgramPath;
  bool FromSnippet = false;
  std::string SnippetText;
  // The words after the program, for argc()/argv() and GETC.
  std::vector<std::string> Arguments;
  uint64_t MaxSteps = 0;  // 0: no limit
  int32_t StackCells = kDefaultStackCells;
};

// The command line read into Options, or the reason it is no valid one.
struct ParsedOptions {
  bool Valid = false;
  Options Value;
  std::string Error;  // a usage error, without the program's prefix
};

// Options come before the program; the first word that is no option (or the
// word after "--") is the program and every word after it is an argument.
ParsedOptions ParseOptions(int argc, const char* const* argv);

// The text of --help.
std::string HelpText();

// The name a snippet carries in messages.
inline constexpr const char* kSnippetName = "-e";

}  // namespace quarn::runner
