#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/word_hash.h"

namespace quarn {

// The code-offset debug map of a code file: which source line and which
// function each range of code offsets comes from. qasm writes it beside the
// code file ("prog.cdbg" beside "prog.cod"); the VM reads it only to word its
// reports, so a missing, stale or damaged map never changes how code runs.
//
// The file format is described in README.md (Tool notes, "Debug maps"): a
// fixed header with the code file's key, three varint-coded tables (files,
// function ranges, line rows as deltas) and a trailing word hash
// (quarn/word_hash.h) of the rest. The reader checks every field against it and the limits below, and
// refuses the whole map on the first fault.

// The longest map file read, and the limits of its tables. A row takes at
// least two bytes, so no table outgrows its file.
inline constexpr size_t kMaxDebugMapFileSize = size_t(1) << 26;
inline constexpr uint32_t kMaxDebugMapFiles = 1u << 16;
inline constexpr uint32_t kMaxDebugMapNameLength = 4096;
// Code offsets lie inside the largest code file (64 MiB); line numbers fit
// a signed 32-bit number.
inline constexpr uint32_t kMaxDebugMapOffset = (1u << 26) - 1;
inline constexpr uint32_t kMaxDebugMapLine = 0x7FFFFFFF;
inline constexpr uint8_t kDebugMapVersion = 2;

// The code file a map belongs to: its size and the word hash of its bytes.
struct CodeFileKey {
  uint64_t Size = 0;
  uint64_t Hash = 0;

  static CodeFileKey Of(const void* bytes, size_t size) noexcept { return CodeFileKey{size, WordHash::Of(bytes, size)}; }
  bool operator==(const CodeFileKey&) const = default;
};

// Where a code offset comes from. The views point into the map.
struct CodePosition {
  std::string_view File;      // empty without a line
  uint32_t Line = 0;          // 0: no source line is known
  std::string_view Function;  // empty: outside every function of the map
};

class CodeDebugMapBuilder;
class DebugMapReader;

// A map as read or built; immutable, so any number of threads may look up in it.
class CodeDebugMap {
 public:
  struct LineRow {
    uint32_t Offset;
    uint32_t File;  // index into Files()
    uint32_t Line;
  };
  struct FunctionRange {
    uint32_t Start;
    uint32_t End;  // one past the last offset
    std::string Name;
  };

  const CodeFileKey& Key() const noexcept { return key_; }
  const std::vector<std::string>& Files() const noexcept { return files_; }
  const std::vector<FunctionRange>& Functions() const noexcept { return functions_; }
  const std::vector<LineRow>& Lines() const noexcept { return lines_; }

  // The line and function of code offset [offset]; both unknown for a
  // negative offset or one no row covers. Logarithmic in the table sizes.
  CodePosition PositionOf(int64_t offset) const noexcept;
  // The function whose range holds [offset], or nullptr.
  const FunctionRange* FunctionAt(int64_t offset) const noexcept;

 private:
  friend class CodeDebugMapBuilder;
  friend class DebugMapReader;

  CodeFileKey key_;
  std::vector<std::string> files_;
  std::vector<FunctionRange> functions_;
  std::vector<LineRow> lines_;
};

// Collects a map in code order, for the writer.
class CodeDebugMapBuilder {
 public:
  // Code from [offset] on comes from [line] of [file] (line 0: from no
  // source line), up to the offset of the next call. Offsets never go down:
  // a call at the offset of the one before replaces it, and one that names
  // the same file and line as the one before adds nothing. False, and
  // nothing changes, for an offset below the last one or a value beyond the
  // format's limits.
  bool AddLine(uint32_t offset, std::string_view file, uint32_t line);
  // The same for a file already taken in by AddFile, by the index it gave;
  // what a caller with many rows of few files uses, as no name is compared.
  bool AddLineOfFile(uint32_t offset, uint32_t file, uint32_t line);
  // The index of [file] among the map's files, taken in if new; false, and
  // nothing changes, past the format's limits.
  bool AddFile(std::string_view file, uint32_t& index);
  // Room for [lines] rows and [functions] ranges, when they are known.
  void Reserve(size_t lines, size_t functions);
  // Offsets [start, end) belong to the function [name]. Ranges come in code
  // order without overlap; false, and nothing changes, otherwise or for
  // values beyond the format's limits.
  bool AddFunction(uint32_t start, uint32_t end, std::string_view name);
  // The map collected, keyed to the code file [key]; the builder is empty
  // again afterwards.
  CodeDebugMap Finish(const CodeFileKey& key);

 private:
  CodeDebugMap map_;
  uint32_t next_offset_ = 0;  // the offset of the last AddLine
};

// The bytes of the map file of [map].
std::vector<uint8_t> WriteDebugMap(const CodeDebugMap& map);

enum class DebugMapStatus : uint8_t {
  Missing,         // there is no map
  Valid,           // read, and it describes the code file at hand
  Stale,           // well formed, but made for another code file
  Damaged,         // not a map, cut short, or a field breaks the format
  UnknownVersion,  // a map of a format version this reader does not know
};

// Reads the map file image [bytes, bytes + size] into [map]. Valid,
// Damaged or UnknownVersion; [map] is changed only when Valid. Any input
// is safe: every count is checked against the bytes left before anything is
// allocated for it.
DebugMapStatus ReadDebugMap(const void* bytes, size_t size, CodeDebugMap& map);
// The same, and Stale when the map is keyed to another code file than [expected].
DebugMapStatus ReadDebugMap(const void* bytes, size_t size, const CodeFileKey& expected, CodeDebugMap& map);

// "Valid", "Stale", ... for messages and tests.
std::string_view DebugMapStatusName(DebugMapStatus status) noexcept;

// The name of the map file of the code file [codeFile]: its extension
// replaced by ".cdbg", by the rule the tool chain names all its outputs by.
std::string DebugMapFileFor(std::string_view codeFile);

}  // namespace quarn
