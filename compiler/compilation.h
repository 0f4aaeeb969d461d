#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>

#include "compiler/in_memory.h"

namespace quarn {

// The steps of one compilation that quarnc and CompileToAssembly share.

// Clears the scanner and opens [sourceName] as its first input, from
// [sourceText] when given, else from disk. False, after "Could not open",
// when the source cannot be read or is empty.
bool OpenSource(const std::string& sourceName, const std::string* sourceText);

// Parses the opened input; the reduction of the whole program checks, folds
// and generates it into [file] (or [stream] when file is nullptr). A require
// is answered by [reader] when it is set, else from disk. The output is
// detached again when this returns or throws. After a clean compile
// [debugLines], when given, gets the debug-lines text of the output.
void ParseAndGenerate(std::FILE* file, std::ostream* stream, const RequireReader* reader,
                      std::string* debugLines = nullptr);

// The reader the require action asks while a compilation runs; nullptr
// when required files are read from disk.
const RequireReader* CurrentRequireReader();

}  // namespace quarn
