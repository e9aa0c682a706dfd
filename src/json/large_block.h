// Memory for the large blocks of a parsed tree (arena chunks, the elements of
// a root array). A tree of tens of megabytes is written front to back once,
// so its blocks carry the huge-page hint (platform/huge_pages.h).
#pragma once

#include <cstddef>
#include <new>

namespace zandrel::json {

void* AllocateBlock(size_t bytes);
void FreeBlock(void* block, size_t bytes) noexcept;

// A std::allocator that takes its memory from AllocateBlock.
template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const BlockAllocator<U>&) const noexcept { return true; }
};

}  // namespace zandrel::json
