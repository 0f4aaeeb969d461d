#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fsys/huge_pages.h"

namespace quarn {

enum class ReadResult { Ok, CannotRead, TooLarge };

using ByteBuffer = std::unique_ptr<char, FreeBytes>;

// At least [wanted] bytes of fresh memory, not cleared; [capacity] is set to
// how many. Big sizes are rounded up to whole huge pages, and the huge pages
// inside the memory are offered to the system as such.
ByteBuffer NewByteBuffer(size_t wanted, size_t& capacity);

// Makes [buffer] at least [wanted] bytes long, its bytes kept; [capacity] is
// set to how many. A big buffer is moved by the system's page tables rather
// than copied, so growing it never needs the old and the new size at once.
void GrowByteBuffer(ByteBuffer& buffer, size_t wanted, size_t& capacity);

// A file's bytes in memory. The buffer is filled by the read alone, never
// cleared first, and a big one is offered to the system as huge pages.
class FileBytes {
 public:
  std::string_view View() const { return {bytes_.get(), size_}; }
  // Gives the memory back.
  void Clear();

 private:
  friend ReadResult ReadWholeFile(const std::string& path, FileBytes& contents, size_t maxSize);
  ByteBuffer bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads the whole file into [contents]: CannotRead when it cannot be read,
// TooLarge as soon as it is seen to hold more than [maxSize] bytes (a stream
// that never ends among them).
ReadResult ReadWholeFile(const std::string& path, FileBytes& contents, size_t maxSize);

// A file read from start to end in pieces.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens [path] for reading; false when it cannot be read (a directory, a
  // missing file, no access).
  bool Open(const std::string& path);
  // Copies up to [size] bytes of what follows to [into]; 0 at the end of the
  // file or after a read error.
  size_t Read(char* into, size_t size);
  // Reads the rest of the file as far as its size when it was opened, so
  // that Failed covers all of it; a stream of unknown size is left alone.
  void SkipRest();
  // True once a read has failed.
  bool Failed() const { return failed_; }
  // The file's size when it was opened, 0 when unknown.
  size_t SizeHint() const { return sizeHint_; }
  void Close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  size_t sizeHint_ = 0;
  size_t read_ = 0;
};

// True when both paths name one existing file.
bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace quarn
