// Same-length rewrites of JSON text for two cases in which the reader would
// refuse input that we accept: an escaped UTF-16 surrogate without its
// partner (which decodes to U+FFFD) and a number whose exponent looks too
// large although its value fits, such as 0e400. Offsets stay the same, so the
// reader's error positions still refer to the original text.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::json {

// When `text` holds a lone surrogate escape, sets *patched to a copy with each
// such \uXXXX replaced by \ufffd and returns true; else returns false.
bool PatchLoneSurrogateEscapes(std::string_view text, std::string* patched);

// Rewrites, outside strings, each number with a long exponent or a very long
// integer part whose value is representable (zero included) as its shortest
// form padded with spaces. Returns whether anything changed.
bool PatchRepresentableBigExponents(std::string* text);

}  // namespace zandrel::json
