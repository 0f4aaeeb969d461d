#include "qasm/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quarn {

void FileBytes::Clear() {
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
}

ByteBuffer NewByteBuffer(size_t wanted, size_t& capacity) {
  ByteBuffer buffer;
  GrowByteBuffer(buffer, wanted, capacity);
  return buffer;
}

// Plain malloc memory rather than aligned blocks: the system can grow a big
// one in place or move its pages, where an aligned block would be copied.
void GrowByteBuffer(ByteBuffer& buffer, size_t wanted, size_t& capacity) {
  const size_t size = wanted >= kHugePageSize ? (wanted + kHugePageSize - 1) / kHugePageSize * kHugePageSize : wanted;
  void* bytes = std::realloc(buffer.get(), std::max<size_t>(size, 1));
  if (bytes == nullptr) throw std::bad_alloc();
  static_cast<void>(buffer.release());
  buffer.reset(static_cast<char*>(bytes));
  capacity = size;
  if (size >= kHugePageSize) AdviseHugePages(bytes, size);
}

ReadResult ReadWholeFile(const std::string& path, FileBytes& contents, size_t maxSize) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return ReadResult::CannotRead;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ReadResult::CannotRead;
  contents.Clear();
  // The size is only a hint: the read goes on to the true end of the file,
  // with the buffer doubled whenever it is full, up to one byte past the
  // limit, which is enough to see that the file passes it.
  auto hint = std::filesystem::file_size(path, error);
  size_t wanted = error ? 0 : static_cast<size_t>(hint);
  const size_t most = maxSize == SIZE_MAX ? maxSize : maxSize + 1;
  for (;;) {
    if (contents.size_ == contents.capacity_) {
      const size_t target =
          std::min(std::max<size_t>({wanted + 1, contents.capacity_ * 2, size_t{1} << 16}), most);
      GrowByteBuffer(contents.bytes_, target, contents.capacity_);
    }
    const size_t got = std::fread(contents.bytes_.get() + contents.size_, 1, contents.capacity_ - contents.size_, file);
    contents.size_ += got;
    if (got == 0 || contents.size_ > maxSize) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return ReadResult::CannotRead;
  if (contents.size_ > maxSize) {
    contents.Clear();
    return ReadResult::TooLarge;
  }
  return ReadResult::Ok;
}

bool InputFile::Open(const std::string& path) {
  Close();
  failed_ = false;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  read_ = 0;
  auto size = std::filesystem::file_size(path, error);
  sizeHint_ = error ? 0 : static_cast<size_t>(size);
  return true;
}

size_t InputFile::Read(char* into, size_t size) {
  if (file_ == nullptr || failed_ || size == 0) return 0;
  const size_t got = std::fread(into, 1, size, file_);
  if (std::ferror(file_) != 0) failed_ = true;
  read_ += got;
  return got;
}

void InputFile::SkipRest() {
  char scratch[1 << 16];
  while (read_ < sizeHint_ && Read(scratch, std::min(sizeof scratch, sizeHint_ - read_)) > 0) {
  }
}

void InputFile::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

}  // namespace quarn
