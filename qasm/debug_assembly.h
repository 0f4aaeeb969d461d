#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/debug_lines.h"
#include "qasm/assembler.h"
#include "qasm/code_file.h"
#include "quarn/debug_map.h"

namespace quarn {

// The code-offset map of [file], assembled from a text that [lines]
// describes; [lineOffsets] holds the code offset of each run's first line
// (Assemble's LineOffsets for the runs' lines). Functions are the ranges
// from one symbol address to the next. False when the map cannot hold it
// (an offset, a name or a count past its limits).
bool BuildCodeDebugMap(const DebugLines& lines, const std::vector<uint32_t>& lineOffsets, const CodeFile& file,
                       const CodeFileKey& key, CodeDebugMap& map);

// The line numbers of [lines]' runs, the lines whose offsets the map needs.
std::vector<int64_t> RunLines(const DebugLines& lines);

// Assembles [text] as qasm does into the code-file image [codeFile]; when
// [debugLines] is the debug-lines file of exactly this text, [debugMap] gets
// the bytes of its code-offset map (a ".cdbg" file), otherwise it is left
// empty: debug lines that are stale, damaged or missing change nothing else.
// False with [error] set when the text does not assemble.
bool AssembleWithDebugLines(std::string_view text, std::string_view debugLines, std::string& codeFile,
                            std::vector<uint8_t>& debugMap, AssemblyError& error);

// The same for a text read from [source] in pieces, whose size and hash are
// [key]: a text that lies in pieces is assembled without joining them.
bool AssembleWithDebugLines(const TextSource& source, const AsmKey& key, std::string_view debugLines,
                            std::string& codeFile, std::vector<uint8_t>& debugMap, AssemblyError& error);
// The same with the debug lines as read from such a file, or none: they
// describe the text when they are of [key] and follow the file's rules.
bool AssembleWithDebugLines(const TextSource& source, const AsmKey& key, const DebugLines* debugLines,
                            std::string& codeFile, std::vector<uint8_t>& debugMap, AssemblyError& error);

}  // namespace quarn
