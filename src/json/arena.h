// A bump allocator for parsed trees: nodes, member arrays, names and copied
// strings of one parse live in a few large chunks that are released together.
#pragma once

#include <cstddef>
#include <vector>

namespace zandrel::json {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Memory for `bytes` bytes aligned to `align` (a power of two up to 16).
  void* Allocate(size_t bytes, size_t align);
  bool empty() const { return chunks_.empty(); }
  // A hint that about `bytes` bytes will be allocated: a large parse starts
  // with large chunks instead of working its way up from small ones.
  void Expect(size_t bytes);

 private:
  static constexpr size_t kFirstChunk = 16 * 1024;
  static constexpr size_t kLargestChunk = 64 * 1024 * 1024;

  struct Chunk {
    void* block;
    size_t bytes;
  };
  std::byte* NewChunk(size_t bytes);

  std::vector<Chunk> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  size_t chunk_size_ = kFirstChunk;
};

}  // namespace zandrel::json
