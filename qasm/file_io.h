#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

// The code file name for an assembly file: [sourcePath] with the text from
// the last "." after the last path separator ("/", "\" or ":") replaced by
// ".cod", or ".cod" appended when there is no such ".".
std::string CodeFileNameFor(std::string_view sourcePath);

// A file's bytes in memory. The buffer is filled by the read alone, never
// cleared first, and a big one is offered to the system as huge pages.
class FileBytes {
 public:
  std::string_view View() const { return {bytes_.get(), size_}; }
  // Gives the memory back.
  void Clear();

 private:
  friend bool ReadWholeFile(const std::string& path, FileBytes& contents);
  struct Free {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char, Free> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads the whole file into [contents]; false when it cannot be read.
bool ReadWholeFile(const std::string& path, FileBytes& contents);

// Asks the system to back [size] bytes at [data] with huge pages where it
// can: for big buffers that are about to be filled.
void AdviseHugePages(void* data, size_t size);

// Writes [contents] to a new file beside [path] and renames it over [path],
// so [path] is either replaced whole or left as it was. False on failure,
// with the temporary file removed.
bool ReplaceFile(const std::string& path, std::string_view contents);
// The same with the contents given as consecutive parts.
bool ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts);

// True when both paths name one existing file.
bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace quarn
