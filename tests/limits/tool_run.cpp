/*
 * Runs a program through the shell under a time limit and turns the way it ended into a
 * ToolResult. RunTool quotes the paths, collects the merged output until the pipe closes, and only
 * then takes the status apart into an exit code or a signal. HasCrashReport is a separate text
 * search that callers apply to the collected output.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quarn::limits {
namespace {

// A single quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

ToolResult RunTool(const std::filesystem::path& directory, const std::string& program,
                   const std::string& arguments, int timeoutSeconds) {
  // timeout(1) ends the program with SIGKILL after the limit and exits 137;
  // --foreground keeps the program's own signals visible as 128 + signal.
  std::string command = "cd " + Quote(directory.string()) + " && PATH=" + Quote(QASM_DIR) +
                        ":\"$PATH\" timeout --foreground -s KILL " + std::to_string(timeoutSeconds) +
                        " " + Quote(program) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start " + program);
  ToolResult result;
  std::array<char, 65536> chunk;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.Output.append(chunk.data(), got);
  int status = pclose(pipe);
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    // The shell reports a program ended by a signal as 128 + the signal.
    if (code > 128 && code < 128 + 65) {
      // Status 139 gives signal 11 and 137 gives signal 9, the time limit's; ExitCode stays -1 in
      // both.
      result.Signal = code - 128;
      result.TimedOut = result.Signal == 9;
    } else {
      result.ExitCode = code;
    }
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
  return result;
}

// A plain, case-sensitive search: one marker anywhere in the text is enough.
bool HasCrashReport(const std::string& output) {
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Segmentation fault",
                             "terminate called", "Aborted"})
    if (output.find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace quarn::limits
