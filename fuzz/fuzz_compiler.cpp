// libFuzzer harness: arbitrary bytes as a Quarn source file, compiled in
// process by the compiler's driver. The source and its ".asm" output live in
// a scratch directory, which is the working directory while the compiler
// runs, so include files are looked up there. It holds one fixed include
// file, lib.q; the input's own name stays out of the seeds, so that a source
// cannot require itself (that fan-out is a known limit case, covered by the
// limit tests).
//
// Two things of the real program are replaced here:
// - RunAssembler: the harness defines it, so the assembler is never started
//   (the compiler library's own definition is then not linked in);
// - exit: the scanner's fatal conditions end the program with exit(1); the
//   harness is linked with --wrap=exit and turns such a call into an
//   exception, so the next input starts from a fresh compilation.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "compiler/driver.h"

namespace quarn {
bool RunAssembler(const std::string&) { return true; }
}  // namespace quarn

namespace {

struct ExitCalled {
  int Status;
};

bool g_in_compile = false;

const std::string& ScratchDir() {
  static const std::string path = [] {
    char pattern[] = "/tmp/quarn-fuzz-compiler-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    FILE* lib = std::fopen((std::string(pattern) + "/lib.q").c_str(), "wb");
    if (lib == nullptr) std::abort();
    std::fputs("int shared;\r\nint twice(int n) { return n * 2; }\r\n", lib);
    std::fclose(lib);
    return std::string(pattern);
  }();
  return path;
}

// Enters the scratch directory for one compilation and goes back after it,
// so that libFuzzer's own relative paths keep working.
class InScratchDir {
 public:
  InScratchDir() {
    if (getcwd(previous_, sizeof previous_) == nullptr || chdir(ScratchDir().c_str()) != 0) std::abort();
  }
  ~InScratchDir() {
    if (chdir(previous_) != 0) std::abort();
  }

 private:
  char previous_[4096];
};

}  // namespace

extern "C" void __real_exit(int status);
extern "C" void __wrap_exit(int status) {
  if (g_in_compile) throw ExitCalled{status};
  __real_exit(status);
}

// fuzz_chain builds this file with QUARN_FUZZ_CHAIN defined: the entry point
// is then its compile step, and the output text is handed on.
#ifdef QUARN_FUZZ_CHAIN
#define QUARN_COMPILE_ENTRY CompileOneInput
#else
#define QUARN_COMPILE_ENTRY LLVMFuzzerTestOneInput
#endif

// The ".asm" text the last input compiled to; empty when it had errors.
std::string CompiledAssembly() {
  std::ifstream in(ScratchDir() + "/source-under-test.asm", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

extern "C" int QUARN_COMPILE_ENTRY(const uint8_t* data, size_t size) {
  InScratchDir scratch;
  const char* file = "source-under-test.q";
  FILE* out = std::fopen(file, "wb");
  if (out == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  const char* argv[] = {"quarnc", file, nullptr};
  g_in_compile = true;
  try {
    quarn::Compile(2, argv);
  } catch (const ExitCalled& stop) {
    if (stop.Status != 1) std::abort();
  } catch (const std::exception&) {
    // A source line of 1024 characters or more: the program's unhandled-error
    // line and exit status 1.
  }
  g_in_compile = false;
  // Compile freed its tree and symbols as it returned: memory still held
  // after this point is a leak of this input.
  std::fflush(stdout);
  return 0;
}
