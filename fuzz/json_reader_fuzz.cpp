// The JSON reader on any bytes: a decoded value writes back as text that
// decodes to the same value, Check accepts what Parse accepts, Rewrite makes
// from the text what Write makes from the value, and copies and
// case-insensitive lookups behave on every shape; the quick look, read in
// pieces as the text would arrive, answers as it does on the whole text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "json/json.h"
#include "json/quick_check.h"
#include "json/text_cursor.h"

using zandrel::fuzz::Expect;
namespace json = zandrel::json;

namespace {

std::string Compact(const json::Value& value) {
  std::string text;
  // Parsed numbers are finite, so writing cannot fail.
  Expect(json::Write(value, false, &text).ok(), "writing a parsed value");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zandrel::fuzz::AsText(data, size);
  json::QuickCheck whole(2);
  const bool plain = whole.Finish(text);
  Expect(!plain || json::Parse(text).ok(), "what the quick look accepts parses");
  json::QuickCheck pieces(2);
  for (size_t piece = 1 + size % 7, end = 0; end < size; end += piece) pieces.Continue(text.substr(0, end));
  Expect(pieces.Finish(text) == plain, "a look in pieces answers as one at the whole text");
  Expect(!plain || pieces.cuts() == whole.cuts(), "and cuts the same elements");
  auto copied = json::Parse(text);
  const zandrel::Status checked = json::Check(text);
  Expect(copied.ok() == checked.ok(), "Check accepts what Parse accepts");
  if (!copied.ok()) {
    Expect(checked.message() == copied.status().message(), "Check and Parse refuse alike");
    return 0;
  }

  const std::string compact = Compact(*copied);
  std::string rewritten;
  json::Rewrite(text, false, &rewritten);
  Expect(rewritten == compact, "Rewrite writes what Write writes");
  Expect(Compact(copied->Clone()) == compact, "a clone writes like its original");

  auto again = json::Parse(compact);
  Expect(again.ok(), "written text decodes");
  Expect(Compact(*again) == compact, "decode and write are stable");

  std::string indented;
  Expect(json::Write(*copied, true, &indented).ok(), "indented writing");
  rewritten.clear();
  json::Rewrite(text, true, &rewritten);
  Expect(rewritten == indented, "Rewrite indents as Write does");
  auto from_indented = json::Parse(indented);
  Expect(from_indented.ok() && Compact(*from_indented) == compact, "indented text decodes the same");

  // Lookups by the first member's name, exactly and ignoring case.
  if (copied->is_object() && copied->size() > 0) {
    const std::string name(copied->members()[0].name());
    Expect(copied->Find(name) != nullptr, "a member is found by its own name");
    Expect(copied->FindCaseInsensitive(name) != nullptr, "and ignoring case");
  }
  return 0;
}
