// Measures an in-memory compile through quarn/compiler.h, and other programs
// the same way, for bench/compile_memory.sh.
//
//   compile_memory FILE.q [TIMES]   reads FILE.q, compiles it TIMES times
//                                   (default 1) in this process and prints
//                                   one line per compile
//   compile_memory --run CMD ARGS   runs CMD as a child and prints its line
//
// A line: "cpu_ms C maxrss_kb M rss_kb R code_bytes B", where C is user plus
// system time of that compile (or of the child with its own children), M the
// peak resident size so far (getrusage ru_maxrss), R the resident size after
// the compile (what the compile left allocated, with the source and the last
// code file), B the code file's size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "quarn/compiler.h"

namespace {

double CpuMs(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int RunChild(char** command) {
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(command[0], command);
    std::_Exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("cpu_ms %.1f maxrss_kb %ld rss_kb 0 code_bytes 0\n", CpuMs(usage), usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--run") return RunChild(argv + 2);
  if (argc < 2) {
    std::fprintf(stderr, "usage: compile_memory FILE.q [TIMES] | --run COMMAND [ARGS...]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int times = argc > 2 ? std::atoi(argv[2]) : 1;
  for (int i = 0; i < times; ++i) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const quarn::CompiledProgram program = quarn::CompileProgram("big.q", source);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (!program.Succeeded) {
      std::fprintf(stderr, "the program did not compile: %zu problems\n", program.Diagnostics.size());
      return 1;
    }
    std::printf("cpu_ms %.1f maxrss_kb %ld rss_kb %ld code_bytes %zu\n", CpuMs(after) - CpuMs(before), after.ru_maxrss,
                ResidentKb(), program.CodeFile.size());
  }
  return 0;
}
