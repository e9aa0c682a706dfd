#include "json/arena.h"

#include <cstdint>

namespace zandrel::json {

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
  if (bytes + align > chunk_size_ / 4) {
    auto& chunk = chunks_.emplace_back(new std::byte[bytes + align]);
    return aligned(chunk.get());
  }
  auto& chunk = chunks_.emplace_back(new std::byte[chunk_size_]);
  next_ = chunk.get();
  end_ = next_ + chunk_size_;
  if (chunk_size_ < kLargestChunk) chunk_size_ *= 2;
  std::byte* start = aligned(next_);
  next_ = start + bytes;
  return start;
}

}  // namespace zandrel::json
