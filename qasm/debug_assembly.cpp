/*
 * Assembles a text and, when debug lines describe exactly that text, also builds the map from its
 * code offsets to source lines and functions. The overloads form a chain: the one for a whole text
 * wraps it as a source and makes its key, the next parses the debug lines, and the last assembles
 * and builds the map. Line numbers of the runs go into Assemble and their offsets come back,
 * paired with the runs by index. Trouble with the debug lines leaves the map empty but does not
 * fail the assembly.
 */
#include "qasm/debug_assembly.h"

#include <algorithm>
#include <cstdint>

namespace quarn {

std::vector<int64_t> RunLines(const DebugLines& lines) {
  std::vector<int64_t> runLines;
  runLines.reserve(lines.Runs.size());
  for (const DebugLineRun& run : lines.Runs) runLines.push_back(run.Line);
  return runLines;
}

bool BuildCodeDebugMap(const DebugLines& lines, const std::vector<uint32_t>& lineOffsets, const CodeFile& file,
                       const CodeFileKey& key, CodeDebugMap& map) {
  // Offsets and runs are paired by index below, so the counts must agree.
  if (lineOffsets.size() != lines.Runs.size()) return false;
  const size_t codeSize = file.Code.size();
  CodeDebugMapBuilder builder;
  builder.Reserve(lines.Runs.size(), file.Symbols.size());
  // The map's index of each file of [lines], taken in at its first run, so
  // the map holds only the files of its rows, in the order they first occur.
  constexpr uint32_t kNotYet = UINT32_MAX;
  std::vector<uint32_t> fileIndex(lines.Files.size(), kNotYet);
  // The loop ends at the first run at or past the end of the code, which loses no rows as long as
  // the offsets never fall from run to run.
  for (size_t i = 0; i < lines.Runs.size(); ++i) {
    const DebugLineRun& run = lines.Runs[i];
    // A run that starts where the code ends covers no code.
    if (lineOffsets[i] >= codeSize) break;
    const bool placed = run.File != 0 && run.File <= lines.Files.size();
    uint32_t file = 0;
    if (placed) {
      uint32_t& index = fileIndex[run.File - 1];
      if (index == kNotYet && !builder.AddFile(lines.Files[run.File - 1], index)) return false;
      file = index;
    }
    if (!builder.AddLineOfFile(lineOffsets[i], file, placed ? static_cast<uint32_t>(run.SourceLine) : 0)) return false;
  }
  // Holds pointers to the names in the file's symbols, which stay valid because those are not
  // changed here.
  std::vector<std::pair<uint32_t, const std::string*>> starts;
  for (const CodeSymbol& symbol : file.Symbols)
    if (symbol.Address >= 0 && static_cast<size_t>(symbol.Address) < codeSize)
      starts.emplace_back(static_cast<uint32_t>(symbol.Address), &symbol.Name);
  // Of several symbols at one address the first in the file names it.
  std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each function runs to the next different address, the last to the end of the code. With 40
  // bytes of code and symbols at 0, 10, 10 and 25, the ranges are 0-10, 10-25 and 25-40.
  for (size_t i = 0; i < starts.size(); ++i) {
    if (i > 0 && starts[i].first == starts[i - 1].first) continue;
    size_t next = i + 1;
    while (next < starts.size() && starts[next].first == starts[i].first) ++next;
    const uint32_t end = next < starts.size() ? starts[next].first : static_cast<uint32_t>(codeSize);
    if (!builder.AddFunction(starts[i].first, end, *starts[i].second)) return false;
  }
  map = builder.Finish(key);
  return true;
}

bool AssembleWithDebugLines(const TextSource& source, const AsmKey& key, std::string_view debugLines,
                            std::string& codeFile, std::vector<uint8_t>& debugMap, AssemblyError& error) {
  DebugLines lines;
  std::string problem;
  // A parse problem is dropped on purpose: the text is then assembled as if it had no debug lines.
  const bool described = !debugLines.empty() && ParseDebugLinesFor(debugLines, key, lines, problem);
  return AssembleWithDebugLines(source, key, described ? &lines : nullptr, codeFile, debugMap, error);
}

bool AssembleWithDebugLines(const TextSource& source, const AsmKey& key, const DebugLines* debugLines,
                            std::string& codeFile, std::vector<uint8_t>& debugMap, AssemblyError& error) {
  // Cleared before anything can fail, so no bytes of an earlier map remain.
  debugMap.clear();
  const bool described = debugLines != nullptr && debugLines->Key == key && RunsFollowRules(*debugLines);
  LineOffsets offsets;
  if (described) offsets.Lines = RunLines(*debugLines);
  CodeFile file;
  if (!Assemble(source, key.Size, file, error, offsets)) return false;
  // Must come before the map, whose key is computed from the finished image.
  codeFile = SerializeCodeFile(file);
  CodeDebugMap map;
  if (described &&
      BuildCodeDebugMap(*debugLines, offsets.Offsets, file, CodeFileKey::Of(codeFile.data(), codeFile.size()), map))
    debugMap = WriteDebugMap(map);
  return true;
}

bool AssembleWithDebugLines(std::string_view text, std::string_view debugLines, std::string& codeFile,
                            std::vector<uint8_t>& debugMap, AssemblyError& error) {
  size_t at = 0;
  const TextSource source = [&](char* into, size_t size) {
    // The position is kept between calls, so the source can be read through only once. A text of
    // 10 bytes read in pieces of 4 gives 4, 4, 2 and then 0.
    const size_t count = std::min(size, text.size() - at);
    std::copy_n(text.data() + at, count, into);
    at += count;
    return count;
  };
  // The hash is needed only to match debug lines.
  const AsmKey key = debugLines.empty() ? AsmKey{text.size(), 0} : AsmKey::Of(text);
  return AssembleWithDebugLines(source, key, debugLines, codeFile, debugMap, error);
}

}  // namespace quarn
