#include "qasm/file_io.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace quarn {

std::string CodeFileNameFor(std::string_view sourcePath) {
  size_t separator = sourcePath.find_last_of("/\\:");
  size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  size_t dot = sourcePath.rfind('.');
  std::string name(sourcePath);
  if (dot != std::string_view::npos && dot >= nameStart) name.resize(dot);
  return name + ".cod";
}

void FreeBytes::operator()(char* bytes) const { std::free(bytes); }

void FileBytes::Clear() {
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

ByteBuffer NewByteBuffer(size_t wanted, size_t& capacity) {
  void* bytes = nullptr;
  if (wanted >= kHugePage) {
    capacity = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    bytes = std::aligned_alloc(kHugePage, capacity);
    if (bytes != nullptr) AdviseHugePages(bytes, capacity);
  } else {
    capacity = wanted;
    bytes = std::malloc(capacity);
  }
  if (bytes == nullptr) throw std::bad_alloc();
  return ByteBuffer(static_cast<char*>(bytes));
}

void AdviseHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / kHugePage * kHugePage;
  if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

bool ReadWholeFile(const std::string& path, FileBytes& contents) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  contents.Clear();
  // The size is only a hint: the read goes on to the true end of the file,
  // with the buffer doubled whenever it is full.
  auto hint = std::filesystem::file_size(path, error);
  size_t wanted = error ? 0 : static_cast<size_t>(hint);
  for (;;) {
    if (contents.size_ == contents.capacity_) {
      size_t capacity = 0;
      const size_t target = std::max<size_t>({wanted + 1, contents.capacity_ * 2, size_t{1} << 16});
      ByteBuffer grown = NewByteBuffer(target, capacity);
      if (contents.size_ > 0) std::memcpy(grown.get(), contents.bytes_.get(), contents.size_);
      contents.bytes_ = std::move(grown);
      contents.capacity_ = capacity;
    }
    const size_t got = std::fread(contents.bytes_.get() + contents.size_, 1, contents.capacity_ - contents.size_, file);
    contents.size_ += got;
    if (got == 0) break;
  }
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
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

namespace {

// Opens a new file named [path] plus a random suffix; the "x" mode never
// opens a file that already exists.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporaryPath) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = path + ".tmp" + std::to_string(random() % 1000000);
    if (std::FILE* file = std::fopen(temporaryPath.c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view contents) { return ReplaceFile(path, {contents}); }

bool ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts) {
  std::string temporaryPath;
  std::FILE* file = CreateTemporaryBeside(path, temporaryPath);
  if (file == nullptr) return false;
  bool ok = true;
  for (std::string_view part : parts) ok = ok && std::fwrite(part.data(), 1, part.size(), file) == part.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  std::error_code error;
  if (ok) {
    std::filesystem::rename(temporaryPath, path, error);
    ok = !error;
  }
  if (!ok) std::filesystem::remove(temporaryPath, error);
  return ok;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

}  // namespace quarn
