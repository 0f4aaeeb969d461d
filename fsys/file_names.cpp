/*
 * Builds one file name from another by text alone, without touching the disk.
 */
#include "fsys/file_names.h"

namespace quarn {

std::string WithExtension(std::string_view path, std::string_view extension) {
  const size_t separator = path.find_last_of("/\\:");
  const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  std::string name(path);
  // In "a.b/prog" the dot lies before nameStart, so nothing is cut.
  if (dot != std::string_view::npos && dot >= nameStart) name.resize(dot);
  return name.append(extension);
}

}  // namespace quarn
