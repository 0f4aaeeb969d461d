#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarn {

// Operands are little-endian in the code whatever the host's byte order.
inline int32_t ReadInt32(const uint8_t* at) {
  uint32_t bits;
  std::memcpy(&bits, at, 4);
  if constexpr (std::endian::native == std::endian::big)
    bits = (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
  return static_cast<int32_t>(bits);
}

inline float ReadFloat32(const uint8_t* at) { return std::bit_cast<float>(ReadInt32(at)); }

}  // namespace quarn
