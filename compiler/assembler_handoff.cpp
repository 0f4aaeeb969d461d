#include "compiler/assembler_handoff.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

extern char** environ;

namespace quarn {

namespace {

constexpr const char* kAssembler = "qasm";

// The directory of the running executable (links resolved) with "qasm"
// added, or "" when that is no executable file.
std::string AssemblerBesideExecutable() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return "";
  const std::string beside = (self.parent_path() / kAssembler).string();
  if (!std::filesystem::is_regular_file(beside, error) || ::access(beside.c_str(), X_OK) != 0) return "";
  return beside;
}

}  // namespace

bool RunAssembler(const std::string& outputName) {
  // The assembler shares the console: what the compiler printed comes first.
  std::fflush(stdout);
  std::string program = kAssembler;
  // A name that starts with "-" would read as an option: pass it as a path.
  std::string argument = outputName.starts_with('-') ? "./" + outputName : outputName;
  char* argv[] = {program.data(), argument.data(), nullptr};
  // An ignored SIGCHLD, inherited from the caller, would let the assembler
  // be reaped unseen and its status be lost.
  ::signal(SIGCHLD, SIG_DFL);
  const std::string beside = AssemblerBesideExecutable();
  pid_t child = 0;
  const int started = beside.empty() ? posix_spawnp(&child, kAssembler, nullptr, nullptr, argv, environ)
                                     : posix_spawn(&child, beside.c_str(), nullptr, nullptr, argv, environ);
  if (started != 0) {
    std::printf("Could not start qasm\n");
    return false;
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quarn
