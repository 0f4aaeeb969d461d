#include "fsys/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <bit>
#include <cstring>

#include "quarn/q_exception.h"

namespace quarn {

namespace {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The lowest set high bit marks the first zero byte of [word]; bits above it
// may be set falsely, those below never are.
constexpr uint64_t ZeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Copies [n] bytes, reading and writing no byte outside them. A line is
// short: two overlapping fixed-size moves are much quicker than a string
// move, which is what a copy of unknown length bounded by the line limit
// is compiled to.
void CopyLine(char* to, const char* from, size_t n) {
  if (n >= 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}
}

QFileReader::QFileReader(const std::string& fileName)
    : FileName(fileName), Buffer(new char[kChunkSize + kPadding]()), BufferSize(kChunkSize + kPadding) {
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

QFileReader::QFileReader(const std::string& fileName, std::string text)
    : FileName(fileName), Text(std::move(text)) {
  TextView = Text;
  ReadChunk();
  if (Count == 0) throw QException("fsys:QFileReader.Create", "0 length file");
}

QFileReader::QFileReader(const std::string& fileName, Borrowed text)
    : FileName(fileName), TextView(text.Text) {
  ReadChunk();
  if (Count == 0) throw QException("fsys:QFileReader.Create", "0 length file");
}

QFileReader::~QFileReader() {
  if (Stream != nullptr) std::fclose(Stream);
}

// A read error (a directory opened as a file, a failing disk) must not pass
// for the end of the file: the rest of the source would be lost unnoticed.
void QFileReader::ReadChunk() {
  if (Stream == nullptr) {
    const size_t rest = TextView.size() - TextPos;
    const size_t got = std::min(rest, static_cast<size_t>(kChunkSize));
    if (rest - got >= static_cast<size_t>(kPadding)) {
      Chunk = TextView.data() + TextPos;
    } else {
      if (BufferSize < got + kPadding) {
        Buffer.reset(new char[got + kPadding]());
        BufferSize = got + kPadding;
      }
      std::memcpy(Buffer.get(), TextView.data() + TextPos, got);
      Chunk = Buffer.get();
    }
    TextPos += got;
    Count = static_cast<int32_t>(got);
    Pos = 0;
    return;
  }
  Chunk = Buffer.get();
  size_t got = std::fread(Buffer.get(), 1, kChunkSize, Stream);
  if (std::ferror(Stream))
    throw QException("fsys:QFileReader.Create", "could not read " + FileName + ": " + std::strerror(errno));
  Count = static_cast<int32_t>(got);
  Pos = 0;
}

char QFileReader::TakeByte() {
  if (Pos >= Count) return 0;
  char c = Chunk[Pos];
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
// A line feed with no carriage return before it is a line end of its own.
char QFileReader::ReadChar() {
  char c = TakeByte();
  if (c == kLineFeed) {
    CountLine();
  } else if (c == kCarriageReturn) {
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

// Eight bytes at a time, little-endian; the padding past the chunk keeps
// the last word inside the buffer, and a stop found at or past [bound] does
// not count.
int32_t QFileReader::FindLineStop(int32_t bound) const {
  const char* const start = Chunk + Pos;
  const int32_t length = bound - Pos;
  if constexpr (std::endian::native == std::endian::little) {
    for (int32_t at = 0; at < length; at += 8) {
      uint64_t word;
      std::memcpy(&word, start + at, sizeof word);
      const uint64_t stops =
          ZeroBytes(word) | ZeroBytes(word ^ (kOnes * kCarriageReturn)) | ZeroBytes(word ^ (kOnes * kLineFeed));
      if (stops != 0) {
        const int32_t found = at + std::countr_zero(stops) / 8;
        return found < length ? found : -1;
      }
    }
  } else {
    for (int32_t at = 0; at < length; ++at)
      if (start[at] == kCarriageReturn || start[at] == kLineFeed || start[at] == 0) return at;
  }
  return -1;
}

// A line that ends inside the chunk, as almost every line does, is copied
// once; one that runs to the chunk's end or past the length limit takes the
// general way, with its refills and its error.
int32_t QFileReader::ReadLineBefore(char* end) {
  const int32_t bound = Count - Pos < kMaxLineLength + 1 ? Count : Pos + kMaxLineLength + 1;
  const int32_t length = Pos < Count ? FindLineStop(bound) : -1;
  if (length < 0) {
    char line[kMaxLineLength + 1];
    const int32_t general = ReadLine(line);
    std::memcpy(end - general, line, static_cast<size_t>(general));
    return general;
  }
  CopyLine(end - length, Chunk + Pos, static_cast<size_t>(length));
  Pos += length;
  // The usual line ends, a line feed alone or a carriage return and one
  // other byte, well inside the chunk, without the general step's refill
  // checks.
  const char stop = Chunk[Pos];
  if (stop == kLineFeed && Pos + 1 < Count) {
    Pos += 1;
    CountLine();
  } else if (stop == kCarriageReturn && Pos + 2 < Count && Chunk[Pos + 1] != kCarriageReturn) {
    Pos += 2;
    CountLine();
  } else if (stop != 0) {
    ReadChar();
  }
  return length;
}

// Takes the ordinary bytes of the chunk a run at a time; a line end, a NUL
// byte, the chunk's end and the length limit end a run.
int32_t QFileReader::ReadLine(char* out) {
  int32_t length = 0;
  while (!EndOfFile()) {
    const int32_t room = kMaxLineLength + 1 - length;
    const int32_t limit = Count - Pos < room ? Count : Pos + room;
    const char* run = Chunk + Pos;
    size_t runLength = static_cast<size_t>(limit - Pos);
    if (const void* cr = std::memchr(run, kCarriageReturn, runLength))
      runLength = static_cast<size_t>(static_cast<const char*>(cr) - run);
    if (const void* lf = std::memchr(run, kLineFeed, runLength))
      runLength = static_cast<size_t>(static_cast<const char*>(lf) - run);
    if (const void* nul = std::memchr(run, 0, runLength))
      runLength = static_cast<size_t>(static_cast<const char*>(nul) - run);
    std::memcpy(out + length, run, runLength);
    length += static_cast<int32_t>(runLength);
    Pos += static_cast<int32_t>(runLength);
    if (Pos == kChunkSize) ReadChunk();
    if (length > kMaxLineLength)
      throw QException("fsys:QFileReader.Create", "max linesize exceeded in " + FileName);
    if (Pos < Count && (Chunk[Pos] == kCarriageReturn || Chunk[Pos] == kLineFeed)) {
      ReadChar();
      break;
    }
  }
  return length;
}

}  // namespace quarn
