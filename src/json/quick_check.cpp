#include "json/quick_check.h"

#include <cstdint>
#include <cstring>

#include "json/json.h"
#include "json/number_text.h"
#include "json/text_cursor.h"

namespace zandrel::json {
namespace {

// Beyond this a number is not plain (IsSurelyInRange), however it goes on,
// so a number that waits for more text is read again only this far.
constexpr std::ptrdiff_t kLongestPlainNumber = 300;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipDigits(const char* p, const char* end) {
  while (p < end && IsDigit(*p)) ++p;
  return p;
}

// A \uXXXX escape at p that is neither a surrogate nor NUL; p + 6 <= end.
bool PlainUnicodeEscape(const char* p) {
  unsigned unit = 0;
  for (int i = 2; i < 6; ++i) {
    const char c = p[i];
    unsigned digit;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    unit = unit << 4 | digit;
  }
  return unit != 0 && (unit < 0xD800 || unit > 0xDFFF);
}

}  // namespace

QuickCheck::QuickCheck(size_t cut_spacing) : cut_spacing_(cut_spacing) {}

void QuickCheck::Continue(std::string_view text) { ReadOn(text, false); }

bool QuickCheck::Finish(std::string_view text) {
  ReadOn(text, true);
  return !not_plain_;
}

// A string's text from `p` (just past the opening quote, or where an
// earlier piece ended) to just past its closing quote. On kMore, `at` is
// where to go on: the end, or an escape that the end cuts.
QuickCheck::Step QuickCheck::String(const char* p, const char* end, bool whole) {
  const Read more = whole ? Read::kNotPlain : Read::kMore;
  for (;;) {
    p = SkipPlainStringBytes(p, end);
    if (p == end) return {p, more};
    if (*p == '"') return {p + 1, Read::kDone};
    if (*p != '\\') return {p, Read::kNotPlain};  // a control byte
    if (end - p < 2) return {p, more};
    const char escape = p[1];
    if (escape == 'u') {
      if (end - p < 6) return {p, more};
      if (!PlainUnicodeEscape(p)) return {p, Read::kNotPlain};
      p += 6;
    } else if (escape == '"' || escape == '\\' || escape == '/' || escape == 'b' || escape == 'f' ||
               escape == 'n' || escape == 'r' || escape == 't') {
      p += 2;
    } else {
      return {p, Read::kNotPlain};
    }
  }
}

// true, false, null or a number -?(0|[1-9][0-9]*)(\.[0-9]+)? (an exponent
// is left to the reader) at `p`. A scalar that the end may cut is read again
// from its start with the next piece.
QuickCheck::Step QuickCheck::Scalar(const char* p, const char* end, bool whole) {
  const Read more = whole ? Read::kNotPlain : Read::kMore;
  if (*p == 't' || *p == 'f' || *p == 'n') {
    const std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
    const auto left = static_cast<size_t>(end - p);
    if (left < word.size()) return {p, std::string_view(p, left) == word.substr(0, left) ? more : Read::kNotPlain};
    // Four bytes compared at once, and the e of false.
    uint32_t head;
    uint32_t expected;
    std::memcpy(&head, p, 4);
    std::memcpy(&expected, word.data(), 4);
    if (head != expected || (word.size() == 5 && p[4] != 'e')) return {p, Read::kNotPlain};
    return {p + word.size(), Read::kDone};
  }
  const char* q = p;
  if (*q == '-') ++q;
  if (q == end) return {p, more};
  if (!IsDigit(*q)) return {p, Read::kNotPlain};
  q = *q == '0' ? q + 1 : SkipDigits(q, end);
  if (q < end && *q == '.') {
    ++q;
    if (q == end) return {p, q - p > kLongestPlainNumber ? Read::kNotPlain : more};
    if (!IsDigit(*q)) return {p, Read::kNotPlain};
    q = SkipDigits(q, end);
  }
  if (q - p > kLongestPlainNumber) return {p, Read::kNotPlain};
  if (q == end && !whole) return {p, Read::kMore};  // more digits may follow
  if (q < end && (*q == 'e' || *q == 'E')) return {p, Read::kNotPlain};
  if (!IsSurelyInRange(std::string_view(p, static_cast<size_t>(q - p)))) return {p, Read::kNotPlain};
  return {q, Read::kDone};
}

// Each state jumps straight to the next one: a dispatch on the state for
// every token costs a hard-to-predict indirect jump, which made this pass
// twice as slow. The state lives in locals while reading and goes back to
// the members only when reading stops.
void QuickCheck::ReadOn(std::string_view text, bool whole) {
  if (not_plain_) return;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + position_;
  size_t last_cut = last_cut_;
  const auto offset = [begin](const char* at) { return static_cast<size_t>(at - begin); };
  const auto stop = [&](const char* at, Expect then) {
    position_ = offset(at);
    expect_ = then;
    last_cut_ = last_cut;
  };
  const auto refuse = [this] { not_plain_ = true; };
  // At the end of what has arrived, waiting in state `then`; at the end of
  // the whole text, which must end after the top-level value.
  const auto at_end = [&](Expect then) {
    if (whole && (then != Expect::kAfter || !open_.empty())) return refuse();
    stop(p, then);
  };
  const auto skip_space = [&p, end] {
    while (p < end && IsSpace(*p)) ++p;
    return p < end;
  };
  Step step;

  switch (expect_) {
    case Expect::kValue: goto value;
    case Expect::kFirstValue: goto first_value;
    case Expect::kName: goto name;
    case Expect::kFirstName: goto first_name;
    case Expect::kColon: goto colon;
    case Expect::kAfter: goto after;
    case Expect::kInName:
      step = String(p, end, whole);
      if (step.read == Read::kMore) return stop(step.at, Expect::kInName);
      goto name_read;
    case Expect::kInString:
      step = String(p, end, whole);
      if (step.read == Read::kMore) return stop(step.at, Expect::kInString);
      goto string_read;
  }

first_value:
  if (!skip_space()) return at_end(Expect::kFirstValue);
  if (*p == ']') goto close;
  if (open_.size() == 1) last_cut = offset(p);  // the first element of a top-level array
  goto value_here;
value:
  if (!skip_space()) return at_end(Expect::kValue);
  if (cut_spacing_ != 0 && open_.size() == 1 && open_[0] == '[' && offset(p) - last_cut >= cut_spacing_) {
    cuts_.push_back(offset(p));
    last_cut = offset(p);
  }
value_here:
  if (*p == '"') {
    step = String(p + 1, end, whole);
    if (step.read == Read::kMore) return stop(step.at, Expect::kInString);
    goto string_read;
  }
  if (*p == '[' || *p == '{') {
    if (open_.size() >= kMaxDepth) return refuse();
    open_.push_back(*p);
    if (*p++ == '[') goto first_value;
    goto first_name;
  }
  step = Scalar(p, end, whole);
  if (step.read == Read::kMore) return stop(p, Expect::kValue);
string_read:
  if (step.read == Read::kNotPlain) return refuse();
  p = step.at;
  goto after;

first_name:
  if (!skip_space()) return at_end(Expect::kFirstName);
  if (*p == '}') goto close;
  goto name_here;
name:
  if (!skip_space()) return at_end(Expect::kName);
name_here:
  if (*p != '"') return refuse();
  step = String(p + 1, end, whole);
  if (step.read == Read::kMore) return stop(step.at, Expect::kInName);
name_read:
  if (step.read == Read::kNotPlain) return refuse();
  p = step.at;
colon:
  if (!skip_space()) return at_end(Expect::kColon);
  if (*p != ':') return refuse();
  ++p;
  goto value;

after:
  if (!skip_space()) return at_end(Expect::kAfter);
  if (open_.empty()) return refuse();  // text after the value
  if (*p == ',') {
    ++p;
    if (open_.back() == '[') goto value;
    goto name;
  }
  if (*p != (open_.back() == '[' ? ']' : '}')) return refuse();
close:  // the innermost container
  ++p;
  open_.pop_back();
  goto after;
}

bool PlainlyValid(std::string_view text) { return QuickCheck(0).Finish(text); }

}  // namespace zandrel::json
