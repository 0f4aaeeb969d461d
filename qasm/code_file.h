#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// One symbol record of a code file: a name (raw bytes, at most 255) and the
// code offset it stands for.
struct CodeSymbol {
  std::string Name;
  int32_t Address = 0;
};

// A code file in memory: the header's data size, the code bytes and the
// symbol records in file order. The code size is Code.size().
struct CodeFile {
  int32_t DataSize = 0;
  std::vector<uint8_t> Code;
  std::vector<CodeSymbol> Symbols;
};

inline constexpr size_t kMaxSymbolNameLength = 255;
inline constexpr size_t kCodeHeaderSize = 8;

// The file image: code size, data size, code, then the symbol records.
// The caller guarantees that the code fits in 32 bits and names in 255 bytes.
std::string SerializeCodeFile(const CodeFile& file);

// The same image in three parts, so that the code need not be copied: the
// 8-byte header, the code itself (file.Code), and the symbol records.
std::string CodeFileHeader(const CodeFile& file);
std::string CodeFileSymbols(const CodeFile& file);

// Reads a file image into [file]. On a malformed image, or one whose data
// size the VM would refuse, returns false and sets [problem]; nothing outside
// [image] is ever read.
bool ParseCodeFile(std::string_view image, CodeFile& file, std::string& problem);

// Little-endian 32-bit reads and writes used by the encoder and the listing.
inline int32_t ReadInt32LE(const uint8_t* bytes) {
  uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                   uint32_t(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

inline void AppendInt32LE(std::vector<uint8_t>& out, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  out.push_back(uint8_t(bits));
  out.push_back(uint8_t(bits >> 8));
  out.push_back(uint8_t(bits >> 16));
  out.push_back(uint8_t(bits >> 24));
}

inline void WriteInt32LE(uint8_t* out, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  out[0] = uint8_t(bits);
  out[1] = uint8_t(bits >> 8);
  out[2] = uint8_t(bits >> 16);
  out[3] = uint8_t(bits >> 24);
}

}  // namespace quarn
