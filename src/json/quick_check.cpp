#include "json/quick_check.h"

#include <string>

#include "json/json.h"
#include "json/number_text.h"
#include "json/text_cursor.h"

namespace zandrel::json {
namespace {

// Reads from `p` to `end`; each function moves p past what it accepts and
// returns false on anything it leaves to the reader.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool Run() {
    std::string open;  // '[' or '{' for each open container, innermost last
    for (;;) {
      // A value is next.
      SkipSpace();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '[' || c == '{') {
        if (open.size() >= kMaxDepth) return false;
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == (c == '[' ? ']' : '}')) {
          ++p_;
        } else {
          open.push_back(c);
          if (c == '{' && !Name()) return false;
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: a comma, or the ends of containers.
      for (;;) {
        SkipSpace();
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          if (open.back() == '{' && !Name()) return false;
          break;
        }
        if (*p_ != (open.back() == '[' ? ']' : '}')) return false;
        ++p_;
        open.pop_back();
      }
    }
  }

 private:
  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A member's name and its colon.
  bool Name() {
    SkipSpace();
    if (p_ == end_ || *p_ != '"' || !String()) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool Scalar() {
    switch (*p_) {
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  bool Word(std::string_view word) {
    if (std::string_view(p_, static_cast<size_t>(end_ - p_)).substr(0, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // From the opening quote to just after the closing one.
  bool String() {
    ++p_;
    for (;;) {
      p_ = SkipPlainStringBytes(p_, end_);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || end_ - p_ < 2) return false;  // a control byte, or the end
      const char escape = p_[1];
      if (escape == 'u') {
        if (!Unicode()) return false;
      } else if (std::string_view("\"\\/bfnrt").find(escape) != std::string_view::npos) {
        p_ += 2;
      } else {
        return false;
      }
    }
  }

  // A \uXXXX escape that is neither a surrogate nor NUL.
  bool Unicode() {
    if (end_ - p_ < 6) return false;
    unsigned unit = 0;
    for (int i = 2; i < 6; ++i) {
      const char c = p_[i];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      unit = unit << 4 | digit;
    }
    if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
    p_ += 6;
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)? : an exponent is left to the reader.
  bool Number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      SkipDigits();
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      SkipDigits();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) return false;
    return IsSurelyInRange(std::string_view(start, static_cast<size_t>(p_ - start)));
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  void SkipDigits() {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool PlainlyValid(std::string_view text) { return QuickReader(text).Run(); }

}  // namespace zandrel::json
