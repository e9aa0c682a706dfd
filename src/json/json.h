// The program's JSON: a compact generic value, a reader (RapidJSON's SAX
// reader in iterative mode feeding our own values, or only checking a text)
// and the one encoder whose exact output is part of the interface (printing,
// request bodies, config.json, update-check.json).
//
// A Value is a 16-byte node. Values built by the constructors below own their
// storage; a parsed value keeps its whole tree in one arena that the root
// owns, so destroying or moving it costs no walk over the tree. Object members
// are always kept in ascending byte order of their names. Nothing here
// recurses over the depth of a value: parsing, writing, copying and
// destruction are iterative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace zandrel::json {

// The deepest nesting of arrays and objects that Parse accepts.
inline constexpr size_t kMaxDepth = 10000;

class Member;
class MemberRange;
struct Key;
struct ObjectBody;
struct ParsedTree;

class Value {
 public:
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() noexcept = default;  // null
  static Value Null() { return Value(); }
  static Value Bool(bool value);
  static Value Number(double value);
  // A whole number that the encoder writes exactly as a plain decimal.
  static Value Integer(int64_t value);
  static Value String(std::string_view text);
  static Value Array();   // empty
  static Value Object();  // empty

  Value(Value&& other) noexcept
      : kind_(other.kind_), flags_(other.flags_), size_(other.size_), payload_(other.payload_) {
    other.kind_ = Kind::kNull;
    other.flags_ = 0;
    other.size_ = 0;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      if (flags_ & (kOwned | kTreeRoot)) Release();
      kind_ = other.kind_;
      flags_ = other.flags_;
      size_ = other.size_;
      payload_ = other.payload_;
      other.kind_ = Kind::kNull;
      other.flags_ = 0;
      other.size_ = 0;
    }
    return *this;
  }
  ~Value() {
    if (flags_ & (kOwned | kTreeRoot)) Release();
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  // A deep copy that owns all of its storage.
  Value Clone() const;

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // Accessors of the wrong kind return false, 0 or an empty text.
  bool AsBool() const;
  double AsNumber() const;
  // True for numbers made by Integer(); parsed numbers are always doubles.
  bool IsInteger() const;
  int64_t AsInteger() const;  // the Integer() value, else the double truncated
  std::string_view AsString() const;

  // Elements of an array or members of an object; 0 for other kinds.
  size_t size() const;
  // Empty unless an array.
  std::span<const Value> elements() const;
  const Value& operator[](size_t index) const { return elements()[index]; }
  // Empty unless an object; in ascending byte order of the names.
  MemberRange members() const;

  // The member with exactly this name, or nullptr.
  const Value* Find(std::string_view name) const;
  // The member with exactly this name if there is one, else the first (in
  // byte order) whose name equals `name` ignoring letter case. Case is folded
  // for ASCII letters and for the two non-ASCII letters that fold to ASCII
  // ones (U+017F long s, U+212A Kelvin sign), which is exact for ASCII names.
  const Value* FindCaseInsensitive(std::string_view name) const;

  // Appends to an array; does nothing to other kinds.
  void Append(Value element);
  // Adds or replaces a member of an object; does nothing to other kinds.
  void Set(std::string_view name, Value value);

 private:
  friend class TreeBuilder;
  friend struct ValueOps;

  enum Flags : uint8_t {
    kOwned = 1,      // payload storage belongs to this node (and its children)
    kTreeRoot = 2,   // payload is a ParsedTree that this node owns
    kIntegral = 4,   // number held as int64
  };

  const Value& node() const;  // resolves a parsed tree's root
  void Release() noexcept;
  void MakeMutable();

  Kind kind_ = Kind::kNull;
  uint8_t flags_ = 0;
  [[maybe_unused]] uint16_t unused_ = 0;  // padding, always zero
  uint32_t size_ = 0;  // bytes of a string, elements, members
  union Payload {
    bool boolean;
    double number;
    int64_t integer;
    const char* chars;
    Value* elements;
    ObjectBody* object;
    ParsedTree* tree;
  } payload_{.integer = 0};

  // Every node the factories make, owned or arena-held, is built here.
  Value(Kind kind, uint8_t flags, uint32_t size, Payload payload) noexcept
      : kind_(kind), flags_(flags), size_(size), payload_(payload) {}
};
static_assert(sizeof(Value) == 16);

// One member of an object, as seen through MemberRange.
class Member {
 public:
  std::string_view name() const;
  const Value& value() const { return *value_; }

 private:
  friend class MemberRange;
  Member(const Key* name, const Value* value) : name_(name), value_(value) {}
  const Key* name_;
  const Value* value_;
};

// The members of an object in ascending byte order of their names. Objects
// parsed with the same names share one array of names, so a member costs
// only its 16-byte value.
class MemberRange {
 public:
  class iterator {
   public:
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Member operator*() const { return Member(*names_, values_); }
    iterator& operator++() {
      ++names_;
      ++values_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return values_ == other.values_; }

   private:
    friend class MemberRange;
    iterator(const Key* const* names, const Value* values) : names_(names), values_(values) {}
    const Key* const* names_ = nullptr;
    const Value* values_ = nullptr;
  };

  MemberRange() = default;
  MemberRange(const Key* const* names, const Value* values, size_t size)
      : names_(names), values_(values), size_(size) {}
  iterator begin() const { return iterator(names_, values_); }
  iterator end() const { return iterator(names_ + size_, values_ + size_); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Member operator[](size_t index) const { return Member(names_[index], values_ + index); }

 private:
  const Key* const* names_ = nullptr;
  const Value* values_ = nullptr;
  size_t size_ = 0;
};

// Decodes exactly one JSON value, optionally surrounded by whitespace.
// Fails on empty input, trailing text, syntax errors, numbers that overflow a
// double (underflow becomes 0) and nesting deeper than kMaxDepth levels.
// Object members are ordered by name bytes; a repeated name keeps the later
// value. Invalid UTF-8 inside strings becomes U+FFFD, one per invalid byte,
// and an escaped UTF-16 surrogate without its partner becomes U+FFFD too.
// The result owns copies of all its strings.
Result<Value> Parse(std::string_view text);

// Whether Parse accepts `text`, with the same message when it does not, but
// without building the value. text_cursor.h reads a text that passed.
Status Check(std::string_view text);

// Check without its quick first look, for a text that the look
// (quick_check.h) did not accept.
Status CheckClosely(std::string_view text);

// Appends the JSON text of `value`: compact (no whitespace), or indented by
// two spaces per level with ": " after names. Fails only for a number that
// JSON cannot hold (NaN or infinite); *out then holds a partial text.
Status Write(const Value& value, bool indent, std::string* out);

// As above, but whenever *out has grown to `chunk_bytes` or more, calls
// flush(out), which takes the text and leaves *out empty (or shorter). When
// flush returns false (nobody reads the text any more) the writing stops
// there, successfully.
using FlushFunction = std::function<bool(std::string* text)>;
Status Write(const Value& value, bool indent, std::string* out, size_t chunk_bytes,
             const FlushFunction& flush);

// Appends `text` as a quoted JSON string: \" \\ \b \f \n \r \t, other
// control characters and < > & as \u00XX (lower-case hex), U+2028 and U+2029
// as \u2028 and \u2029, each byte that is not valid UTF-8 as \ufffd, and
// everything else (the slash and non-ASCII included) unchanged.
void AppendQuoted(std::string_view text, std::string* out);

// Appends a number in the shortest form that reads back as the same double:
// plain for 0 and 1e-6 <= |x| < 1e21, else with an exponent (1e-7, 1e+21).
void AppendNumber(double number, std::string* out);

}  // namespace zandrel::json
