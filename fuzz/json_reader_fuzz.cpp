// The JSON reader on any bytes: a decoded value writes back as text that
// decodes to the same value, the borrowing reader agrees with the copying
// one, and copies and case-insensitive lookups behave on every shape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "json/json.h"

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
  auto copied = json::Parse(text);
  auto borrowed = json::ParseBorrowing(text);
  Expect(copied.ok() == borrowed.ok(), "both readers accept the same texts");
  if (!copied.ok()) return 0;

  const std::string compact = Compact(*copied);
  Expect(Compact(*borrowed) == compact, "both readers decode the same value");
  Expect(Compact(copied->Clone()) == compact, "a clone writes like its original");

  auto again = json::Parse(compact);
  Expect(again.ok(), "written text decodes");
  Expect(Compact(*again) == compact, "decode and write are stable");

  std::string indented;
  Expect(json::Write(*copied, true, &indented).ok(), "indented writing");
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
