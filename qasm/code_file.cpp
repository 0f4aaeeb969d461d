/*
 * Converts a CodeFile to its byte image and back: an 8-byte header, the code bytes, then symbol
 * records that run to the end of the image without a count. The whole-image writer and the two
 * part writers share the same helpers, so header, code and symbols written one after another give
 * the same bytes as the single image. Parsing checks each size before it relies on it.
 */
#include "qasm/code_file.h"

#include "fsys/huge_pages.h"
#include "quarn/code_file_limits.h"

namespace quarn {

namespace {

void AppendInt32(std::string& out, int32_t value) {
  uint8_t bytes[4];
  WriteInt32LE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

// The caller must know that four bytes remain at the offset; there is no check here.
int32_t Int32At(std::string_view image, size_t offset) {
  return ReadInt32LE(reinterpret_cast<const uint8_t*>(image.data() + offset));
}

void AppendHeader(std::string& out, const CodeFile& file) {
  AppendInt32(out, static_cast<int32_t>(file.Code.size()));
  AppendInt32(out, file.DataSize);
}

size_t SymbolRecordsSize(const CodeFile& file) {
  size_t size = 0;
  // One length byte, the name and a 4-byte address, as AppendSymbolRecords writes them: a name of
  // 4 bytes takes 9.
  for (const CodeSymbol& symbol : file.Symbols) size += 1 + symbol.Name.size() + 4;
  return size;
}

void AppendSymbolRecords(std::string& out, const CodeFile& file) {
  for (const CodeSymbol& symbol : file.Symbols) {
    // The length has a single byte, so a name of 256 bytes would be stored with length 0; this is
    // why names must stay within 255.
    out.push_back(static_cast<char>(static_cast<uint8_t>(symbol.Name.size())));
    out.append(symbol.Name);
    AppendInt32(out, symbol.Address);
  }
}

}  // namespace

std::string CodeFileHeader(const CodeFile& file) {
  std::string header;
  AppendHeader(header, file);
  return header;
}

std::string CodeFileSymbols(const CodeFile& file) {
  std::string records;
  records.reserve(SymbolRecordsSize(file));
  AppendSymbolRecords(records, file);
  return records;
}

// Sized once: a large image would otherwise be moved when the symbols are
// added after the code; the room of a large one is taken in huge pages
// where the system offers them, as the code's own is.
std::string SerializeCodeFile(const CodeFile& file) {
  std::string image;
  image.reserve(kCodeHeaderSize + file.Code.size() + SymbolRecordsSize(file));
  AdviseHugePages(image.data(), image.capacity());
  AppendHeader(image, file);
  image.append(reinterpret_cast<const char*>(file.Code.data()), file.Code.size());
  AppendSymbolRecords(image, file);
  return image;
}

bool ParseCodeFile(std::string_view image, CodeFile& file, std::string& problem) {
  if (image.size() < kCodeHeaderSize) {
    problem = "file of " + std::to_string(image.size()) + " bytes is shorter than the 8-byte header";
    return false;
  }
  int32_t codeSize = Int32At(image, 0);
  int32_t dataSize = Int32At(image, 4);
  if (codeSize < 0) {
    problem = "negative code size " + std::to_string(codeSize);
    return false;
  }
  if (dataSize < 0) {
    problem = "negative data size " + std::to_string(dataSize);
    return false;
  }
  if (dataSize > kMaxDataSize) {
    problem = "data size " + std::to_string(dataSize) + " larger than " + std::to_string(kMaxDataSize);
    return false;
  }
  // Cannot wrap, since the image was found to hold at least the header.
  size_t available = image.size() - kCodeHeaderSize;
  if (static_cast<size_t>(codeSize) > available) {
    problem = "code size " + std::to_string(codeSize) + " exceeds the " + std::to_string(available) +
              " bytes after the header";
    return false;
  }
  // Checks that fail above leave the file untouched; a cut-off symbol record below returns false
  // with the code and the earlier symbols already stored.
  file.DataSize = dataSize;
  const auto* code = reinterpret_cast<const uint8_t*>(image.data() + kCodeHeaderSize);
  file.Code.assign(code, code + codeSize);
  file.Symbols.clear();
  size_t at = kCodeHeaderSize + static_cast<size_t>(codeSize);
  while (at < image.size()) {
    // Without the cast to unsigned, a length of 128 or more could turn negative where char is
    // signed, and then into a huge size.
    size_t length = static_cast<uint8_t>(image[at]);
    // Compared as bytes left, which cannot wrap because the loop keeps the position inside the
    // image. With 8 bytes left, a length of 4 needs 9 and is refused.
    if (image.size() - at < 1 + length + 4) {
      problem = "symbol record at byte " + std::to_string(at) + " is cut off by the end of the file";
      return false;
    }
    CodeSymbol symbol;
    symbol.Name.assign(image.substr(at + 1, length));
    symbol.Address = Int32At(image, at + 1 + length);
    file.Symbols.push_back(std::move(symbol));
    at += 1 + length + 4;
  }
  return true;
}

}  // namespace quarn
