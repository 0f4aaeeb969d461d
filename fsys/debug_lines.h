#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdebug/include/quarn/word_hash.h"

namespace quarn {

// The debug-lines file ("prog.qdbg" beside "prog.asm"): the source file and
// line each line of an assembly text comes from. The compiler writes it, the
// assembler reads it to map code offsets to source lines. Text, LF line ends:
//
//   QDBG 1                    magic and format version
//   asm SIZE HASH             the .asm it describes: its size in bytes and
//                             its AsmHash, 16 lower-case hex digits
//   file NAME                 one line per source file, numbered 1, 2, ...;
//                             bytes below 0x20, 0x7F and "%" of the name are
//                             written %XX (two upper-case hex digits)
//   runs                      then one line per run, in assembly-line order:
//   DA [DL [F]]               the run starts DA (at least 1) assembly lines
//                             after the one before (the first after line 0);
//                             its source line is the one before plus DL
//                             (default 1; the first run's "before" is 0), its
//                             file F (default: that of the run before, 0 at
//                             first). File 0 means no source position and
//                             has line 0; any other file has a line >= 1.
//   end N                     N, the number of runs; nothing follows
//
// A run covers its assembly line and those after it up to the next run.
// Numbers are decimal without leading "+" or zeros (DL may start with "-").
// Lines before the first run have no position. Any other text is damage:
// the whole file is refused, as is one whose key does not match the .asm.

inline constexpr std::string_view kDebugLinesMagic = "QDBG";
inline constexpr int kDebugLinesVersion = 1;

// The hash that keys a debug-lines file to its .asm: the tool chain's word
// hash (quarn/word_hash.h).
using AsmHash = WordHash;

// The .asm a debug-lines file describes.
struct AsmKey {
  uint64_t Size = 0;
  uint64_t Hash = 0;
  static AsmKey Of(std::string_view text);
  bool operator==(const AsmKey&) const = default;
};

// From assembly line Line (1-based) on, the code comes from line SourceLine
// of source file File (1-based into DebugLines::Files; 0: no position).
struct DebugLineRun {
  int64_t Line = 0;
  uint32_t File = 0;
  int32_t SourceLine = 0;
  bool operator==(const DebugLineRun&) const = default;
};

struct DebugLines {
  AsmKey Key;
  std::vector<std::string> Files;
  std::vector<DebugLineRun> Runs;  // Line strictly increasing
};

// The file text of [lines]. Runs must follow the rules above.
std::string FormatDebugLines(const DebugLines& lines);

// True when the runs of [lines] follow the rules above, so that its text
// would be read back as it is (ParseDebugLines checks them as it reads).
bool RunsFollowRules(const DebugLines& lines);

// Reads a debug-lines file into [lines]; false with [problem] set on any
// fault (then [lines] is left as it was). Linear in the text, any input safe.
bool ParseDebugLines(std::string_view text, DebugLines& lines, std::string& problem);

// Reads it only when it describes the assembly text of [key].
bool ParseDebugLinesFor(std::string_view text, const AsmKey& key, DebugLines& lines, std::string& problem);

// The debug-lines file of the assembly file [asmPath] (prog.asm: prog.qdbg),
// by the naming rule of WithExtension.
std::string DebugLinesFileFor(std::string_view asmPath);

}  // namespace quarn
