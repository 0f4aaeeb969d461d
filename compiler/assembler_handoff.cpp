#include "compiler/assembler_handoff.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace quarn {

void RunAssembler(const std::string& outputName) {
  // The assembler shares the console: what the compiler printed comes first.
  std::fflush(stdout);
  std::string program = "qasm";
  // A name that starts with "-" would read as an option: pass it as a path.
  std::string argument = outputName.starts_with('-') ? "./" + outputName : outputName;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "qasm", nullptr, nullptr, argv, environ) != 0) {
    std::printf("Could not start qasm\n");
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quarn
