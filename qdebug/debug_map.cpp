/*
 * Builds, writes, reads and queries the table that turns code offsets into source lines and
 * function names. A builder appends rows in ascending offset order and hands the finished map over
 * with its key; the writer packs it into deltas and varints behind a fixed header and closes with
 * a hash. Reading first checks size, magic, version and hash, then parses the body into a fresh
 * map that replaces the caller's only on success. Lookups are binary searches, so they depend on
 * the order that both the builder and the body reader enforce.
 */
#include "quarn/debug_map.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "fsys/file_names.h"

namespace quarn {

namespace {

constexpr char kMagic[4] = {'C', 'D', 'B', 'G'};
// 4 magic bytes, 1 version byte, then the key's size and hash at 8 bytes each: 4 + 1 + 8 + 8 = 21.
constexpr size_t kHeaderSize = 21;
constexpr size_t kTrailerSize = 8;

// The row of [rows] with the largest Offset not above [offset], or nullptr.
template <class Row>
const Row* LastAtOrBelow(const std::vector<Row>& rows, int64_t offset, uint32_t Row::*field) {
  if (offset < 0 || rows.empty()) return nullptr;
  // Finds the first row above the offset; the row before it is the answer. With offsets 0, 10 and
  // 20, a lookup of 15 stops at 20 and gives the row at 10. Stopping at the first row means that
  // the offset lies before the table.
  auto after = std::upper_bound(rows.begin(), rows.end(), offset,
                                [field](int64_t value, const Row& row) { return value < int64_t(row.*field); });
  return after == rows.begin() ? nullptr : &*(after - 1);
}

// Interleaves the signs so that small changes either way stay short: 0, -1, 1, -2 become 0, 1, 2,
// 3. Adding 1 before negating keeps the lowest int64_t from overflowing.
uint64_t ZigZag(int64_t value) { return value < 0 ? (uint64_t(-(value + 1)) << 1) | 1 : uint64_t(value) << 1; }
int64_t UnZigZag(uint64_t value) { return (value & 1) ? -int64_t(value >> 1) - 1 : int64_t(value >> 1); }

// The writers put their bytes at [at] and return the end; the map's writer
// makes room for the longest form first.
constexpr size_t kMaxVarint = 10;

// Seven bits to a byte, lowest group first, with the high bit set on all but the last byte: 300
// becomes 0xAC 0x02.
uint8_t* PutVarint(uint8_t* at, uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<uint8_t>(value);
  return at;
}

uint8_t* PutFixed64(uint8_t* at, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) *at++ = static_cast<uint8_t>(value >> shift);
  return at;
}

uint8_t* PutText(uint8_t* at, std::string_view text) {
  at = PutVarint(at, text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

uint64_t GetFixed64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

}  // namespace

const CodeDebugMap::FunctionRange* CodeDebugMap::FunctionAt(int64_t offset) const noexcept {
  const FunctionRange* range = LastAtOrBelow(functions_, offset, &FunctionRange::Start);
  // Ranges may leave gaps, so the start alone does not decide: with [0, 10) and [20, 30), offset
  // 15 finds the first range and fails its end.
  return range != nullptr && offset < int64_t(range->End) ? range : nullptr;
}

CodePosition CodeDebugMap::PositionOf(int64_t offset) const noexcept {
  CodePosition position;
  if (const LineRow* row = LastAtOrBelow(lines_, offset, &LineRow::Offset); row != nullptr && row->Line != 0) {
    position.File = files_[row->File];
    position.Line = row->Line;
  }
  if (const FunctionRange* range = FunctionAt(offset)) position.Function = range->Name;
  return position;
}

bool CodeDebugMapBuilder::AddFile(std::string_view file, uint32_t& index) {
  auto& files = map_.files_;
  if (file.size() > kMaxDebugMapNameLength) return false;
  // Few files and mostly the last one again: a backward scan is enough.
  for (size_t i = files.size(); i-- > 0;)
    if (files[i] == file) {
      index = static_cast<uint32_t>(i);
      return true;
    }
  // Tested after the search, so a name already in a full table still gets its index.
  if (files.size() == kMaxDebugMapFiles) return false;
  files.emplace_back(file);
  index = static_cast<uint32_t>(files.size() - 1);
  return true;
}

bool CodeDebugMapBuilder::AddLine(uint32_t offset, std::string_view file, uint32_t line) {
  if (offset > kMaxDebugMapOffset || line > kMaxDebugMapLine || file.size() > kMaxDebugMapNameLength) return false;
  // Tested here as well as in AddLineOfFile, because AddFile may append a name and a later refusal
  // would leave it in the map.
  if (offset < next_offset_) return false;
  uint32_t index = 0;
  if (line != 0 && !AddFile(file, index)) return false;
  return AddLineOfFile(offset, index, line);
}

bool CodeDebugMapBuilder::AddLineOfFile(uint32_t offset, uint32_t file, uint32_t line) {
  auto& lines = map_.lines_;
  auto& files = map_.files_;
  if (offset > kMaxDebugMapOffset || line > kMaxDebugMapLine || offset < next_offset_) return false;
  if (line != 0 && file >= files.size()) return false;
  if (!lines.empty() && offset == lines.back().Offset) lines.pop_back();
  // A row without a line keeps the file of the row before, so it costs no
  // file change; the first row needs some file to point at.
  uint32_t index = file;
  if (line == 0) {
    if (!lines.empty()) {
      index = lines.back().File;
    } else {
      // The empty name makes index 0 valid; ReadBody refuses line rows in a map without files.
      if (files.empty()) files.emplace_back();
      index = 0;
    }
  }
  // Moves on even when the row is merged below, so the last row's offset can be lower than the
  // last offset accepted.
  next_offset_ = offset;
  if (!lines.empty() && lines.back().Line == line && lines.back().File == index) return true;
  lines.push_back(CodeDebugMap::LineRow{offset, index, line});
  return true;
}

void CodeDebugMapBuilder::Reserve(size_t lines, size_t functions) {
  map_.lines_.reserve(lines);
  map_.functions_.reserve(functions);
}

bool CodeDebugMapBuilder::AddFunction(uint32_t start, uint32_t end, std::string_view name) {
  auto& functions = map_.functions_;
  // The end is exclusive, so it may be one past the largest offset.
  if (start >= end || end > kMaxDebugMapOffset + 1 || name.size() > kMaxDebugMapNameLength) return false;
  if (!functions.empty() && start < functions.back().End) return false;
  functions.push_back(CodeDebugMap::FunctionRange{start, end, std::string(name)});
  return true;
}

CodeDebugMap CodeDebugMapBuilder::Finish(const CodeFileKey& key) {
  CodeDebugMap map = std::move(map_);
  // A moved-from map has unspecified contents, so it is replaced; resetting the offset lets the
  // next map start at 0 again.
  map_ = CodeDebugMap();
  next_offset_ = 0;
  map.key_ = key;
  return map;
}

std::vector<uint8_t> WriteDebugMap(const CodeDebugMap& map) {
  // Room for every field at its longest: a line row's offset step is below
  // 2^28 (4 bytes), its line change below 2^34 (5) and its file below 2^21 (3).
  constexpr size_t kMaxLineRow = 4 + 5 + 3;
  // The Put functions do not check for space, so a field added to the format must be counted here.
  // The three varints are the row counts of the three tables.
  size_t room = kHeaderSize + 3 * kMaxVarint + map.Lines().size() * kMaxLineRow + kTrailerSize;
  for (const std::string& file : map.Files()) room += kMaxVarint + file.size();
  for (const auto& function : map.Functions()) room += 3 * kMaxVarint + function.Name.size();
  // Left uninitialized: most of the room stays unused, and filling it would
  // cost more than copying out the bytes written.
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[room]);
  uint8_t* const start = buffer.get();
  uint8_t* at = start;
  at = std::copy(kMagic, kMagic + 4, at);
  *at++ = kDebugMapVersion;
  at = PutFixed64(at, map.Key().Size);
  at = PutFixed64(at, map.Key().Hash);

  at = PutVarint(at, map.Files().size());
  for (const std::string& file : map.Files()) at = PutText(at, file);

  at = PutVarint(at, map.Functions().size());
  uint32_t previous_end = 0;
  for (const auto& function : map.Functions()) {
    // The unsigned subtraction relies on ordered ranges without overlap: [0, 10) and [14, 20) are
    // written as gap 0, length 10, then gap 4, length 6.
    at = PutVarint(at, function.Start - previous_end);
    at = PutVarint(at, function.End - function.Start);
    at = PutText(at, function.Name);
    previous_end = function.End;
  }

  at = PutVarint(at, map.Lines().size());
  uint32_t previous_offset = 0, previous_line = 0, previous_file = 0;
  for (const auto& row : map.Lines()) {
    at = PutVarint(at, row.Offset - previous_offset);
    const bool file_changed = row.File != previous_file;
    at = PutVarint(at, ZigZag(int64_t(row.Line) - int64_t(previous_line)) << 1 | (file_changed ? 1 : 0));
    if (file_changed) at = PutVarint(at, row.File);
    previous_offset = row.Offset;
    previous_line = row.Line;
    previous_file = row.File;
  }

  // The hash covers the header too, and is taken before its own bytes are added.
  at = PutFixed64(at, WordHash::Of(start, static_cast<size_t>(at - start)));
  return std::vector<uint8_t>(start, at);
}

// Reads a map image field by field; the first fault ends the read.
class DebugMapReader {
 public:
  DebugMapReader(const uint8_t* bytes, size_t size) : next_(bytes), end_(bytes + size) {}

  // The body into [map], keyed to [key]; false on a fault or when bytes are
  // left over.
  bool ReadBody(CodeDebugMap& map, const CodeFileKey& key) {
    map.key_ = key;
    uint64_t count;
    if (!Count(count, 1, kMaxDebugMapFiles)) return false;
    map.files_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      std::string_view text;
      if (!Text(text)) return false;
      map.files_.emplace_back(text);
    }

    // The smallest range takes three bytes: gap, length and the length of an empty name.
    if (!Count(count, 3, kMaxDebugMapOffset + 1)) return false;
    map.functions_.reserve(count);
    uint64_t previous_end = 0;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t gap, length;
      std::string_view name;
      if (!Varint(gap) || !Varint(length) || !Text(name)) return false;
      // Bounding both values before they are added keeps the 64-bit sums from wrapping.
      if (length == 0 || gap > kMaxDebugMapOffset || length > kMaxDebugMapOffset + 1) return false;
      const uint64_t start = previous_end + gap, end = start + length;
      if (end > uint64_t(kMaxDebugMapOffset) + 1) return false;
      map.functions_.push_back(CodeDebugMap::FunctionRange{uint32_t(start), uint32_t(end), std::string(name)});
      previous_end = end;
    }

    if (!Count(count, 2, kMaxDebugMapOffset + 1)) return false;
    // A row without the file bit takes the current file, at first 0, with no index check of its
    // own, so at least one file must exist.
    if (count != 0 && map.files_.empty()) return false;
    map.lines_.reserve(count);
    uint64_t offset = 0;
    int64_t line = 0;
    uint64_t file = 0;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t step, change;
      if (!Varint(step) || !Varint(change)) return false;
      // Only the first row may have step 0, which puts it at offset 0; later rows must move up to
      // keep the offsets strictly ascending.
      if ((i != 0 && step == 0) || step > kMaxDebugMapOffset) return false;
      offset += step;
      if (offset > kMaxDebugMapOffset) return false;
      // Limits the change before it is decoded, so that the signed addition cannot overflow.
      if (change >> 1 > uint64_t(2) * kMaxDebugMapLine + 1) return false;
      line += UnZigZag(change >> 1);
      if (line < 0 || line > int64_t(kMaxDebugMapLine)) return false;
      if (change & 1) {
        if (!Varint(file)) return false;
        if (file >= map.files_.size()) return false;
      }
      map.lines_.push_back(CodeDebugMap::LineRow{uint32_t(offset), uint32_t(file), uint32_t(line)});
    }
    return next_ == end_;
  }

 private:
  bool Varint(uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (next_ == end_) return false;
      const uint8_t byte = *next_++;
      // The tenth byte lands at bit 63, where only one bit is left.
      if (shift == 63 && byte > 1) return false;  // past 64 bits
      value |= uint64_t(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  // A table's row count: at most [limit], and at most one row for each
  // [rowBytes] bytes left, so a huge count in a short input allocates nothing.
  bool Count(uint64_t& count, size_t rowBytes, uint64_t limit) {
    return Varint(count) && count <= limit && count <= size_t(end_ - next_) / rowBytes;
  }

  // The view points into the input image, so callers must copy it to keep the text; ReadBody does
  // so.
  bool Text(std::string_view& text) {
    uint64_t length;
    if (!Varint(length) || length > kMaxDebugMapNameLength || length > size_t(end_ - next_)) return false;
    text = std::string_view(reinterpret_cast<const char*>(next_), length);
    next_ += length;
    return true;
  }

  const uint8_t* next_;
  const uint8_t* end_;
};

DebugMapStatus ReadDebugMap(const void* bytes, size_t size, CodeDebugMap& map) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // The size test comes first because the magic, version and trailer reads, and the subtraction
  // for the body's length, need at least a header and a trailer.
  if (size < kHeaderSize + kTrailerSize || size > kMaxDebugMapFileSize || std::memcmp(p, kMagic, 4) != 0)
    return DebugMapStatus::Damaged;
  // Tested before the hash, so another version is reported as such whatever its remaining bytes
  // hold.
  if (p[4] != kDebugMapVersion) return DebugMapStatus::UnknownVersion;
  if (WordHash::Of(p, size - kTrailerSize) != GetFixed64(p + size - kTrailerSize)) return DebugMapStatus::Damaged;

  CodeDebugMap read;
  DebugMapReader reader(p + kHeaderSize, size - kHeaderSize - kTrailerSize);
  if (!reader.ReadBody(read, CodeFileKey{GetFixed64(p + 5), GetFixed64(p + 13)})) return DebugMapStatus::Damaged;
  map = std::move(read);
  return DebugMapStatus::Valid;
}

DebugMapStatus ReadDebugMap(const void* bytes, size_t size, const CodeFileKey& expected, CodeDebugMap& map) {
  CodeDebugMap read;
  DebugMapStatus status = ReadDebugMap(bytes, size, read);
  if (status != DebugMapStatus::Valid) return status;
  // The first overload's Valid means only well formed; the key decides here, and the local map
  // keeps the caller's unchanged when it differs.
  if (!(read.Key() == expected)) return DebugMapStatus::Stale;
  map = std::move(read);
  return status;
}

std::string_view DebugMapStatusName(DebugMapStatus status) noexcept {
  switch (status) {
    case DebugMapStatus::Missing: return "Missing";
    case DebugMapStatus::Valid: return "Valid";
    case DebugMapStatus::Stale: return "Stale";
    case DebugMapStatus::Damaged: return "Damaged";
    case DebugMapStatus::UnknownVersion: return "UnknownVersion";
  }
  // Reached only by a value cast from outside the enumerators.
  return "?";
}

std::string DebugMapFileFor(std::string_view codeFile) { return WithExtension(codeFile, ".cdbg"); }

}  // namespace quarn
