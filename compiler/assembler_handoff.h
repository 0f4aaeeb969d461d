#pragma once

#include <string>

namespace quarn {

// Starts the assembler with the arguments {"qasm", outputName} (no shell: a
// file name cannot change the command) and waits until it ends. The qasm
// beside the compiler's own executable is taken when there is one, so an
// installed tool chain uses its own assembler; otherwise "qasm" is looked
// up on PATH. Prints "Could not start qasm" when it cannot be started.
// True only when the assembler ran and exited with status 0.
bool RunAssembler(const std::string& outputName);

}  // namespace quarn
