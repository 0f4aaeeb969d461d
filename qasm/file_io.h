#pragma once

#include <string>
#include <string_view>

namespace quarn {

// The code file name for an assembly file: [sourcePath] with the text from
// the last "." after the last path separator ("/", "\" or ":") replaced by
// ".cod", or ".cod" appended when there is no such ".".
std::string CodeFileNameFor(std::string_view sourcePath);

// Reads the whole file into [contents]; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& contents);

// Writes [contents] to a new file beside [path] and renames it over [path],
// so [path] is either replaced whole or left as it was. False on failure,
// with the temporary file removed.
bool ReplaceFile(const std::string& path, std::string_view contents);

// True when both paths name one existing file.
bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace quarn
