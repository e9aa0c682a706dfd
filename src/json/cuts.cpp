#include "json/cuts.h"

#include "json/text_cursor.h"

namespace zandrel::json {

std::vector<size_t> FindCuts(std::string_view checked_text, size_t spacing) {
  std::vector<size_t> cuts;
  TextCursor cursor(checked_text, 0);
  if (cursor.Peek() != Value::Kind::kArray) return cuts;
  cursor.Enter();
  if (!cursor.NextElement()) return cuts;
  size_t last = cursor.position();
  cursor.Take();
  while (cursor.NextElement()) {
    const size_t start = cursor.position();
    if (start - last >= spacing) {
      cuts.push_back(start);
      last = start;
    }
    // A byte that starts no value (in a text that Check refuses) would hold
    // the walk in place.
    cursor.Take();
    if (cursor.position() == start) break;
  }
  return cuts;
}

}  // namespace zandrel::json
