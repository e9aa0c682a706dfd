#include "output/table_text.h"

#include <algorithm>
#include <cmath>

#include "json/number_text.h"
#include "json/utf8.h"

namespace zandrel::output {
namespace {

// The key lower-cased as far as it matters for the weight table: ASCII
// letters, and the two characters whose lower case is an ASCII letter
// (U+0130 to "i", U+212A Kelvin sign to "k").
std::string LowerForWeight(std::string_view key) {
  std::string lower;
  lower.reserve(key.size());
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c >= 'A' && c <= 'Z') {
      lower.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (key.substr(i, 2) == "\xC4\xB0") {
      lower.push_back('i');
      i += 1;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      lower.push_back('k');
      i += 2;
    } else {
      lower.push_back(c);
    }
  }
  return lower;
}

}  // namespace

int KeyWeight(std::string_view key) {
  if (key.size() > 16) return 0;  // longer than any weighted name, even before lower-casing
  const std::string lower = LowerForWeight(key);
  if (lower == "id") return -2;
  if (lower == "name" || lower == "title") return -1;
  if (lower == "body" || lower == "content" || lower == "description") return 1;
  return 0;
}

void SortKeys(std::vector<std::string_view>* keys) {
  std::vector<std::pair<int, std::string_view>> weighted;
  weighted.reserve(keys->size());
  for (std::string_view key : *keys) weighted.emplace_back(KeyWeight(key), key);
  std::sort(weighted.begin(), weighted.end());
  for (size_t i = 0; i < weighted.size(); ++i) (*keys)[i] = weighted[i].second;
}

std::string_view Truncate(std::string_view text, size_t maximum, std::string* scratch) {
  if (text.size() <= maximum) return text;
  if (maximum <= 3) return text.substr(0, maximum);
  scratch->assign(text.substr(0, maximum - 3));
  scratch->append("...");
  return *scratch;
}

std::string_view FormatCell(const json::RawValue& value, std::string* scratch) {
  switch (value.kind) {
    case json::Value::Kind::kNull: return {};
    case json::Value::Kind::kString: return json::DecodeString(value, scratch);
    case json::Value::Kind::kBool: return value.text;
    case json::Value::Kind::kNumber: {
      if (json::IsPlainInteger(value.text) && value.text != "-0") return value.text;
      scratch->clear();
      double d = 0;
      json::ReadJsonNumber(value.text, &d);  // a checked number is in range
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        json::AppendInteger(static_cast<int64_t>(d), scratch);
      } else {
        json::AppendGeneralNumber(d, scratch);
      }
      return *scratch;
    }
    case json::Value::Kind::kArray:
    case json::Value::Kind::kObject:
      scratch->clear();
      json::Rewrite(value.text, false, scratch);
      return *scratch;
  }
  return {};
}

size_t FillFor(std::string_view text, size_t width) {
  if (text.size() >= width * 4) return 0;  // no code point is longer than 4 bytes
  const size_t count = json::utf8::CountCodePoints(text);
  return count < width ? width - count : 0;
}

}  // namespace zandrel::output
