/*
 * Obtains heap memory and hints that huge pages should back it; a refused hint is ignored, leaving
 * the memory usable.
 */
#include "fsys/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace quarn {

void* AllocateBytes(size_t size) {
  void* bytes = nullptr;
  if (size >= kHugePageSize && size % kHugePageSize == 0) {
    bytes = std::aligned_alloc(kHugePageSize, size);
#ifdef MADV_HUGEPAGE
    if (bytes != nullptr) ::madvise(bytes, size, MADV_HUGEPAGE);
#endif
  } else {
    // malloc(0) may return null, which would pass for exhaustion below.
    bytes = std::malloc(std::max<size_t>(size, 1));
  }
  if (bytes == nullptr) throw std::bad_alloc();
  return bytes;
}

void AdviseHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t end = begin + size;
  // Rounds begin up and end down: a block from 1 MiB to 3 MiB gives 1 >= 1 and returns.
  if ((begin + kHugePageSize - 1) / kHugePageSize >= end / kHugePageSize) return;  // no whole huge page inside
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start address.
  const uintptr_t start = begin / page * page;
  ::madvise(reinterpret_cast<void*>(start), (end + page - 1) / page * page - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace quarn
