#include "json/arena.h"

#include <algorithm>
#include <cstdint>

#include "json/large_block.h"

namespace zandrel::json {

Arena::~Arena() {
  for (const Chunk& chunk : chunks_) FreeBlock(chunk.block, chunk.bytes);
}

void Arena::Expect(size_t bytes) {
  chunk_size_ = std::max(chunk_size_, std::min(bytes, kLargestChunk));
}

std::byte* Arena::NewChunk(size_t bytes) {
  chunks_.reserve(chunks_.size() + 1);  // so that the block cannot leak below
  void* block = AllocateBlock(bytes);
  chunks_.push_back({block, bytes});
  return static_cast<std::byte*>(block);
}

void* Arena::Allocate(size_t bytes, size_t align) {
  auto aligned = [align](std::byte* p) {
    const auto address = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<std::byte*>((address + align - 1) & ~(uintptr_t{align} - 1));
  };
  if (next_ != nullptr) {
    std::byte* start = aligned(next_);
    if (start <= end_ && static_cast<size_t>(end_ - start) >= bytes) {
      next_ = start + bytes;
      return start;
    }
  }
  // A request larger than a quarter chunk gets a chunk of its own, so the
  // space left in the current one is not wasted.
  if (bytes + align > chunk_size_ / 4) return aligned(NewChunk(bytes + align));
  next_ = NewChunk(chunk_size_);
  end_ = next_ + chunk_size_;
  if (chunk_size_ < kLargestChunk) chunk_size_ = std::min(chunk_size_ * 2, kLargestChunk);
  std::byte* start = aligned(next_);
  next_ = start + bytes;
  return start;
}

}  // namespace zandrel::json
