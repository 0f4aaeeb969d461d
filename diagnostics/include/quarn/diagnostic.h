#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// One message of a compilation or an assembly.
struct Diagnostic {
  std::string File;     // the source file it names (empty when none)
  int32_t Line = 0;     // 1-based; 0 when it names no line
  std::string Message;  // the message text alone, without the "error (line N, file F): " frame
  std::string Near;     // for a syntax error the text of the token found (empty at end of input); else empty
};

}  // namespace quarn
