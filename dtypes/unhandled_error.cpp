/*
 * Prints an error message behind a fixed prefix on stdout, flushing earlier output first and the
 * new line before returning.
 */
#include "quarn/q_exception.h"

#include <cstdio>

namespace quarn {

std::string UnhandledErrorLine(const std::string& message) { return "unhandled error: " + message; }

void ReportUnhandledError(const std::string& message) {
  std::fflush(stdout);
  std::printf("%s\n", UnhandledErrorLine(message).c_str());
  std::fflush(stdout);
}

void ReportUnhandledError(const std::exception& error) { ReportUnhandledError(std::string(error.what())); }

}  // namespace quarn
