// Internals shared by the value, the reader and the writer: member names,
// the storage of a parsed tree, and construction of nodes that live in an
// arena. Not for use outside src/json/.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/arena.h"
#include "json/json.h"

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

// What a parse produced: the arena holding every node below the root, and the
// root itself.
struct ParsedTree {
  Arena arena;
  Value root;
};

// Builds nodes whose storage the caller manages (arena nodes of a parse).
class TreeBuilder {
 public:
  static Value Number(double value) {
    Value v;
    v.kind_ = Value::Kind::kNumber;
    v.payload_.number = value;
    return v;
  }
  static Value String(const char* chars, uint32_t size) {
    Value v;
    v.kind_ = Value::Kind::kString;
    v.size_ = size;
    v.payload_.chars = chars;
    return v;
  }
  static Value Array(Value* elements, uint32_t size) {
    Value v;
    v.kind_ = Value::Kind::kArray;
    v.size_ = size;
    v.payload_.elements = elements;
    return v;
  }
  static Value Object(Member* members, uint32_t size) {
    Value v;
    v.kind_ = Value::Kind::kObject;
    v.size_ = size;
    v.payload_.members = members;
    return v;
  }
  // A root that owns `tree` and shows its root's kind.
  static Value Root(ParsedTree* tree) {
    Value v;
    v.kind_ = tree->root.kind_;
    v.flags_ = Value::kTreeRoot;
    v.payload_.tree = tree;
    return v;
  }
  static void SetMember(Member* member, const Key* name, Value value) {
    member->name_ = name;
    member->value_ = std::move(value);
  }
  static bool IsIntegral(const Value& v) { return (v.flags_ & Value::kIntegral) != 0; }
  static const Value& Resolve(const Value& v) { return v.node(); }
};

}  // namespace zandrel::json
