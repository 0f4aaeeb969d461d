// quarnc <input file>: compiles a Quarn source file to assembly text and
// hands it to the assembler.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "compiler/driver.h"
#include "quarn/q_exception.h"

int main(int argc, char** argv) {
  int exitCode = 1;
  try {
    exitCode = quarn::Compile(argc, argv, quarn::AtEnd::LeaveToExit);
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  }
  // The console is the compiler's only report: losing any of it is a
  // failure too, also a part lost in an earlier flush.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) std::_Exit(1);
  // The tree and the symbol tables live until the program ends; freeing
  // millions of nodes one by one at exit would cost more than the code
  // generation, and nothing of it is visible. Every file is closed by now.
  std::_Exit(exitCode);
}
