#pragma once

#include <stdexcept>
#include <string>

namespace quarn {

// The tool chain's own exception. It is built from an origin (the unit and
// operation that failed) and a message; only the message is kept, so what()
// is exactly the message text.
class QException : public std::runtime_error {
 public:
  QException(const std::string& origin, const std::string& message)
      : std::runtime_error(message) {
    (void)origin;
  }
};

// Prints the one line that both programs write for a failure nothing handled:
// "unhandled error: " followed by the message. Callers exit with status 1.
void ReportUnhandledError(const std::exception& error);
void ReportUnhandledError(const std::string& message);
// That line's text, without its line end.
std::string UnhandledErrorLine(const std::string& message);

}  // namespace quarn
