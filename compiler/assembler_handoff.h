#pragma once

#include <string>

namespace quarn {

// Starts "qasm" from the search path with the arguments {"qasm", outputName}
// (no shell: a file name cannot change the command) and waits until it ends.
// Prints "Could not start qasm" when it cannot be started. The assembler's
// exit code and output are not examined.
void RunAssembler(const std::string& outputName);

}  // namespace quarn
