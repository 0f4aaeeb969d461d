#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/code_file_limits.h"  // kMaxDataSize, kMaxCodeFileSize, kMaxSymbolRecords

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
// serve any number of contexts. Blocks are made only by the loaders below.
class QCodeBlock {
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

 private:
  friend class CodeBlockReader;
  friend class Interpreter;
  struct SymbolTable;

  QCodeBlock();

  std::vector<uint8_t> code_;
  // The code as the interpreter dispatches it, built once at load: one byte
  // per code byte.
  std::vector<uint8_t> dispatch_;
  int32_t data_size_ = 0;
  std::unique_ptr<SymbolTable> symbols_;
};

// The block of the code file [fileName], read once and then served from the
// cache, keyed by the name exactly as given. A file that cannot be opened,
// whose header states a negative or too large size, or that is longer than
// kMaxCodeFileSize or holds more than kMaxSymbolRecords symbol records is
// reported through the fatal-error hook with context id 0 and gives nullptr;
// nothing is cached. A file that ends inside the header, the code or a symbol
// record throws QException "Read beyond end of file". Cached blocks live until
// the process ends.
const QCodeBlock* LoadCodeBlock(std::string_view fileName);

// A block read from the code-file image [bytes, bytes + size). It is not
// cached: the caller owns it and must keep it alive while a context has it
// attached. [name] appears in error reports only. Faults are handled as for
// LoadCodeBlock: nullptr after a report, or QException "Read beyond end of
// file".
std::unique_ptr<QCodeBlock> LoadCodeBlockFromMemory(std::string_view name, const void* bytes, size_t size);

}  // namespace quarn
