// A quick first look for Check: one pass over the text that accepts the
// plain JSON answers are made of, and says nothing about anything else.
// Whatever it accepts, the reader accepts too; it leaves to the reader every
// text that needs a closer look (an error and its message, an exponent, a
// number of more than 300 characters, a surrogate or NUL escape, nesting
// near the limit), so that Check still answers exactly as Parse would.
//
// The look can be taken while the text arrives: each piece is read as it
// comes, so that by the time the last one is in only its last few bytes are
// left to read. On the way it notes where the elements of a top-level array
// start, about `cut_spacing` bytes apart, where a printer may cut the text
// into runs of whole elements to work on in parallel.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::json {

class QuickCheck {
 public:
  // With cut_spacing 0 no cuts are noted.
  explicit QuickCheck(size_t cut_spacing);

  // Reads on through `text`, all of the text that has arrived so far: each
  // call's text begins with the previous call's. A value that may go on
  // past the end waits for the next call; a string is not read again.
  void Continue(std::string_view text);

  // Reads the rest of the whole text (which begins with every text given to
  // Continue); true when the whole text is plainly valid.
  bool Finish(std::string_view text);

  // After a Finish that returned true, when the text is an array: the
  // offsets of the first bytes of some of its elements, in order. The first
  // element's is not among them; each is that of the first element that
  // starts cut_spacing or more bytes past the one before (or past the first
  // element).
  const std::vector<size_t>& cuts() const { return cuts_; }

 private:
  // What comes next in the text.
  enum class Expect : unsigned char {
    kValue,       // a value
    kFirstValue,  // a value or the end of the array just opened
    kName,        // a member's name
    kFirstName,   // a name or the end of the object just opened
    kColon,
    kAfter,       // a comma or the end of the innermost container; the end of the text at the top
    kInName,      // the rest of a name begun in an earlier piece
    kInString,    // the rest of a string value begun in an earlier piece
  };
  // How reading one value or name went.
  enum class Read { kDone, kMore, kNotPlain };
  struct Step {
    const char* at;  // past what was read, or where to go on
    Read read;
  };

  void ReadOn(std::string_view text, bool whole);
  // Inlined: a call per token would cost more than most tokens' reading.
  [[gnu::always_inline]] static inline Step String(const char* p, const char* end, bool whole);
  [[gnu::always_inline]] static inline Step Scalar(const char* p, const char* end, bool whole);

  const size_t cut_spacing_;
  std::string open_;  // '[' or '{' for each open container, innermost last
  size_t position_ = 0;
  Expect expect_ = Expect::kValue;
  bool not_plain_ = false;
  size_t last_cut_ = 0;
  std::vector<size_t> cuts_;
};

// The quick look at a text that is all there: QuickCheck(0).Finish(text).
bool PlainlyValid(std::string_view text);

}  // namespace zandrel::json
