#include "quarn/q_exception.h"

#include <cstdio>

namespace quarn {

void ReportUnhandledError(const std::string& message) {
  std::fflush(stdout);
  std::printf("unhandled error: %s\n", message.c_str());
  std::fflush(stdout);
}

void ReportUnhandledError(const std::exception& error) { ReportUnhandledError(std::string(error.what())); }

}  // namespace quarn
