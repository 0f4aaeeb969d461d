/*
 * Builds message text: one function joins file name, line and problem, the other makes input text
 * fit to quote in a problem.
 */
#include "qasm/diagnostics.h"

namespace quarn {

std::string FormatDiagnostic(std::string_view fileName, int64_t line, std::string_view problem) {
  std::string message = "qasm: ";
  message += fileName;
  if (line > 0) {
    message += '(';
    message += std::to_string(line);
    message += ')';
  }
  message += ": ";
  message += problem;
  return message;
}

std::string ShowInput(std::string_view text) {
  constexpr size_t kMaxShown = 60;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control bytes.
    auto c = static_cast<unsigned char>(text[i]);
    shown.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
  }
  if (text.size() > kMaxShown) shown += "...";
  return shown;
}

}  // namespace quarn
