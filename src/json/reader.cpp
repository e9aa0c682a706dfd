// Parse and ParseBorrowing: RapidJSON's SAX reader, in iterative mode so that
// nesting costs heap rather than stack, drives TreeHandler, which builds the
// arena tree. Numbers arrive as text and are converted here, so that overflow
// and underflow follow our rules; strings are repaired to valid UTF-8 here.
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/number_text.h"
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
  explicit BoundedStream(std::string_view text)
      : begin_(text.data()), current_(text.data()), end_(text.data() + text.size()) {}
  Ch Peek() const { return current_ < end_ ? *current_ : '\0'; }
  Ch Take() { return current_ < end_ ? *current_++ : '\0'; }
  size_t Tell() const { return static_cast<size_t>(current_ - begin_); }
  // Writing is only used by in-place parsing, which we never request.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  // Copies the run of bytes before the next quote, backslash or control
  // byte to `out` and moves past it; returns the run's length.
  size_t CopyPlainRun(char* (*reserve)(void* out, size_t), void* out);

  // Facts about the string being read, kept by CopyPlainRun: where its text
  // starts (after the opening quote) and whether it holds a non-ASCII byte.
  void StartString() {
    string_start_ = current_;
    string_has_non_ascii_ = false;
  }
  size_t StringStart() const { return static_cast<size_t>(string_start_ - begin_); }
  bool StringHasNonAscii() const { return string_has_non_ascii_; }

 private:
  const char* begin_;
  const char* current_;
  const char* end_;
  const char* string_start_ = nullptr;
  bool string_has_non_ascii_ = false;
};

// True when one of the eight bytes of `word` is a quote, a backslash or
// below 0x20 (may also flag bytes after the first such byte).
inline bool HasStringStop(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return (has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) | below_space) != 0;
}

size_t BoundedStream::CopyPlainRun(char* (*reserve)(void* out, size_t), void* out) {
  const char* p = current_;
  uint64_t high_bits = 0;
  while (end_ - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (HasStringStop(word)) break;
    high_bits |= word;
    p += 8;
  }
  for (; p < end_; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\' || byte < 0x20) break;
    high_bits |= byte;
  }
  if ((high_bits & 0x8080808080808080ULL) != 0) string_has_non_ascii_ = true;
  const size_t length = static_cast<size_t>(p - current_);
  if (length > 0) std::memcpy(reserve(out, length), current_, length);
  current_ = p;
  return length;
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
  if (os.Length() == 0) is.StartString();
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

// True when a number that from_chars found out of range is too small rather
// than too large: the decimal exponent of its first significant digit is
// negative. (Out-of-range values are beyond 1e300 either way.)
bool IsTinyMagnitude(std::string_view number) {
  size_t i = (!number.empty() && number[0] == '-') ? 1 : 0;
  long long magnitude = 0;
  bool significant = false;
  size_t integer_digits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0' || significant) {
      significant = true;
      ++integer_digits;
    }
  }
  if (significant) {
    magnitude = static_cast<long long>(integer_digits) - 1;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    long long zeros = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (!significant) {
        if (number[i] == '0') {
          ++zeros;
        } else {
          significant = true;
          magnitude = -(zeros + 1);
        }
      }
    }
  }
  if (!significant) return true;  // all zeros
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

std::string Excerpt(std::string_view text, size_t limit = 40) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "...";
}

class TreeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeHandler> {
 public:
  TreeHandler(std::string_view text, const BoundedStream* stream, bool borrow, ParsedTree* tree)
      : text_(text), stream_(stream), borrow_(borrow), tree_(tree) {}

  const std::string& error() const { return error_; }

  // Reached only for events we do not ask for (typed numbers).
  bool Default() { return Fail("unexpected number event"); }

  bool Null() { return Add(Value()); }
  bool Bool(bool value) { return Add(Value::Bool(value)); }

  bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    const std::string_view number(text, length);
    double value = 0;
    auto [end, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc::result_out_of_range) {
      if (!IsTinyMagnitude(number)) return Fail("number " + Excerpt(number) + " is out of range");
      value = number[0] == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != text + length) {
      return Fail("invalid number " + Excerpt(number));
    }
    return Add(TreeBuilder::Number(value));
  }

  bool String(const char* chars, rapidjson::SizeType length, bool /*copy*/) {
    const std::string_view text(chars, length);
    // Escapes always shorten a string, so one as long as its text in the
    // input had none and stands there unchanged.
    const size_t raw_length = stream_->Tell() - 1 - stream_->StringStart();
    const bool unescaped = raw_length == length;
    if ((unescaped && !stream_->StringHasNonAscii()) || utf8::IsValid(text)) {
      if (borrow_ && unescaped) {
        return Add(TreeBuilder::String(text_.data() + stream_->StringStart(), length));
      }
      return Add(TreeBuilder::String(CopyToArena(text), length));
    }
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

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool Open(bool is_object) {
    if (frames_.size() >= kMaxDepth) {
      return Fail("exceeded the maximum nesting depth of " + std::to_string(kMaxDepth));
    }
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
    shape->order.resize(count);
    for (size_t i = 0; i < count; ++i) {
      shape->arrival[i] = members[i].name;
      shape->order[i] = static_cast<uint32_t>(i);
    }
    auto less = [members](uint32_t a, uint32_t b) { return CompareKeys(members[a].name, members[b].name) < 0; };
    std::stable_sort(shape->order.begin(), shape->order.end(), less);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i + 1 < count && !less(shape->order[i], shape->order[i + 1])) continue;
      shape->order[kept++] = shape->order[i];
    }
    shape->order.resize(kept);
    names_scratch_.clear();
    for (uint32_t position : shape->order) names_scratch_.push_back(members[position].name);
    shape->names = kept == 0 ? nullptr : names_.Intern(names_scratch_.data(), kept, &tree_->arena);
  }

  std::string_view text_;
  const BoundedStream* stream_;
  bool borrow_;
  ParsedTree* tree_;
  KeyTable keys_;
  NamesTable names_;
  std::vector<const json::Key*> names_scratch_;
  std::vector<Shape> shapes_;  // by depth
  std::vector<Frame> frames_;
  ValueVector values_;
  std::vector<PendingMember> members_;
  std::string scratch_;
  std::string error_;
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
  std::unique_ptr<ParsedTree> tree;
};

ReadOutcome Read(std::string_view text, bool borrow) {
  ReadOutcome outcome;
  outcome.tree = std::make_unique<ParsedTree>();
  // Parsed listings come to about half their text in nodes.
  outcome.tree->arena.Expect(text.size() / 2);
  BoundedStream stream(text);
  TreeHandler handler(text, &stream, borrow, outcome.tree.get());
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

Result<Value> ParseText(std::string_view text, bool borrow) {
  std::string patched;
  std::string_view source = text;
  if (PatchLoneSurrogateEscapes(text, &patched)) {
    source = patched;
    borrow = false;
  }
  ReadOutcome outcome = Read(source, borrow);
  // The reader refuses some numbers that do fit, such as 0e400; rewrite those
  // in short form and read again.
  if (outcome.code == rapidjson::kParseErrorNumberTooBig) {
    if (patched.empty()) patched.assign(text);
    if (PatchRepresentableBigExponents(&patched)) {
      outcome = Read(patched, false);
    }
  }
  if (!outcome.status.ok()) return outcome.status;
  ParsedTree* tree = outcome.tree.get();
  if (tree->arena.empty() && !tree->root.is_array() && !tree->root.is_object()) {
    return std::move(tree->root);
  }
  return TreeBuilder::Root(outcome.tree.release());
}

}  // namespace

Result<Value> Parse(std::string_view text) { return ParseText(text, false); }

Result<Value> ParseBorrowing(std::string_view text) { return ParseText(text, true); }

}  // namespace zandrel::json
