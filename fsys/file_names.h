#pragma once

#include <string>
#include <string_view>

namespace quarn {

// The name of a file the tool chain writes from [path]: the text from the
// last "." after the last path separator ("/", "\" or ":") is replaced by
// [extension] (".asm" for the compiler's output, ".cod" for the
// assembler's), or [extension] is appended when there is no such ".".
// Inline, so that the VM's debug-map loader follows the same rule without
// linking fsys.
inline std::string WithExtension(std::string_view path, std::string_view extension) {
  const size_t separator = path.find_last_of("/\\:");
  const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  std::string name(path);
  if (dot != std::string_view::npos && dot >= nameStart) name.resize(dot);
  return name.append(extension);
}

}  // namespace quarn
