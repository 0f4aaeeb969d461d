#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarn {

// The eight bytes at [at] as one word, the first byte in the lowest bits,
// whatever the machine's byte order: the word readers of texts load with it.
inline uint64_t LoadLowFirst(const char* at) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, 8);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(at[i]);
  }
  return word;
}

}  // namespace quarn
