#include "json/large_block.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zandrel::json {

#if defined(__linux__)
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Smaller blocks come from the heap: a huge page would be mostly unused.
constexpr size_t kHugeThreshold = 2 * kHugePage;

size_t RoundUpToHugePage(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateBlock(size_t bytes) {
  if (bytes < kHugeThreshold) return ::operator new(bytes);
  const size_t size = RoundUpToHugePage(bytes);
  // Map one huge page more than needed and trim, so the block starts on a
  // huge-page boundary.
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = start + size + kHugePage - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kHugeThreshold) {
    ::operator delete(block);
  } else {
    munmap(block, RoundUpToHugePage(bytes));
  }
}

#else

void* AllocateBlock(size_t bytes) { return ::operator new(bytes); }
void FreeBlock(void* block, size_t /*bytes*/) noexcept { ::operator delete(block); }

#endif

}  // namespace zandrel::json
