#include "compiler/debug_lines.h"

#include <sys/stat.h>

#include "fsys/debug_lines.h"
#include "fsys/output_file.h"

namespace quarn {

bool TakeDebugLines(DebugLines& lines) {
  if (!AsmOut().TakeDebugRuns(lines.Runs, lines.Key)) return false;
  const uint32_t files = SourceFileCount();
  lines.Files.reserve(files);
  for (uint32_t number = 1; number <= files; ++number) lines.Files.push_back(SourceFileName(number));
  // A run may name a file only once it was numbered.
  for (const DebugLineRun& run : lines.Runs)
    if (run.File > files) return false;
  return true;
}

std::string DebugLinesText() {
  DebugLines lines;
  return TakeDebugLines(lines) ? FormatDebugLines(lines) : std::string();
}

bool WriteDebugLinesFile(const std::string& asmName, const std::string& sourceName, const std::string& text) {
  const std::string name = DebugLinesFileFor(asmName);
  struct stat source;
  struct stat target;
  if (::stat(name.c_str(), &target) == 0) {
    // A FIFO or a device there would be written through, and a FIFO
    // without a reader would stop the compile.
    if (!S_ISREG(target.st_mode)) return false;
    if (::stat(sourceName.c_str(), &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
      return false;
  }
  OutputFile output(name);
  return output.Write({text});
}

}  // namespace quarn
