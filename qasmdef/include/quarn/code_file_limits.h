#pragma once

#include <cstdint>

namespace quarn {

// Limits of the code-file format that every tool checks alike, so that no
// tool writes a file the next one refuses.

// The largest data size a code file may state: one register per data
// element, each a 16-byte cell, so at most 256 MiB of registers per context.
inline constexpr int32_t kMaxDataSize = 1 << 24;

}  // namespace quarn
