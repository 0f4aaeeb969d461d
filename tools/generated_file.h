#pragma once

#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "fsys/output_file.h"

namespace quarn::tools {

// Writes a generated file whole: [write] fills it, and the bytes replace
// [path] only once they are all written (fsys's OutputFile), so a failed run
// never leaves a half-written output behind. False when the file could not
// be written.
inline bool WriteGenerated(const std::string& path, const std::function<void(std::ostream&)>& write) {
  std::ostringstream text;
  write(text);
  return OutputFile(path).Write({text.view()});
}

}  // namespace quarn::tools
