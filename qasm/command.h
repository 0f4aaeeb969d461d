#pragma once

#include <string>
#include <vector>

namespace quarn {

// The qasm command line without the program name:
//   FILE.asm [-o OUTPUT]   assemble FILE.asm into OUTPUT (default: FILE.cod)
//   -l FILE.cod            print a listing of a code file
// Messages and the listing go to standard output. Returns the exit status:
// 0 on success, 1 on any failure, a failed write to standard output among
// them. OUTPUT is written as OutputFile describes.
int RunQasm(const std::vector<std::string>& arguments);

}  // namespace quarn
