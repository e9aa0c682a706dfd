// Internals shared by the value, the reader and the writers: member names,
// the storage of a parsed tree, construction of nodes that live in an arena,
// and writing a value inside a larger text. Not for use outside src/json/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/arena.h"
#include "json/json.h"
#include "json/large_block.h"

namespace zandrel::json {

// A member name: its length followed by its bytes.
struct Key {
  uint32_t size;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const { return {data(), size}; }
};

// Byte order of names; interned names compare equal by address first.
inline int CompareKeys(const Key* a, const Key* b) {
  if (a == b) return 0;
  return a->view().compare(b->view());
}

// The storage of a non-empty object: its sorted names, then its values.
// Parsed objects with the same names point to one shared names array.
struct ObjectBody {
  const Key** names;
  Value* values() { return reinterpret_cast<Value*>(this + 1); }
  const Value* values() const { return reinterpret_cast<const Value*>(this + 1); }
};
static_assert(sizeof(ObjectBody) == alignof(Value));

// Pending values of a parse, and the elements of a root array, which keeps
// the vector they were gathered in.
using ValueVector = std::vector<Value, BlockAllocator<Value>>;

// What a parse produced: the arena holding the nodes below the root, the
// elements of a root array, and the root itself.
struct ParsedTree {
  Arena arena;
  ValueVector root_elements;
  Value root;
};

// Sets *order to the positions 0 .. count - 1 of an object's members as they
// came, sorted by name with `less` (comparing two positions' names), keeping
// only the last position of each repeated name.
template <typename Less>
void OrderKeepingLast(size_t count, Less less, std::vector<uint32_t>* order) {
  order->resize(count);
  for (size_t i = 0; i < count; ++i) (*order)[i] = static_cast<uint32_t>(i);
  std::stable_sort(order->begin(), order->end(), less);
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + 1 < count && !less((*order)[i], (*order)[i + 1])) continue;
    (*order)[kept++] = (*order)[i];
  }
  order->resize(kept);
}

// Write, with the lines of an indented `value` placed as if it stood `depth`
// levels deep; `flush` may be null.
Status WriteAtDepth(const Value& value, bool indent, size_t depth, std::string* out, size_t chunk_bytes,
                    const FlushFunction* flush);

// Builds nodes whose storage the caller manages (arena nodes of a parse).
class TreeBuilder {
 public:
  static Value Number(double value) { return Value(Value::Kind::kNumber, 0, 0, {.number = value}); }
  static Value String(const char* chars, uint32_t size) {
    return Value(Value::Kind::kString, 0, size, {.chars = chars});
  }
  static Value Array(Value* elements, uint32_t size) {
    return Value(Value::Kind::kArray, 0, size, {.elements = elements});
  }
  static Value Object(ObjectBody* body, uint32_t size) {
    return Value(Value::Kind::kObject, 0, size, {.object = body});
  }
  // A root that owns `tree` and shows its root's kind.
  static Value Root(ParsedTree* tree) {
    return Value(tree->root.kind_, Value::kTreeRoot, 0, {.tree = tree});
  }
  static const Value& Resolve(const Value& v) { return v.node(); }
};

}  // namespace zandrel::json
