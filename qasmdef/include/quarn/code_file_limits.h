#pragma once

#include <cstdint>

namespace quarn {

// Limits of the code-file format that every tool checks alike, so that no
// tool writes a file the next one refuses.

// The largest data size a code file may state: one register per data
// element, each a 16-byte cell, so at most 256 MiB of registers per context.
inline constexpr int32_t kMaxDataSize = 1 << 24;

// The largest code file, header, code and symbols together: 64 MiB. The VM
// keeps the code twice, as read and in its dispatch form, and refuses a
// longer input (an endless device or FIFO among them) once it has passed the
// limit.
inline constexpr int32_t kMaxCodeFileSize = 1 << 26;

// The most symbol records a code file may hold, repeated names included: one
// per function is what the compiler writes. The VM loads them in linear time
// (its symbol table is sized from the count), but each kept symbol costs it
// some 250 bytes, far more than its record, so the count is bounded apart
// from the size: 524,288 symbols, about 130 MiB at most.
inline constexpr int32_t kMaxSymbolRecords = 1 << 19;

}  // namespace quarn
