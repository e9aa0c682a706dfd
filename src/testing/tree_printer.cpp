/*
 * Renders a JSON body from a parsed tree, choosing the form by mode and by the shape of the
 * top-level value. An object becomes one line per member, an array that starts with an object
 * becomes a table with columns, and other values are written as JSON. Both table forms take sorted
 * names from SortedNames and text from Cell, and escape through Shown only for a terminal.
 */
#include "testing/tree_printer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/number_text.h"
#include "output/table_text.h"
#include "output/terminal_escape.h"

namespace zandrel::testing {
namespace {

using json::Value;

// A missing member (nullptr) and a JSON null both give an empty cell.
std::string Cell(const Value* value) {
  std::string text;
  if (value == nullptr) return text;
  switch (value->kind()) {
    case Value::Kind::kNull: break;
    case Value::Kind::kString: text = value->AsString(); break;
    case Value::Kind::kBool: text = value->AsBool() ? "true" : "false"; break;
    case Value::Kind::kNumber: {
      const double d = value->AsNumber();
      // Whole numbers in the int64_t range print as integers, so 3.0 takes this path and 2.5 the
      // other. The upper bound is exclusive because 2^63 itself does not fit and the cast would be
      // undefined.
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        json::AppendInteger(static_cast<int64_t>(d), &text);
      } else {
        json::AppendGeneralNumber(d, &text);
      }
      break;
    }
    case Value::Kind::kArray:
    case Value::Kind::kObject: (void)json::Write(*value, false, &text); break;
  }
  return text;
}

void Shown(std::string_view text, bool terminal, std::string* out) {
  if (terminal) {
    output::AppendEscapedForTerminal(text, out);
  } else {
    out->append(text);
  }
}

void Line(const std::vector<std::string>& cells, const std::vector<size_t>& widths, bool terminal,
          std::string* out) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out->append("  ");
    std::string scratch;
    // Cutting and padding both work on the unescaped text, so escapes added by Shown do not count
    // towards the width.
    const std::string_view cut = output::Truncate(cells[i], widths[i], &scratch);
    Shown(cut, terminal, out);
    out->append(output::FillFor(cut, widths[i]), ' ');
  }
  out->push_back('\n');
}

std::vector<std::string_view> SortedNames(const Value& object) {
  std::vector<std::string_view> names;
  for (const json::Member member : object.members()) names.push_back(member.name());
  output::SortKeys(&names);
  return names;
}

std::string ArrayTable(const Value& array, bool terminal) {
  // The first element alone decides the columns: for [{"a":1},{"a":2,"b":3}] only "a" is shown.
  // The caller has checked that this element exists and is an object.
  const std::vector<std::string_view> names = SortedNames(array[0]);
  std::vector<std::string> header(names.begin(), names.end());
  std::vector<std::vector<std::string>> rows;
  for (const Value& element : array.elements()) {
    if (!element.is_object()) continue;
    std::vector<std::string>& row = rows.emplace_back();
    for (std::string_view name : names) row.push_back(Cell(element.Find(name)));
  }
  std::vector<size_t> widths;
  std::vector<std::string> dashes;
  for (size_t c = 0; c < names.size(); ++c) {
    // Widths count bytes, header included: "id" over "7" and "1234" gives 4. Line cuts cells that
    // exceed the cap.
    size_t width = names[c].size();
    for (const auto& row : rows) width = std::max(width, row[c].size());
    widths.push_back(std::min(width, output::kMaxColumnWidth));
    dashes.emplace_back(widths.back(), '-');
  }
  std::string out;
  Line(header, widths, terminal, &out);
  Line(dashes, widths, terminal, &out);
  for (const auto& row : rows) Line(row, widths, terminal, &out);
  return out;
}

std::string ObjectTable(const Value& object, bool terminal) {
  const std::vector<std::string_view> names = SortedNames(object);
  // Only names are padded; values come last on the line and are neither cut nor capped.
  size_t width = 0;
  for (std::string_view name : names) width = std::max(width, name.size());
  std::string out;
  for (std::string_view name : names) {
    Shown(name, terminal, &out);
    out.append(output::FillFor(name, width), ' ');
    out.append("  ");
    Shown(Cell(object.Find(name)), terminal, &out);
    out.push_back('\n');
  }
  return out;
}

}  // namespace

void PrintFromTree(std::string_view body, output::Mode mode, IOStreams& io) {
  const bool terminal = io.out.IsTerminal();
  // Raw mode returns before parsing and writes the body unescaped, even to a terminal.
  if (mode == output::Mode::kRaw) {
    io.out.Write(body);
    return;
  }
  Result<Value> parsed = json::Parse(body);
  if (!parsed.ok()) {
    io.out.Write(terminal ? output::EscapeControlsForTerminal(body) : std::string(body));
    return;
  }
  const Value& value = *parsed;
  const bool table = mode != output::Mode::kJson;
  std::string out;
  if (table && value.is_object()) {
    out = ObjectTable(value, terminal);
  } else if (table && value.is_array() && value.size() == 0) {
    // This case must come before the one that reads value[0]. The notice goes to standard error,
    // leaving standard output empty.
    io.err.Write("No results.\n");
  } else if (table && value.is_array() && value[0].is_object()) {
    out = ArrayTable(value, terminal);
  } else {
    (void)json::Write(value, true, &out);
    out.push_back('\n');
    if (terminal) output::EscapeJsonForTerminal(&out);
  }
  io.out.Write(out);
}

}  // namespace zandrel::testing
