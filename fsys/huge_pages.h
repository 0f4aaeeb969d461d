#pragma once

#include <cstddef>
#include <cstdlib>

namespace quarn {

// The size of a huge page where the system has them.
inline constexpr size_t kHugePageSize = size_t{2} << 20;

// [size] bytes (at least 1), not cleared, to be given back with std::free.
// A size of whole huge pages is aligned to one and offered to the system as
// huge pages: big buffers, arenas and tables that are filled or searched all
// over then cost few page faults and address-translation misses. Throws
// std::bad_alloc.
void* AllocateBytes(size_t size);

// Asks the system to back the whole huge pages within [size] bytes at
// [data] with huge pages where it can. The advice covers every page the
// memory lies on, so that a big block stays one mapping of one kind, which
// the system can then grow or move.
void AdviseHugePages(void* data, size_t size);

// Deleter of std::unique_ptr for memory from AllocateBytes or malloc.
struct FreeBytes {
  void operator()(void* bytes) const { std::free(bytes); }
};

}  // namespace quarn
