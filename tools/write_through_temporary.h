#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>

namespace quarn::tools {

// Writes [path] through a temporary file beside it, renamed over [path] only
// once it is complete, so that a failed run never leaves a half-written
// output behind. False when the file could not be written.
inline bool WriteThroughTemporary(const std::string& path, const std::function<void(std::ostream&)>& write) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    write(out);
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

}  // namespace quarn::tools
