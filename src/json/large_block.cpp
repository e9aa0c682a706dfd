/*
 * Takes blocks from operator new, hints huge pages over their full size, and frees them with
 * operator delete.
 */
#include "json/large_block.h"

#include "platform/huge_pages.h"

namespace zandrel::json {

void* AllocateBlock(size_t bytes) {
  void* block = ::operator new(bytes);
  AdviseHugePages(block, bytes);
  return block;
}

void FreeBlock(void* block, size_t /*bytes*/) noexcept { ::operator delete(block); }

}  // namespace zandrel::json
