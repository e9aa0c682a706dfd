// A bump allocator for parsed trees: nodes, member arrays, names and copied
// strings of one parse live in a few large chunks that are released together.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zandrel::json {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Memory for `bytes` bytes aligned to `align` (a power of two up to 16).
  void* Allocate(size_t bytes, size_t align);
  bool empty() const { return chunks_.empty(); }

 private:
  static constexpr size_t kFirstChunk = 16 * 1024;
  static constexpr size_t kLargestChunk = 4 * 1024 * 1024;

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  size_t chunk_size_ = kFirstChunk;
};

}  // namespace zandrel::json
