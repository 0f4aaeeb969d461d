#include "qasm/file_io.h"

#include <cerrno>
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

bool ReadWholeFile(const std::string& path, std::string& contents) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  contents.clear();
  // The size is only a hint: the read goes on to the true end of the file.
  // Most of the file is read straight into [contents], the rest in chunks.
  auto size = std::filesystem::file_size(path, error);
  if (!error && size > 0) {
    contents.resize(static_cast<size_t>(size));
    contents.resize(std::fread(contents.data(), 1, contents.size(), file));
  }
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) contents.append(chunk, got);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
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

bool ReplaceFile(const std::string& path, std::string_view contents) {
  std::string temporaryPath;
  std::FILE* file = CreateTemporaryBeside(path, temporaryPath);
  if (file == nullptr) return false;
  bool ok = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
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
