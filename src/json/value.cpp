/*
 * Builds, reads, changes, copies and frees JSON values of two forms: those that own their heap
 * storage, and roots that own a whole parsed tree. Readers look through a root with node() to the
 * tree's top value, whereas Append and Set first replace a root by an owned copy. Objects keep
 * their names sorted by bytes, which both lookup and insertion rely on. Copying and freeing work
 * from an explicit list of pending containers, so nesting depth costs heap memory rather than
 * stack.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/tree.h"
#include "json/utf8.h"

namespace zandrel::json {
namespace {

// Owned arrays and objects hold room for the next power of two of their
// size, so the capacity needs no field of its own.
uint32_t CapacityFor(uint32_t size) { return size == 0 ? 0 : std::bit_ceil(size); }

// The length and the bytes share one block, since Key::data() expects the bytes right behind the
// header.
const Key* NewOwnedKey(std::string_view name) {
  void* block = ::operator new(sizeof(Key) + name.size());
  auto* key = new (block) Key{static_cast<uint32_t>(name.size())};
  std::memcpy(const_cast<char*>(key->data()), name.data(), name.size());
  return key;
}

void DeleteOwnedKey(const Key* key) { ::operator delete(const_cast<Key*>(key)); }

// An owned object's storage with room for `capacity` members: the body with
// its values, and a names array of its own.
ObjectBody* NewOwnedObjectBody(uint32_t capacity) {
  // The values follow the header directly, where ObjectBody::values() looks for them. They are raw
  // memory until the caller constructs each one.
  void* block = ::operator new(sizeof(ObjectBody) + sizeof(Value) * capacity);
  auto* body = new (block) ObjectBody{};
  body->names = static_cast<const Key**>(::operator new(sizeof(const Key*) * capacity));
  return body;
}

char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c == 0x017F) return 's';  // long s
  if (c == 0x212A) return 'k';  // Kelvin sign
  return c;
}

// The two positions advance separately because equal characters may differ in length: the Kelvin
// sign takes three bytes, k takes one. Beyond ASCII only the two characters in FoldCase fold, so É
// and é stay different.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const utf8::Rune ra = utf8::Decode(a.substr(i));
    const utf8::Rune rb = utf8::Decode(b.substr(j));
    // An invalid byte only matches the same invalid byte.
    const char32_t ca = ra.valid ? FoldCase(ra.code_point) : 0x80000000u | static_cast<unsigned char>(a[i]);
    // The top bit lies above every code point, so an invalid byte FF matches neither U+00FF nor
    // U+FFFD.
    const char32_t cb = rb.valid ? FoldCase(rb.code_point) : 0x80000000u | static_cast<unsigned char>(b[j]);
    if (ca != cb) return false;
    i += ra.length;
    j += rb.length;
  }
  return i == a.size() && j == b.size();
}

}  // namespace

// Frees owned storage of whole trees without recursion, so that values nested
// arbitrarily deep can be dropped on a small stack.
struct ValueOps {
  // What is needed to free a container once the Value that held it has been cleared.
  struct Storage {
    Value::Kind kind;
    uint32_t size;
    Value::Payload payload;
  };

  // Takes over a child's storage, if it owns any, for later release.
  static void Collect(Value& v, std::vector<Storage>* pending) {
    if (v.flags_ & Value::kTreeRoot) {
      delete v.payload_.tree;
    } else if (v.flags_ & Value::kOwned) {
      // A string has no children and is freed at once; containers wait in the list. Empty ones
      // have a null payload and nothing to free.
      if (v.kind_ == Value::Kind::kString) {
        delete[] v.payload_.chars;
      } else if (v.kind_ == Value::Kind::kArray ? v.payload_.elements != nullptr
                                                  : v.payload_.object != nullptr) {
        pending->push_back({v.kind_, v.size_, v.payload_});
      }
    }
    // Clearing the flags drops ownership, so a later Release of the same value does not free the
    // storage twice.
    v.flags_ = 0;
  }

  static void FreeTree(Value& root) {
    std::vector<Storage> pending;
    Collect(root, &pending);
    while (!pending.empty()) {
      // Taken by copy, because Collect may push onto the list and move its entries.
      const Storage s = pending.back();
      pending.pop_back();
      if (s.kind == Value::Kind::kArray) {
        for (uint32_t i = 0; i < s.size; ++i) Collect(s.payload.elements[i], &pending);
        ::operator delete(s.payload.elements);
      } else {
        ObjectBody* body = s.payload.object;
        for (uint32_t i = 0; i < s.size; ++i) {
          DeleteOwnedKey(body->names[i]);
          Collect(body->values()[i], &pending);
        }
        ::operator delete(body->names);
        ::operator delete(body);
      }
    }
  }

  // Makes `dst` an owned copy of `src`; children of containers are left null
  // and queued in `work` to be copied in turn.
  static void CopyShallow(const Value& src_in, Value* dst,
                          std::vector<std::pair<Value*, const Value*>>* work) {
    const Value& src = src_in.node();
    switch (src.kind_) {
      case Value::Kind::kNull:
      case Value::Kind::kBool:
      case Value::Kind::kNumber:
        dst->kind_ = src.kind_;
        // Only kIntegral is kept: it tells which payload member is in use, while the ownership
        // flags must not pass to the copy.
        dst->flags_ = src.flags_ & Value::kIntegral;
        dst->payload_ = src.payload_;
        return;
      case Value::Kind::kString:
        *dst = Value::String(std::string_view(src.payload_.chars, src.size_));
        return;
      case Value::Kind::kArray: {
        *dst = Value::Array();
        if (src.size_ == 0) return;
        // Append and Set derive the capacity from the size, so a copy needs the rounded room too.
        // With 5 elements they assume space for 8 and would write the sixth without growing.
        void* block = ::operator new(sizeof(Value) * CapacityFor(src.size_));
        Value* elements = static_cast<Value*>(block);
        for (uint32_t i = 0; i < src.size_; ++i) {
          new (&elements[i]) Value();
          // The block already has its final size, so pointers queued into it stay valid until the
          // children are copied.
          work->emplace_back(&elements[i], &src.payload_.elements[i]);
        }
        dst->payload_.elements = elements;
        dst->size_ = src.size_;
        return;
      }
      case Value::Kind::kObject: {
        *dst = Value::Object();
        if (src.size_ == 0) return;
        ObjectBody* body = NewOwnedObjectBody(CapacityFor(src.size_));
        const ObjectBody* from = src.payload_.object;
        for (uint32_t i = 0; i < src.size_; ++i) {
          // Parsed objects may share their names, but FreeTree deletes each name of an owned
          // object, so the copy needs its own.
          body->names[i] = NewOwnedKey(from->names[i]->view());
          new (&body->values()[i]) Value();
          work->emplace_back(&body->values()[i], &from->values()[i]);
        }
        dst->payload_.object = body;
        dst->size_ = src.size_;
        return;
      }
    }
  }
};

Value Value::Bool(bool value) { return Value(Kind::kBool, 0, 0, {.boolean = value}); }

Value Value::Number(double value) { return Value(Kind::kNumber, 0, 0, {.number = value}); }

Value Value::Integer(int64_t value) {
  return Value(Kind::kNumber, kIntegral, 0, {.integer = value});
}

Value Value::String(std::string_view text) {
  // The size field has 32 bits; longer text is cut to 4294967295 bytes.
  const size_t size = std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max());
  char* chars = nullptr;
  if (size > 0) {
    chars = new char[size];
    std::memcpy(chars, text.data(), size);
  }
  return Value(Kind::kString, kOwned, static_cast<uint32_t>(size), {.chars = chars});
}

Value Value::Array() { return Value(Kind::kArray, kOwned, 0, {.elements = nullptr}); }

Value Value::Object() { return Value(Kind::kObject, kOwned, 0, {.object = nullptr}); }

void Value::Release() noexcept {
  if (flags_ & kTreeRoot) {
    delete payload_.tree;
  } else if (flags_ & kOwned) {
    if (kind_ == Kind::kString) {
      delete[] payload_.chars;
    } else {
      ValueOps::FreeTree(*this);
    }
  }
  kind_ = Kind::kNull;
  flags_ = 0;
  size_ = 0;
}

const Value& Value::node() const {
  // A root carries only the tree's kind. Its own size is 0 and its payload is the tree, so sizes
  // and contents must be read from the node returned here.
  return (flags_ & kTreeRoot) ? payload_.tree->root : *this;
}

Value Value::Clone() const {
  Value result;
  std::vector<std::pair<Value*, const Value*>> work;
  work.emplace_back(&result, this);
  while (!work.empty()) {
    auto [dst, src] = work.back();
    work.pop_back();
    ValueOps::CopyShallow(*src, dst, &work);
  }
  return result;
}

bool Value::AsBool() const {
  const Value& n = node();
  return n.kind_ == Kind::kBool && n.payload_.boolean;
}

double Value::AsNumber() const {
  const Value& n = node();
  if (n.kind_ != Kind::kNumber) return 0;
  return (n.flags_ & kIntegral) ? static_cast<double>(n.payload_.integer) : n.payload_.number;
}

// The kind can be read without node() because a root repeats it, but kIntegral is set only on the
// node itself.
bool Value::IsInteger() const { return kind_ == Kind::kNumber && (node().flags_ & kIntegral); }

int64_t Value::AsInteger() const {
  const Value& n = node();
  if (n.kind_ != Kind::kNumber) return 0;
  if (n.flags_ & kIntegral) return n.payload_.integer;
  const double d = n.payload_.number;
  // Written as a negated comparison so that NaN lands here as well and gives 0. Values at or below
  // -2^63 give the minimum.
  if (!(d > -9223372036854775808.0)) return d < 0 ? std::numeric_limits<int64_t>::min() : 0;
  // 2^63 is one more than int64_t can hold, so it has to be caught before the cast, which drops
  // any fraction: -2.7 gives -2.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(d);
}

std::string_view Value::AsString() const {
  const Value& n = node();
  if (n.kind_ != Kind::kString) return {};
  return {n.payload_.chars, n.size_};
}

size_t Value::size() const {
  const Value& n = node();
  return (n.kind_ == Kind::kArray || n.kind_ == Kind::kObject) ? n.size_ : 0;
}

std::span<const Value> Value::elements() const {
  const Value& n = node();
  if (n.kind_ != Kind::kArray) return {};
  return {n.payload_.elements, n.size_};
}

std::string_view Member::name() const { return name_->view(); }

MemberRange Value::members() const {
  const Value& n = node();
  // An empty object may have a null body, so the size is tested before the body is touched.
  if (n.kind_ != Kind::kObject || n.size_ == 0) return {};
  return MemberRange(n.payload_.object->names, n.payload_.object->values(), n.size_);
}

namespace {

// Index of the first name not less than `name` in a sorted names array.
size_t LowerBound(const Key* const* names, size_t size, std::string_view name) {
  // Must compare in the byte order the names were sorted in, or the binary search would miss
  // members.
  const Key* const* it = std::lower_bound(names, names + size, name, [](const Key* key, std::string_view n) {
    return key->view() < n;
  });
  return static_cast<size_t>(it - names);
}

}  // namespace

const Value* Value::Find(std::string_view name) const {
  const Value& n = node();
  if (n.kind_ != Kind::kObject || n.size_ == 0) return nullptr;
  const ObjectBody* body = n.payload_.object;
  const size_t i = LowerBound(body->names, n.size_, name);
  if (i < n.size_ && body->names[i]->view() == name) return &body->values()[i];
  return nullptr;
}

const Value* Value::FindCaseInsensitive(std::string_view name) const {
  // An exact match wins over a folded one that sorts earlier. Without one, the scan takes the
  // first folded match in name order, so name finds NAME before Name.
  if (const Value* exact = Find(name)) return exact;
  for (const Member m : members()) {
    if (EqualFold(m.name(), name)) return &m.value();
  }
  return nullptr;
}

void Value::MakeMutable() {
  // The clone is complete before the assignment gives up the tree it was copied from.
  if (flags_ & kTreeRoot) *this = node().Clone();
}

void Value::Append(Value element) {
  MakeMutable();
  if (kind_ != Kind::kArray || size_ == std::numeric_limits<uint32_t>::max()) return;
  // Storage is full when the size is 0 or a power of two: at 4 elements it grows to 8, at 5 it has
  // room.
  if (size_ == CapacityFor(size_)) {
    Value* grown = static_cast<Value*>(::operator new(sizeof(Value) * CapacityFor(size_ + 1)));
    for (uint32_t i = 0; i < size_; ++i) new (&grown[i]) Value(std::move(payload_.elements[i]));
    ::operator delete(payload_.elements);
    payload_.elements = grown;
  }
  new (&payload_.elements[size_]) Value(std::move(element));
  ++size_;
}

void Value::Set(std::string_view name, Value value) {
  MakeMutable();
  if (kind_ != Kind::kObject) return;
  ObjectBody* body = payload_.object;
  const size_t position = body == nullptr ? 0 : LowerBound(body->names, size_, name);
  if (body != nullptr && position < size_ && body->names[position]->view() == name) {
    body->values()[position] = std::move(value);
    return;
  }
  if (size_ == std::numeric_limits<uint32_t>::max()) return;
  if (size_ == CapacityFor(size_)) {
    ObjectBody* grown = NewOwnedObjectBody(CapacityFor(size_ + 1));
    for (uint32_t i = 0; i < size_; ++i) {
      // Only the pointer moves, so the name now belongs to the new body and just the old arrays
      // are freed.
      grown->names[i] = body->names[i];
      new (&grown->values()[i]) Value(std::move(body->values()[i]));
    }
    if (body != nullptr) {
      ::operator delete(body->names);
      ::operator delete(body);
    }
    body = payload_.object = grown;
  }
  Value* values = body->values();
  // The slot past the end is raw memory and needs a live value before the loop can assign to it.
  new (&values[size_]) Value();
  // Runs from the end so that nothing is overwritten before it has moved. Adding b to a, c, e
  // gives position 1: e moves to 3, c to 2, and b takes slot 1.
  for (size_t i = size_; i > position; --i) {
    values[i] = std::move(values[i - 1]);
    body->names[i] = body->names[i - 1];
  }
  body->names[position] = NewOwnedKey(name);
  values[position] = std::move(value);
  ++size_;
}

}  // namespace zandrel::json
