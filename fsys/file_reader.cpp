#include "fsys/file_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "quarn/q_exception.h"

namespace quarn {

namespace {
constexpr char kCarriageReturn = 13;
}

QFileReader::QFileReader(const std::string& fileName)
    : FileName(fileName), Buffer(new char[kChunkSize + 1]()) {
  // "e": the descriptor is not passed on to the assembler the driver starts.
  Stream = std::fopen(fileName.c_str(), "rbe");
  if (Stream == nullptr)
    throw QException("fsys:QFileReader.Create", "could not open " + fileName + ": " + std::strerror(errno));
  try {
    ReadChunk();
  } catch (...) {
    std::fclose(Stream);
    throw;
  }
  if (Count == 0) {
    std::fclose(Stream);
    throw QException("fsys:QFileReader.Create", "0 length file");
  }
}

QFileReader::~QFileReader() { std::fclose(Stream); }

// A read error (a directory opened as a file, a failing disk) must not pass
// for the end of the file: the rest of the source would be lost unnoticed.
void QFileReader::ReadChunk() {
  size_t got = std::fread(Buffer.get(), 1, kChunkSize, Stream);
  if (std::ferror(Stream))
    throw QException("fsys:QFileReader.Create", "could not read " + FileName + ": " + std::strerror(errno));
  Count = static_cast<int32_t>(got);
  Pos = 0;
}

char QFileReader::TakeByte() {
  if (Pos >= Count) return 0;
  char c = Buffer[Pos];
  ++Pos;
  if (Pos == kChunkSize) ReadChunk();
  return c;
}

// Stops at the largest line number rather than overflowing (a file of more
// than two thousand million line ends).
void QFileReader::CountLine() {
  if (Line < INT32_MAX) ++Line;
}

// A carriage return swallows the byte after it as its line feed. When that
// byte is itself a carriage return it counts a line and swallows the next one
// in turn, so a run of carriage returns is one line end that counts them all.
char QFileReader::ReadChar() {
  char c = TakeByte();
  if (c == kCarriageReturn) {
    CountLine();
    while (TakeByte() == kCarriageReturn) CountLine();
  }
  return c;
}

std::string QFileReader::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

void QFileReader::ReadLine(std::string& line) {
  char text[kMaxLineLength + 1];
  line.assign(text, static_cast<size_t>(ReadLine(text)));
}

// Takes the ordinary bytes of the chunk a run at a time; a carriage return,
// a NUL byte, the chunk's end and the length limit end a run.
int32_t QFileReader::ReadLine(char* out) {
  int32_t length = 0;
  while (!EndOfFile()) {
    const int32_t room = kMaxLineLength + 1 - length;
    const int32_t limit = Count - Pos < room ? Count : Pos + room;
    const char* run = Buffer.get() + Pos;
    size_t runLength = static_cast<size_t>(limit - Pos);
    if (const void* cr = std::memchr(run, kCarriageReturn, runLength))
      runLength = static_cast<size_t>(static_cast<const char*>(cr) - run);
    if (const void* nul = std::memchr(run, 0, runLength))
      runLength = static_cast<size_t>(static_cast<const char*>(nul) - run);
    std::memcpy(out + length, run, runLength);
    length += static_cast<int32_t>(runLength);
    Pos += static_cast<int32_t>(runLength);
    if (Pos == kChunkSize) ReadChunk();
    if (length > kMaxLineLength)
      throw QException("fsys:QFileReader.Create", "max linesize exceeded in " + FileName);
    if (Pos < Count && Buffer[Pos] == kCarriageReturn) {
      ReadChar();
      break;
    }
  }
  return length;
}

}  // namespace quarn
