// Reading a JSON text that Check has accepted without building a value: a
// cursor that walks its values in order, and the decoding of its strings and
// numbers into what Parse would make of them. For answers that are only
// passed through (printed), where a tree of the whole text would cost more
// memory than the text. Nothing here checks the text again: on a text that
// Check refuses the results are meaningless, though no read leaves the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace zandrel::json {

// A value as it stands in the text. For a string, `text` is what stands
// between the quotes; for any other value, its whole text.
struct RawValue {
  // What a string's text holds besides plain printable ASCII.
  enum Flags : uint8_t {
    kEscaped = 1,   // a backslash escape
    kNonAscii = 2,  // a byte of 0x80 or more
    kMarkup = 4,    // <, > or &, which the encoder escapes
  };

  std::string_view text;
  Value::Kind kind = Value::Kind::kNull;
  uint8_t flags = 0;
};

// The scans behind TextCursor::Take. From just after a string's opening
// quote to its closing quote (or the end), gathering RawValue flags; from an
// opening bracket to just after its closing one (or the end).
struct QuoteScan {
  const char* quote;
  uint8_t flags;
};
QuoteScan ScanToQuote(const char* p, const char* end);
const char* SkipContainer(const char* p, const char* end);

// Moves past the bytes of a string that stand for themselves, to the first
// quote, backslash or control byte (below 0x20), or the end.
const char* SkipPlainStringBytes(const char* p, const char* end);

class TextCursor {
 public:
  TextCursor(std::string_view text, size_t position)
      : begin_(text.data()), current_(text.data() + position), end_(text.data() + text.size()) {}

  size_t position() const { return static_cast<size_t>(current_ - begin_); }

  // The kind of the next value (after any whitespace).
  Value::Kind Peek() {
    SkipSpace();
    switch (current_ < end_ ? *current_ : 'n') {
      case '{': return Value::Kind::kObject;
      case '[': return Value::Kind::kArray;
      case '"': return Value::Kind::kString;
      case 't':
      case 'f': return Value::Kind::kBool;
      case 'n': return Value::Kind::kNull;
      default: return Value::Kind::kNumber;
    }
  }

  // Moves past the next value, a whole array or object included. Inline,
  // so that the value it returns stays in registers.
  RawValue Take() {
    SkipSpace();
    RawValue value;
    const char* start = current_;
    if (current_ >= end_) return value;
    switch (*current_) {
      case '"': {
        value.kind = Value::Kind::kString;
        const QuoteScan scan = ScanToQuote(current_ + 1, end_);
        value.flags = scan.flags;
        value.text = std::string_view(current_ + 1, static_cast<size_t>(scan.quote - current_ - 1));
        current_ = scan.quote;
        Step();
        return value;
      }
      case '[':
      case '{':
        value.kind = *current_ == '[' ? Value::Kind::kArray : Value::Kind::kObject;
        current_ = SkipContainer(current_, end_);
        break;
      case 't':
      case 'f':
      case 'n':
        value.kind = *current_ == 'n' ? Value::Kind::kNull : Value::Kind::kBool;
        current_ += std::min<std::ptrdiff_t>(*current_ == 'f' ? 5 : 4, end_ - current_);
        break;
      default:
        value.kind = Value::Kind::kNumber;
        while (current_ < end_ && IsNumberByte(*current_)) ++current_;
        break;
    }
    value.text = std::string_view(start, static_cast<size_t>(current_ - start));
    return value;
  }

  // Moves into the array or object that is next.
  void Enter() {
    SkipSpace();
    Step();
  }

  // Inside an array or object: moves to the next element or member and
  // returns true, or past the closing bracket and returns false. For an
  // object it reads the member's name into *name and stops at its value.
  bool NextElement() {
    SkipSpace();
    if (current_ < end_ && *current_ == ',') {
      ++current_;
      SkipSpace();
    }
    if (current_ >= end_ || *current_ == ']' || *current_ == '}') {
      Step();
      return false;
    }
    return true;
  }
  bool NextMember(RawValue* name) {
    if (!NextElement()) return false;
    *name = Take();
    SkipSpace();
    Step();  // the colon
    return true;
  }

 private:
  static bool IsNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }
  void Step() {
    if (current_ < end_) ++current_;
  }
  void SkipSpace() {
    while (current_ < end_ && (*current_ == ' ' || *current_ == '\n' || *current_ == '\r' || *current_ == '\t')) {
      ++current_;
    }
  }

  const char* begin_;
  const char* current_;
  const char* end_;
};

// The text of a string as Parse decodes it: escapes resolved, an escaped
// surrogate without its partner and each byte that is not valid UTF-8 as
// U+FFFD. The result is `string.text` itself or lives in *scratch.
std::string_view DecodeString(const RawValue& string, std::string* scratch);

// Writes the value that `text` holds exactly as Write(Parse(text), indent,
// ...) would, without building it: the members of one object at a time are
// gathered and sorted. `text` must have passed Check. Objects nested deeper
// than a few levels in objects are parsed and written as a tree, so that
// gathering members does not read the text over and over. The first form
// calls flush(out) whenever *out has grown to `chunk_bytes` and returns
// false when flush did (nobody reads the text any more); writing stops then.
bool Rewrite(std::string_view text, bool indent, std::string* out, size_t chunk_bytes, const FlushFunction& flush);
void Rewrite(std::string_view text, bool indent, std::string* out);

// Rewrite's text for one run of the elements of the checked top-level array
// `text` (json/cuts.h): those that start in [begin, end), where `begin` is 0
// or a cut and `end` a later cut or text.size(). The run from 0 writes the
// opening bracket, the run to text.size() the closing one, and each element
// but the array's first comes after a comma and line break, so that the
// texts of the runs, joined in order, are Rewrite's text of the array.
bool RewriteRun(std::string_view text, size_t begin, size_t end, bool indent, std::string* out, size_t chunk_bytes,
                const FlushFunction& flush);

}  // namespace zandrel::json
