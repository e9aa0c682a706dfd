// Parse and Check: RapidJSON's SAX reader, in iterative mode so that nesting
// costs heap rather than stack, drives TreeHandler, which builds the arena
// tree, or CheckHandler, which only applies the same rules. Numbers arrive as
// text and are converted here, so that overflow and underflow follow our
// rules; strings are repaired to valid UTF-8 here.
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/number_text.h"
#include "json/quick_check.h"
#include "json/text_cursor.h"
#include "json/text_patches.h"
#include "json/tree.h"
#include "json/utf8.h"

namespace zandrel::json {
namespace {

constexpr unsigned kReaderFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// A read-only stream over a text that need not end in a NUL byte; past the
// end it reads as NUL, which RapidJSON takes as the end of input.
class BoundedStream {
 public:
  using Ch = char;
  // Without `keep_strings` the text of strings is skipped rather than
  // gathered, for a handler that never looks at it.
  BoundedStream(std::string_view text, bool keep_strings)
      : begin_(text.data()), current_(text.data()), end_(text.data() + text.size()),
        keep_strings_(keep_strings) {}
  Ch Peek() const { return current_ < end_ ? *current_ : '\0'; }
  Ch Take() { return current_ < end_ ? *current_++ : '\0'; }
  size_t Tell() const { return static_cast<size_t>(current_ - begin_); }
  // Writing is only used by in-place parsing, which we never request.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  // Copies the run of bytes before the next quote, backslash or control
  // byte to `out` (when strings are kept) and moves past it.
  void CopyPlainRun(char* (*reserve)(void* out, size_t), void* out);

 private:
  const char* begin_;
  const char* current_;
  const char* end_;
  bool keep_strings_;
};

void BoundedStream::CopyPlainRun(char* (*reserve)(void* out, size_t), void* out) {
  const char* p = SkipPlainStringBytes(current_, end_);
  const size_t length = static_cast<size_t>(p - current_);
  if (length > 0 && keep_strings_) std::memcpy(reserve(out, length), current_, length);
  current_ = p;
}

}  // namespace
}  // namespace zandrel::json

// RapidJSON copies a string byte by byte unless it has a faster scan for the
// stream, which it has only for NUL-terminated texts; this is ours for
// BoundedStream. It runs at the start of each string and after each escape.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::
    ScanCopyUnescapedString(zandrel::json::BoundedStream& is, StackStream<char>& os) {
  is.CopyPlainRun(
      [](void* stream, size_t count) {
        return static_cast<char*>(static_cast<StackStream<char>*>(stream)->Push(static_cast<SizeType>(count)));
      },
      &os);
}

namespace zandrel::json {
namespace {

// Interns member names so that the thousands of objects of a listing share
// one copy of each name. Beyond kMaxEntries distinct names each further name
// gets its own copy instead of growing the table.
class KeyTable {
 public:
  const Key* Intern(std::string_view name, Arena* arena) {
    const size_t hash = std::hash<std::string_view>{}(name);
    if (!slots_.empty()) {
      for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Key* key = slots_[i];
        if (key == nullptr) break;
        if (key->view() == name) return key;
      }
    }
    const Key* key = NewKey(name, arena);
    if (count_ < kMaxEntries) {
      if ((count_ + 1) * 2 > slots_.size()) Grow();
      Insert(key, hash);
      ++count_;
    }
    return key;
  }

 private:
  static constexpr size_t kMaxEntries = 1 << 16;

  static const Key* NewKey(std::string_view name, Arena* arena) {
    void* block = arena->Allocate(sizeof(Key) + name.size(), alignof(Key));
    auto* key = new (block) Key{static_cast<uint32_t>(name.size())};
    if (!name.empty()) std::memcpy(const_cast<char*>(key->data()), name.data(), name.size());
    return key;
  }

  void Insert(const Key* key, size_t hash) {
    size_t i = hash & mask_;
    while (slots_[i] != nullptr) i = (i + 1) & mask_;
    slots_[i] = key;
  }

  void Grow() {
    std::vector<const Key*> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    mask_ = slots_.size() - 1;
    for (const Key* key : old) {
      if (key != nullptr) Insert(key, std::hash<std::string_view>{}(key->view()));
    }
  }

  std::vector<const Key*> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// Shares one names array among objects whose sorted names are the same
// interned keys, as the objects of a listing usually are.
class NamesTable {
 public:
  const Key** Intern(const Key* const* names, size_t count, Arena* arena) {
    size_t hash = count;
    for (size_t i = 0; i < count; ++i) {
      hash = (hash ^ reinterpret_cast<uintptr_t>(names[i])) * 0x9E3779B97F4A7C15ULL;
    }
    if (!slots_.empty()) {
      for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Entry& entry = slots_[i];
        if (entry.names == nullptr) break;
        if (entry.hash == hash && entry.count == count &&
            std::equal(names, names + count, entry.names)) {
          return entry.names;
        }
      }
    }
    auto* copy = static_cast<const Key**>(arena->Allocate(sizeof(const Key*) * count, alignof(const Key*)));
    std::copy(names, names + count, copy);
    if (count_ < kMaxEntries) {
      if ((count_ + 1) * 2 > slots_.size()) Grow();
      Insert({copy, count, hash});
      ++count_;
    }
    return copy;
  }

 private:
  static constexpr size_t kMaxEntries = 1 << 14;
  struct Entry {
    const Key** names = nullptr;
    size_t count = 0;
    size_t hash = 0;
  };

  void Insert(const Entry& entry) {
    size_t i = entry.hash & mask_;
    while (slots_[i].names != nullptr) i = (i + 1) & mask_;
    slots_[i] = entry;
  }

  void Grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    mask_ = slots_.size() - 1;
    for (const Entry& entry : old) {
      if (entry.names != nullptr) Insert(entry);
    }
  }

  std::vector<Entry> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

std::string Excerpt(std::string_view text, size_t limit = 40) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "...";
}

// The rules every handler applies, and the message of the one that failed:
// numbers must fit a double, nesting may not pass kMaxDepth.
class ReaderRules {
 public:
  const std::string& error() const { return error_; }

 protected:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  // Whether one more container may open inside `open` open ones.
  bool MayOpen(size_t open) {
    if (open < kMaxDepth) return true;
    return Fail("exceeded the maximum nesting depth of " + std::to_string(kMaxDepth));
  }
  bool ReadNumber(const char* text, rapidjson::SizeType length, double* value) {
    const std::string_view number(text, length);
    if (ReadJsonNumber(number, value)) return true;
    return Fail("number " + Excerpt(number) + " is out of range");
  }

 private:
  std::string error_;
};

// Applies the rules and builds nothing.
class CheckHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CheckHandler>, public ReaderRules {
 public:
  // Null, booleans, strings and names: nothing to check.
  bool Default() { return true; }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    double value;
    return IsSurelyInRange(std::string_view(text, length)) || ReadNumber(text, length, &value);
  }
  bool StartObject() { return MayOpen(open_++); }
  bool StartArray() { return MayOpen(open_++); }
  bool EndObject(rapidjson::SizeType /*count*/) { return Close(); }
  bool EndArray(rapidjson::SizeType /*count*/) { return Close(); }

 private:
  bool Close() {
    --open_;
    return true;
  }
  size_t open_ = 0;
};

class TreeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeHandler>, public ReaderRules {
 public:
  explicit TreeHandler(ParsedTree* tree) : tree_(tree) {}

  // Reached only for events we do not ask for (typed numbers).
  bool Default() { return Fail("unexpected number event"); }

  bool Null() { return Add(Value()); }
  bool Bool(bool value) { return Add(Value::Bool(value)); }

  bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    double value = 0;
    return ReadNumber(text, length, &value) && Add(TreeBuilder::Number(value));
  }

  bool String(const char* chars, rapidjson::SizeType length, bool /*copy*/) {
    const std::string_view text(chars, length);
    if (utf8::IsValid(text)) return Add(TreeBuilder::String(CopyToArena(text), length));
    scratch_.clear();
    utf8::AppendRepaired(text, &scratch_);
    if (scratch_.size() > std::numeric_limits<uint32_t>::max()) return Fail("string too long");
    return Add(TreeBuilder::String(CopyToArena(scratch_), static_cast<uint32_t>(scratch_.size())));
  }

  bool Key(const char* chars, rapidjson::SizeType length, bool /*copy*/) {
    std::string_view name(chars, length);
    if (!utf8::IsValid(name)) {
      scratch_.clear();
      utf8::AppendRepaired(name, &scratch_);
      if (scratch_.size() > std::numeric_limits<uint32_t>::max()) return Fail("string too long");
      name = scratch_;
    }
    // Objects of a listing name their members alike: try the name the
    // previous object at this depth had in this position before hashing.
    const Shape& shape = ShapeHere();
    const size_t position = members_.size() - frames_.back().start;
    if (position < shape.arrival.size() && shape.arrival[position]->view() == name) {
      frames_.back().key = shape.arrival[position];
    } else {
      frames_.back().key = keys_.Intern(name, &tree_->arena);
    }
    return true;
  }

  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }

  bool EndArray(rapidjson::SizeType /*count*/) {
    const size_t start = frames_.back().start;
    const size_t count = values_.size() - start;
    if (count > std::numeric_limits<uint32_t>::max()) return Fail("array too long");
    Value* elements = nullptr;
    if (frames_.size() == 1) {
      // The root array keeps the vector its elements were gathered in.
      tree_->root_elements.swap(values_);
      elements = tree_->root_elements.data();
    } else if (count > 0) {
      elements = static_cast<Value*>(tree_->arena.Allocate(sizeof(Value) * count, alignof(Value)));
      for (size_t i = 0; i < count; ++i) new (&elements[i]) Value(std::move(values_[start + i]));
    }
    values_.resize(start);
    frames_.pop_back();
    return Add(TreeBuilder::Array(elements, static_cast<uint32_t>(count)));
  }

  bool EndObject(rapidjson::SizeType /*count*/) {
    const size_t start = frames_.back().start;
    const PendingMember* members = members_.data() + start;
    const size_t arrived = members_.size() - start;
    Shape& shape = ShapeHere();
    if (!SameArrival(shape, members, arrived)) LearnShape(&shape, members, arrived);
    const size_t count = shape.order.size();
    if (count > std::numeric_limits<uint32_t>::max()) return Fail("object too large");
    ObjectBody* body = nullptr;
    if (count > 0) {
      void* block = tree_->arena.Allocate(sizeof(ObjectBody) + sizeof(Value) * count, alignof(ObjectBody));
      body = new (block) ObjectBody{shape.names};
      for (size_t i = 0; i < count; ++i) {
        new (&body->values()[i]) Value(std::move(members_[start + shape.order[i]].value));
      }
    }
    members_.resize(start);
    frames_.pop_back();
    return Add(TreeBuilder::Object(body, static_cast<uint32_t>(count)));
  }

 private:
  struct Frame {
    bool is_object;
    size_t start;  // first pending element or member of this container
    const json::Key* key = nullptr;
  };
  struct PendingMember {
    const json::Key* name;
    Value value;
  };

  bool Open(bool is_object) {
    if (!MayOpen(frames_.size())) return false;
    frames_.push_back({is_object, is_object ? members_.size() : values_.size()});
    return true;
  }

  bool Add(Value value) {
    if (frames_.empty()) {
      tree_->root = std::move(value);
    } else if (frames_.back().is_object) {
      members_.push_back({frames_.back().key, std::move(value)});
    } else {
      values_.push_back(std::move(value));
    }
    return true;
  }

  const char* CopyToArena(std::string_view text) {
    if (text.empty()) return nullptr;
    char* chars = static_cast<char*>(tree_->arena.Allocate(text.size(), 1));
    std::memcpy(chars, text.data(), text.size());
    return chars;
  }

  // How the last object closed at one depth named its members: the names in
  // the order they arrived, the arrival positions of the members to keep in
  // name order (the last of repeated names), and the shared sorted names.
  // The next object with the same arrival reuses all of it.
  struct Shape {
    std::vector<const json::Key*> arrival;
    std::vector<uint32_t> order;
    const json::Key** names = nullptr;
  };

  Shape& ShapeHere() {
    if (shapes_.size() < frames_.size()) shapes_.resize(frames_.size());
    return shapes_[frames_.size() - 1];
  }

  static bool SameArrival(const Shape& shape, const PendingMember* members, size_t count) {
    if (count != shape.arrival.size()) return false;
    for (size_t i = 0; i < count; ++i) {
      if (members[i].name != shape.arrival[i]) return false;
    }
    return true;
  }

  // Orders members by name bytes and keeps only the last of repeated names.
  void LearnShape(Shape* shape, const PendingMember* members, size_t count) {
    shape->arrival.resize(count);
    for (size_t i = 0; i < count; ++i) shape->arrival[i] = members[i].name;
    OrderKeepingLast(
        count, [members](uint32_t a, uint32_t b) { return CompareKeys(members[a].name, members[b].name) < 0; },
        &shape->order);
    const size_t kept = shape->order.size();
    names_scratch_.clear();
    for (uint32_t position : shape->order) names_scratch_.push_back(members[position].name);
    shape->names = kept == 0 ? nullptr : names_.Intern(names_scratch_.data(), kept, &tree_->arena);
  }

  ParsedTree* tree_;
  KeyTable keys_;
  NamesTable names_;
  std::vector<const json::Key*> names_scratch_;
  std::vector<Shape> shapes_;  // by depth
  std::vector<Frame> frames_;
  ValueVector values_;
  std::vector<PendingMember> members_;
  std::string scratch_;
};

std::string QuoteChar(char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
}

std::string DescribeReaderError(rapidjson::ParseErrorCode code, size_t offset, std::string_view text) {
  using namespace rapidjson;
  if (code == kParseErrorNumberTooBig) {
    size_t end = offset;
    while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) != nullptr && text[end] != 0) ++end;
    return "number " + Excerpt(text.substr(offset, end - offset)) + " is out of range";
  }
  if (offset >= text.size() || code == kParseErrorDocumentEmpty) return "unexpected end of JSON input";
  const std::string c = QuoteChar(text[offset]);
  switch (code) {
    case kParseErrorDocumentRootNotSingular: return "invalid character " + c + " after top-level value";
    case kParseErrorObjectMissName: return "invalid character " + c + " looking for beginning of object key string";
    case kParseErrorObjectMissColon: return "invalid character " + c + " after object key";
    case kParseErrorObjectMissCommaOrCurlyBracket: return "invalid character " + c + " after object key:value pair";
    case kParseErrorArrayMissCommaOrSquareBracket: return "invalid character " + c + " after array element";
    case kParseErrorStringUnicodeEscapeInvalidHex: return "invalid \\u escape in string literal";
    case kParseErrorStringUnicodeSurrogateInvalid: return "invalid surrogate escape in string literal";
    case kParseErrorStringEscapeInvalid:
      if (text[offset] == '\\' && offset + 1 < text.size()) {
        return "invalid character " + QuoteChar(text[offset + 1]) + " in string escape code";
      }
      return "invalid character " + c + " in string literal";
    case kParseErrorStringMissQuotationMark: return "invalid character " + c + " in string literal";
    case kParseErrorNumberMissFraction: return "invalid character " + c + " after decimal point in numeric literal";
    case kParseErrorNumberMissExponent: return "invalid character " + c + " in exponent of numeric literal";
    default: return "invalid character " + c + " looking for beginning of value";
  }
}

struct ReadOutcome {
  Status status;
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  std::unique_ptr<ParsedTree> tree;  // TreeHandler's reads only
};

template <typename Handler>
ReadOutcome Read(std::string_view text, Handler& handler, bool keep_strings) {
  ReadOutcome outcome;
  BoundedStream stream(text, keep_strings);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kReaderFlags>(stream, handler);
  if (result.IsError()) {
    outcome.code = result.Code();
    outcome.status = Status::Error(result.Code() == rapidjson::kParseErrorTermination
                                       ? handler.error()
                                       : DescribeReaderError(result.Code(), result.Offset(), text));
  } else if (stream.Tell() != text.size()) {
    // A NUL byte after the value reads as the end of input to the reader.
    outcome.status = Status::Error("invalid character " + QuoteChar(text[stream.Tell()]) +
                                   " after top-level value");
  }
  return outcome;
}

ReadOutcome ReadTree(std::string_view text) {
  auto tree = std::make_unique<ParsedTree>();
  // Parsed listings come to about half their text in nodes.
  tree->arena.Expect(text.size() / 2);
  TreeHandler handler(tree.get());
  ReadOutcome outcome = Read(text, handler, true);
  outcome.tree = std::move(tree);
  return outcome;
}

ReadOutcome ReadCheck(std::string_view text) {
  CheckHandler handler;
  return Read(text, handler, false);
}

// Reads `text` with `read`, and again with a patched copy for the input that
// RapidJSON refuses but we accept.
ReadOutcome ReadPatched(std::string_view text, ReadOutcome (*read)(std::string_view)) {
  std::string patched;
  std::string_view source = text;
  if (PatchLoneSurrogateEscapes(text, &patched)) source = patched;
  ReadOutcome outcome = read(source);
  // The reader refuses some numbers that do fit, such as 0e400; rewrite those
  // in short form and read again.
  if (outcome.code == rapidjson::kParseErrorNumberTooBig) {
    if (patched.empty()) patched.assign(text);
    if (PatchRepresentableBigExponents(&patched)) outcome = read(patched);
  }
  return outcome;
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  ReadOutcome outcome = ReadPatched(text, ReadTree);
  if (!outcome.status.ok()) return outcome.status;
  ParsedTree* tree = outcome.tree.get();
  if (tree->arena.empty() && !tree->root.is_array() && !tree->root.is_object()) {
    return std::move(tree->root);
  }
  return TreeBuilder::Root(outcome.tree.release());
}

Status Check(std::string_view text) {
  if (PlainlyValid(text)) return Status::OK();
  return CheckClosely(text);
}

Status CheckClosely(std::string_view text) { return ReadPatched(text, ReadCheck).status; }

}  // namespace zandrel::json
