#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn {

// The eight bytes at [at] as one word, the first byte in the lowest bits,
// whatever the machine's byte order: the word readers of texts and the
// hash below load with it.
inline uint64_t LoadLowFirst(const char* at) noexcept {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, 8);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(at[i]);
  }
  return word;
}

// The tool chain's one content hash: it keys a debug-lines file to its .asm,
// a debug map to its code file, and checks a debug map's own bytes. FNV-1a's
// basis and prime over the bytes' 8-byte little-endian words (the last padded
// with zero bytes), each step h = rotl((h ^ word) * prime, 31). Word steps
// cost an eighth of byte steps, and every step is a bijection of h, so two
// inputs of one size that differ in one word never hash the same. Fed in
// pieces of any size.
class WordHash {
 public:
  void Update(const void* data, size_t size) noexcept {
    const char* bytes = static_cast<const char*>(data);
    size_t fill = static_cast<size_t>(size_ % 8);
    size_ += size;
    // Finish the word begun by an earlier piece.
    while (fill != 0 && size > 0) {
      partial_ |= uint64_t{static_cast<unsigned char>(*bytes++)} << (8 * fill);
      --size;
      if (++fill == 8) {
        Step(partial_);
        partial_ = 0;
        fill = 0;
      }
    }
    for (; size >= 8; size -= 8, bytes += 8) Step(LoadLowFirst(bytes));
    for (size_t i = 0; i < size; ++i) partial_ |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  void Update(std::string_view text) noexcept { Update(text.data(), text.size()); }
  uint64_t Value() const noexcept { return size_ % 8 == 0 ? hash_ : Mix(hash_, partial_); }
  // The bytes taken in so far.
  uint64_t Size() const noexcept { return size_; }

  static uint64_t Of(const void* data, size_t size) noexcept {
    WordHash hash;
    hash.Update(data, size);
    return hash.Value();
  }

 private:
  static uint64_t Mix(uint64_t hash, uint64_t word) noexcept {
    return std::rotl((hash ^ word) * 0x100000001B3ull, 31);
  }
  void Step(uint64_t word) noexcept { hash_ = Mix(hash_, word); }

  uint64_t hash_ = 0xCBF29CE484222325ull;
  uint64_t partial_ = 0;  // the bytes of an unfinished word, first lowest
  uint64_t size_ = 0;
};

}  // namespace quarn
