#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/code_file_limits.h"  // kMaxDataSize, kMaxCodeFileSize, kMaxSymbolRecords
#include "quarn/debug_map.h"

namespace quarn {

class CodeBlockReader;
class Interpreter;

// A symbol of a code block: a name and the code offset of its first
// instruction.
struct QSymbol {
  std::string Name;
  int32_t Address;
};

// A loaded code file: the code bytes, the size of the data area (the register
// file) and the symbol table. A block is immutable once loaded; one block can
// serve any number of contexts on any threads. Blocks are made only by the
// loaders below. A block owned by a shared_ptr (every cached block, and a
// memory block the host moved into one) is kept alive by each context it is
// attached to, so dropping it from the cache never pulls it away from a
// context that runs it; shared_from_this() gives the host a share as well.
class QCodeBlock : public std::enable_shared_from_this<QCodeBlock> {
 public:
  QCodeBlock(const QCodeBlock&) = delete;
  QCodeBlock& operator=(const QCodeBlock&) = delete;
  ~QCodeBlock();

  const std::vector<uint8_t>& Code() const noexcept { return code_; }
  int32_t CodeSize() const noexcept { return static_cast<int32_t>(code_.size()); }
  int32_t DataSize() const noexcept { return data_size_; }

  // The symbol of that name, or nullptr. When the file named a symbol twice,
  // the first record counts.
  const QSymbol* FindSymbol(std::string_view name) const;
  // Number of distinct symbols.
  size_t SymbolCount() const;

  // The debug map the loader applied, or nullptr: only a map that describes
  // exactly this block's code file is applied. DebugMapState() tells what
  // became of the map: Missing (none beside the file, or none given),
  // Valid (applied), Stale (made for another code file), Damaged or
  // UnknownVersion (ignored). A map only words the reports; it never changes
  // how the code runs.
  const CodeDebugMap* DebugMap() const noexcept { return debug_map_.get(); }
  DebugMapStatus DebugMapState() const noexcept { return debug_map_state_; }

 private:
  friend class CodeBlockReader;
  friend class Interpreter;
  struct SymbolTable;

  QCodeBlock();

  std::vector<uint8_t> code_;
  // The code as the interpreter dispatches it, built once at load: one id
  // per code byte.
  std::vector<uint16_t> dispatch_;
  int32_t data_size_ = 0;
  std::unique_ptr<SymbolTable> symbols_;
  // Set once, while the block is loaded and no other thread can see it.
  std::unique_ptr<const CodeDebugMap> debug_map_;
  DebugMapStatus debug_map_state_ = DebugMapStatus::Missing;
};

// The block of the code file [fileName], read once and then served from the
// cache, keyed by the name exactly as given. A file that cannot be opened,
// whose header states a negative or too large size, or that is longer than
// kMaxCodeFileSize or holds more than kMaxSymbolRecords symbol records is
// reported through the fatal-error hook with context id 0 and gives nullptr;
// nothing is cached. A file that ends inside the header, the code or a symbol
// record throws QException "Read beyond end of file". A cached block stays
// until UnloadCodeBlock or ReloadCodeBlock drops it from the cache, and after
// that as long as a context has it attached (or the host holds a share).
// Loading takes time linear in the size of the file.
//
// The debug map beside the file (DebugMapFileFor: "prog.cdbg" beside
// "prog.cod"), when it is a regular file, is read with it and applied when it
// describes the file read (same size and FNV-1a 64); a missing, stale or
// damaged map is never applied and never reported (DebugMapState() tells).
//
// Threads: the loaders, UnloadCodeBlock and ReloadCodeBlock may be called
// from any thread at any time, also while contexts run. The file is read
// outside the cache's lock; when two threads load one name at the same time,
// both may read the file, and both get the block cached first.
// The pointer stays valid while the block is cached or attached to a
// context; a host that unloads or reloads on one thread while another loads
// takes its block with LoadSharedCodeBlock, so that no unload can free it
// before it is attached.
const QCodeBlock* LoadCodeBlock(std::string_view fileName);

// LoadCodeBlock, giving a share of the block: it stays valid as long as the
// share, whatever the cache does. nullptr where LoadCodeBlock gives nullptr.
std::shared_ptr<const QCodeBlock> LoadSharedCodeBlock(std::string_view fileName);

// Reads the code file [fileName] afresh and caches the new block under that
// name in place of the old one, which stays valid for the contexts attached
// to it; they go on running it until they attach another block. Gives the new
// block, valid as a pointer of LoadCodeBlock is. A file that fails to load is handled as by LoadCodeBlock (nullptr
// after a report, or the exception), and the cache keeps what it held.
const QCodeBlock* ReloadCodeBlock(std::string_view fileName);

// Drops the block cached under [fileName], so the next LoadCodeBlock of that
// name reads the file again. Contexts attached to the block keep it; it is
// freed when the last of them attaches another block or is destroyed. False
// when no block was cached under the name.
bool UnloadCodeBlock(std::string_view fileName);

// A block read from the code-file image [bytes, bytes + size). It is not
// cached: the caller owns it and must keep it alive while a context has it
// attached. [name] appears in error reports only. Faults are handled as for
// LoadCodeBlock: nullptr after a report, or QException "Read beyond end of
// file".
std::unique_ptr<QCodeBlock> LoadCodeBlockFromMemory(std::string_view name, const void* bytes, size_t size);

// The same, with the debug-map image [mapBytes, mapBytes + mapSize], applied
// when it describes the code-file image as LoadCodeBlock applies a map file.
std::unique_ptr<QCodeBlock> LoadCodeBlockFromMemory(std::string_view name, const void* bytes, size_t size,
                                                    const void* mapBytes, size_t mapSize);

}  // namespace quarn
