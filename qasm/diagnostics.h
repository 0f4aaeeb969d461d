#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

// "qasm: FILE(LINE): PROBLEM", or "qasm: FILE: PROBLEM" when [line] is 0.
std::string FormatDiagnostic(std::string_view fileName, int64_t line, std::string_view problem);

// Text taken from the input, made safe to print inside a message: control
// bytes become "?" and anything past 60 bytes is cut to "...".
std::string ShowInput(std::string_view text);

}  // namespace quarn
