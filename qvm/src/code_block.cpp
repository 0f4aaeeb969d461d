#include "quarn/code_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "fused_code.h"
#include "current_context.h"
#include "quarn/hash_table.h"
#include "quarn/q_exception.h"
#include "vm_state.h"

namespace quarn {

// The table keys the names; the symbols themselves live in Storage, because
// the table does not own what it stores. The table is sized from the number
// of records, so its chains stay short and loading stays linear.
struct QCodeBlock::SymbolTable {
  explicit SymbolTable(int32_t capacity) : Table(capacity) {}
  QHashTable Table;
  std::vector<QSymbol> Storage;  // reserved once, so the table's pointers stay valid
};

QCodeBlock::QCodeBlock() = default;
QCodeBlock::~QCodeBlock() = default;

const QSymbol* QCodeBlock::FindSymbol(std::string_view name) const { return symbols_->Table.GetAs<QSymbol>(name); }

size_t QCodeBlock::SymbolCount() const { return symbols_->Storage.size(); }

namespace {

constexpr const char* kReadBeyondEnd = "Read beyond end of file";

// Where the loader reads a code-file image from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to [size] bytes; fewer only at the end of the input.
  virtual size_t Read(void* into, size_t size) = 0;
  virtual bool AtEnd() = 0;
  // Bytes known to be left, or SIZE_MAX when the source cannot tell.
  virtual size_t Remaining() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* bytes, size_t size) : next_(static_cast<const uint8_t*>(bytes)), left_(size) {}
  size_t Read(void* into, size_t size) override {
    size_t count = std::min(size, left_);
    if (count != 0) std::memcpy(into, next_, count);
    next_ += count;
    left_ -= count;
    return count;
  }
  bool AtEnd() override { return left_ == 0; }
  size_t Remaining() const override { return left_; }

 private:
  const uint8_t* next_;
  size_t left_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }
  size_t Read(void* into, size_t size) override { return std::fread(into, 1, size, file_); }
  bool AtEnd() override {
    int c = std::getc(file_);
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
  }
  size_t Remaining() const override { return SIZE_MAX; }
  bool Failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
};

}  // namespace

// Builds blocks from code-file images; the one place that may fill a block.
class CodeBlockReader {
 public:
  // [hash], when given, takes in every byte read, for the key of a debug map.
  CodeBlockReader(std::string_view name, ByteSource& source, WordHash* hash = nullptr)
      : name_(name), source_(source), hash_(hash) {}

  // The key of the image read so far.
  CodeFileKey Key() const { return CodeFileKey{consumed_, hash_ != nullptr ? hash_->Value() : 0}; }

  // Applies the debug-map image [bytes, bytes + size] to [block] when it is
  // valid and keyed to [key]; records what became of it either way. The block
  // is not shared yet.
  static void ApplyDebugMap(QCodeBlock& block, const void* bytes, size_t size, const CodeFileKey& key) {
    auto map = std::make_unique<CodeDebugMap>();
    block.debug_map_state_ = ReadDebugMap(bytes, size, key, *map);
    if (block.debug_map_state_ == DebugMapStatus::Valid) block.debug_map_ = std::move(map);
  }
  static void MarkDebugMap(QCodeBlock& block, DebugMapStatus state) { block.debug_map_state_ = state; }

  // The block of the image, or nullptr after a fault report.
  std::unique_ptr<QCodeBlock> Read() {
    int32_t code_size = ReadInt32();
    int32_t data_size = ReadInt32();
    if (code_size < 0) return Refuse("negative code size " + std::to_string(code_size));
    if (code_size > kMaxCodeFileSize - kHeaderSize) return Refuse("code size " + std::to_string(code_size) + " too large");
    if (data_size < 0) return Refuse("negative data size " + std::to_string(data_size));
    if (data_size > kMaxDataSize) return Refuse("data size " + std::to_string(data_size) + " too large");

    std::unique_ptr<QCodeBlock> block(new QCodeBlock());
    block->data_size_ = data_size;
    ReadCode(block->code_, static_cast<size_t>(code_size));
    // One record past a limit is read at most, so an endless input ends.
    for (int32_t records = 0; !source_.AtEnd(); ++records) {
      if (records == kMaxSymbolRecords)
        return Refuse("more than " + std::to_string(kMaxSymbolRecords) + " symbol records");
      ReadSymbol();
      if (consumed_ > static_cast<size_t>(kMaxCodeFileSize))
        return Refuse("longer than " + std::to_string(kMaxCodeFileSize) + " bytes");
    }
    block->symbols_ = BuildSymbolTable();
    block->dispatch_ = BuildDispatchCode(block->code_);
    return block;
  }

 private:
  static constexpr int32_t kHeaderSize = 8;

  std::unique_ptr<QCodeBlock> Refuse(const std::string& why) {
    detail::ReportWithoutContext("invalid code file " + std::string(name_) + ": " + why);
    return nullptr;
  }

  void ReadExactly(void* into, size_t size) {
    if (source_.Read(into, size) != size) throw QException("qvm.LoadCodeBlock", kReadBeyondEnd);
    if (hash_ != nullptr) hash_->Update(into, size);
    consumed_ += size;
  }

  int32_t ReadInt32() {
    uint8_t b[4];
    ReadExactly(b, 4);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }

  // Grows the code as the bytes arrive, so a huge size in a short file never
  // allocates more than one chunk beyond what the file holds.
  void ReadCode(std::vector<uint8_t>& code, size_t size) {
    if (size > source_.Remaining()) throw QException("qvm.LoadCodeBlock", kReadBeyondEnd);
    constexpr size_t kChunk = size_t(1) << 20;
    while (code.size() < size) {
      size_t start = code.size();
      size_t count = std::min(kChunk, size - start);
      code.resize(start + count);
      ReadExactly(code.data() + start, count);
    }
  }

  // A record as read: its name is names_[NameStart, NameStart + NameLength).
  struct Record {
    size_t NameStart;
    uint8_t NameLength;
    int32_t Address;
  };

  void ReadSymbol() {
    uint8_t length;
    ReadExactly(&length, 1);
    char name[256];
    ReadExactly(name, length);
    int32_t address = ReadInt32();
    records_.push_back(Record{names_.size(), length, address});
    names_.append(name, length);
  }

  // The table of the records read, sized for all of them; the first record
  // of a name counts.
  std::unique_ptr<QCodeBlock::SymbolTable> BuildSymbolTable() const {
    auto symbols = std::make_unique<QCodeBlock::SymbolTable>(static_cast<int32_t>(records_.size()));
    symbols->Storage.reserve(records_.size());
    for (const Record& record : records_) {
      std::string_view text(names_.data() + record.NameStart, record.NameLength);
      if (symbols->Table.Get(text) != nullptr) continue;
      symbols->Storage.push_back(QSymbol{std::string(text), record.Address});
      symbols->Table.Insert(Variant::String(text), &symbols->Storage.back());
    }
    return symbols;
  }

  std::string_view name_;
  ByteSource& source_;
  WordHash* hash_;
  size_t consumed_ = 0;  // bytes read so far
  std::vector<Record> records_;
  std::string names_;  // the names of all records, back to back
};

namespace {

// The slot of [fileName], made when absent. The cache lock is held.
detail::CacheSlot& SlotFor(detail::VmState& vm, std::string_view fileName) {
  if (auto* slot = vm.CodeBlockCache.GetAs<detail::CacheSlot>(fileName)) return *slot;
  auto slot = std::make_unique<detail::CacheSlot>();
  Variant key = Variant::String(fileName);
  vm.CacheSlots.reserve(vm.CacheSlots.size() + 1);
  vm.CodeBlockCache.Insert(key, slot.get());
  vm.CacheSlots.push_back(std::move(slot));
  return *vm.CacheSlots.back();
}

// The debug map file [path] when it is a regular file of at most
// kMaxDebugMapFileSize bytes (a device or FIFO is never opened); false
// otherwise, with [bytes] cut short or empty.
bool ReadDebugMapFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxDebugMapFileSize) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  constexpr size_t kChunk = size_t(1) << 16;
  bool whole = false;
  while (bytes.size() <= kMaxDebugMapFileSize) {
    size_t start = bytes.size();
    bytes.resize(start + kChunk);
    size_t count = std::fread(bytes.data() + start, 1, kChunk, file);
    bytes.resize(start + count);
    if (count < kChunk) {
      whole = std::ferror(file) == 0 && bytes.size() <= kMaxDebugMapFileSize;
      break;
    }
  }
  std::fclose(file);
  return whole;
}

// Whether [path] names a regular file.
bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The block of the file [fileName], read now; nullptr after a report.
std::unique_ptr<QCodeBlock> ReadCodeFile(std::string_view fileName) {
  std::string path(fileName);
  std::FILE* file = path.find('\0') == std::string::npos ? std::fopen(path.c_str(), "rb") : nullptr;
  if (file == nullptr) {
    detail::ReportWithoutContext("could not open " + path);
    return nullptr;
  }
  FileSource source(file);
  // A directory opens but cannot be read: it counts as a file that cannot be
  // opened, not as an empty one.
  if (source.AtEnd() && source.Failed()) {
    detail::ReportWithoutContext("could not open " + path);
    return nullptr;
  }
  // The code bytes are hashed only when there is a map to check them against.
  const std::string map_path = DebugMapFileFor(path);
  const bool has_map = map_path != path && IsRegularFile(map_path);
  WordHash hash;
  CodeBlockReader reader(fileName, source, has_map ? &hash : nullptr);
  std::unique_ptr<QCodeBlock> block = reader.Read();
  if (block == nullptr || !has_map) return block;
  std::vector<uint8_t> map;
  if (ReadDebugMapFile(map_path, map))
    CodeBlockReader::ApplyDebugMap(*block, map.data(), map.size(), reader.Key());
  else
    CodeBlockReader::MarkDebugMap(*block, DebugMapStatus::Damaged);
  return block;
}

}  // namespace

std::shared_ptr<const QCodeBlock> LoadSharedCodeBlock(std::string_view fileName) {
  detail::VmState& vm = detail::Vm();
  {
    std::lock_guard lock(vm.CacheLock);
    auto* slot = vm.CodeBlockCache.GetAs<detail::CacheSlot>(fileName);
    if (slot != nullptr && slot->Block) return slot->Block;
  }
  std::shared_ptr<const QCodeBlock> block = ReadCodeFile(fileName);
  if (!block) return nullptr;
  std::lock_guard lock(vm.CacheLock);
  detail::CacheSlot& slot = SlotFor(vm, fileName);
  if (!slot.Block) slot.Block = std::move(block);  // a block another thread cached meanwhile counts
  return slot.Block;
}

const QCodeBlock* LoadCodeBlock(std::string_view fileName) { return LoadSharedCodeBlock(fileName).get(); }

const QCodeBlock* ReloadCodeBlock(std::string_view fileName) {
  std::shared_ptr<const QCodeBlock> block = ReadCodeFile(fileName);
  if (!block) return nullptr;
  detail::VmState& vm = detail::Vm();
  std::lock_guard lock(vm.CacheLock);
  detail::CacheSlot& slot = SlotFor(vm, fileName);
  // The old block goes when its last context lets it go, possibly here; that
  // runs no host code.
  slot.Block.swap(block);
  return slot.Block.get();
}

bool UnloadCodeBlock(std::string_view fileName) {
  detail::VmState& vm = detail::Vm();
  std::shared_ptr<const QCodeBlock> dropped;
  {
    std::lock_guard lock(vm.CacheLock);
    auto* slot = vm.CodeBlockCache.GetAs<detail::CacheSlot>(fileName);
    if (slot == nullptr || !slot->Block) return false;
    dropped.swap(slot->Block);
  }
  return true;  // freed here, outside the lock, unless a context still has it
}

std::unique_ptr<QCodeBlock> LoadCodeBlockFromMemory(std::string_view name, const void* bytes, size_t size) {
  MemorySource source(bytes, size);
  return CodeBlockReader(name, source).Read();
}

std::unique_ptr<QCodeBlock> LoadCodeBlockFromMemory(std::string_view name, const void* bytes, size_t size,
                                                    const void* mapBytes, size_t mapSize) {
  std::unique_ptr<QCodeBlock> block = LoadCodeBlockFromMemory(name, bytes, size);
  if (block != nullptr && mapSize != 0) CodeBlockReader::ApplyDebugMap(*block, mapBytes, mapSize, CodeFileKey::Of(bytes, size));
  return block;
}

}  // namespace quarn
