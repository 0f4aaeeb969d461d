#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

// Reads one source file for the scanner: the file comes in 1 MiB chunks and is
// handed out a character or a line at a time. A carriage return ends a line
// (the byte after it is swallowed as its line feed), so does a line feed
// alone, and a NUL byte ends the file. Over 1 MiB large: always create it on
// the heap.
class QFileReader {
 public:
  static constexpr int32_t kChunkSize = 1'048'576;
  static constexpr int32_t kMaxLineLength = 1023;

  // Opens [fileName] and reads its first chunk. Throws QException when the
  // file cannot be opened or read ("could not open ...") and when it is empty
  // ("0 length file").
  explicit QFileReader(const std::string& fileName);
  // Reads [text] as if it were the contents of a file named [fileName]; the
  // same chunks, lines and errors as from disk. Throws QException
  // ("0 length file") when it is empty.
  QFileReader(const std::string& fileName, std::string text);
  // The same for text the reader does not copy, which must outlive it: a
  // caller that holds the source already saves a second copy of it.
  struct Borrowed {
    std::string_view Text;
  };
  QFileReader(const std::string& fileName, Borrowed text);
  ~QFileReader();
  QFileReader(const QFileReader&) = delete;
  QFileReader& operator=(const QFileReader&) = delete;

  // The next character; a line end comes out as its first byte alone.
  // Returns 0 without moving when no byte is left.
  char ReadChar();

  // True when no character is left or the next byte is NUL.
  bool EndOfFile() const { return Pos >= Count || Chunk[Pos] == 0; }

  // The next line without its line end. Throws QException
  // ("max linesize exceeded in " + FileName) when it reaches 1024 characters.
  std::string ReadLine();
  // The same into [line], whose storage is reused from line to line.
  void ReadLine(std::string& line);
  // The same into [out], which has room for kMaxLineLength + 1 characters;
  // returns the line's length.
  int32_t ReadLine(char* out);
  // The same, placed so that it ends just before [end], which has room for
  // kMaxLineLength characters before it; returns the line's length. A line
  // that lies whole in the chunk is copied once, straight from it.
  int32_t ReadLineBefore(char* end);

  // 1 after opening, plus 1 for every line end handed out: each carriage
  // return, and each line feed that no carriage return swallowed.
  int32_t Line = 1;
  const std::string FileName;

 private:
  void ReadChunk();
  char TakeByte();  // next raw byte, 0 when none is left
  void CountLine();

  std::FILE* Stream = nullptr;  // nullptr when reading from TextView
  std::string Text;             // the contents of a reader made from a string
  std::string_view TextView;    // the contents of a reader made from text
  size_t TextPos = 0;           // where the next chunk of TextView starts
  // Offset from Pos of the first carriage return, line feed or NUL byte before
  // [bound], or -1 when there is none.
  int32_t FindLineStop(int32_t bound) const;

  // Bytes past the chunk that let the line search read whole words.
  static constexpr int32_t kPadding = 8;

  // The current chunk: Count bytes and kPadding readable ones after them.
  // A file's chunks are read into Buffer; a text's lie in the text itself
  // while kPadding of its bytes follow, and only the rest is copied to
  // Buffer, which is then no longer than that.
  const char* Chunk = nullptr;
  std::unique_ptr<char[]> Buffer;
  size_t BufferSize = 0;  // bytes of Buffer, its padding included
  int32_t Pos = 0;
  int32_t Count = 0;
};

}  // namespace quarn
