#pragma once

#include <string>
#include <string_view>

namespace quarn {

// The name of a file the tool chain writes from [path]: the text from the
// last "." after the last path separator ("/", "\" or ":") is replaced by
// [extension] (".asm" for the compiler's output, ".cod" for the
// assembler's), or [extension] is appended when there is no such ".".
std::string WithExtension(std::string_view path, std::string_view extension);

}  // namespace quarn
