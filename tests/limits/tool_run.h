#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quarn::limits {

// What a finished program left behind: its exit status (or the signal that
// ended it) and everything it wrote to standard output and standard error.
struct ToolResult {
  int ExitCode = -1;   // -1 when the program did not exit normally
  int Signal = 0;      // the signal that ended it, 0 when it exited
  bool TimedOut = false;
  std::string Output;
};

// Runs [program] with [arguments] (a string passed to the shell as is) in
// [directory], with the assembler's folder first on PATH so that the
// compiler finds qasm. A run longer than [timeoutSeconds] is stopped and
// reported as TimedOut; this only guards against hangs.
ToolResult RunTool(const std::filesystem::path& directory, const std::string& program,
                   const std::string& arguments, int timeoutSeconds = 240);

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class ScratchDir : public testing::TempDir {
 public:
  ScratchDir() : TempDir("quarn-limits") {}
};

// True when [output] holds a sanitizer report or a crash report.
bool HasCrashReport(const std::string& output);

}  // namespace quarn::limits
