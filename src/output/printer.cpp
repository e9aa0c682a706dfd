#include "output/printer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "json/json.h"
#include "output/buffered_output.h"
#include "output/table_text.h"
#include "output/terminal_escape.h"

namespace zandrel::output {
namespace {

// Cell and key text goes out escaped when the output is a terminal.
class CellWriter {
 public:
  CellWriter(BufferedOutput* output, bool terminal) : output_(output), terminal_(terminal) {}

  void Text(std::string_view text) {
    if (terminal_) {
      AppendEscapedForTerminal(text, output_->text());
    } else {
      output_->text()->append(text);
    }
  }
  void Spaces(size_t count) { output_->text()->append(count, ' '); }
  void Raw(std::string_view text) { output_->text()->append(text); }
  void EndLine() {
    output_->text()->push_back('\n');
    output_->Done();
  }

 private:
  BufferedOutput* output_;
  bool terminal_;
};

// The value as indented JSON and a line feed. On a terminal, characters that
// could drive it or reorder the text go out as \u escapes, which read back
// as the same value; the encoder hands over whole values, so no chunk ends
// inside a character.
void WriteIndented(const json::Value& value, OutputStream& out) {
  BufferedOutput output(out);
  const bool terminal = out.IsTerminal();
  (void)json::Write(value, true, output.text(), BufferedOutput::kChunkBytes,
                    [&output, terminal](std::string* text) {
                      if (terminal) EscapeJsonForTerminal(text);
                      output.Flush();
                      return !output.Stopped();
                    });
  output.text()->push_back('\n');
  if (terminal) EscapeJsonForTerminal(output.text());
}

// The body exactly as received, as raw mode writes it.
void WriteUnchanged(std::string_view body, OutputStream& out) {
  if (!body.empty()) out.Write(body);
}

// An undecodable body goes out as it came, except that on a terminal its
// control characters are shown as escapes, like the text of table cells.
void WriteUndecodable(std::string_view body, OutputStream& out) {
  if (out.IsTerminal()) {
    WriteUnchanged(EscapeControlsForTerminal(body), out);
  } else {
    WriteUnchanged(body, out);
  }
}

void PrintJson(std::string_view body, OutputStream& out) {
  Result<json::Value> value = json::ParseBorrowing(body);
  if (!value.ok()) {
    WriteUndecodable(body, out);
    return;
  }
  WriteIndented(*value, out);
}

void PrintRow(const std::vector<std::string_view>& cells, const std::vector<size_t>& widths,
              CellWriter* writer, std::string* scratch) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) writer->Raw("  ");
    const std::string_view cut = Truncate(cells[i], widths[i], scratch);
    writer->Text(cut);
    writer->Spaces(FillFor(cut, widths[i]));
  }
  writer->EndLine();
}

// Finds the members of table columns in rows. Rows of a listing share one
// array of names, so the position where a column was found in the previous
// row usually holds it again, and the same name address proves it.
class ColumnLookup {
 public:
  explicit ColumnLookup(const std::vector<std::string_view>& columns)
      : columns_(columns), last_(columns.size()) {}

  const json::Value* Find(const json::Value& row, size_t column) {
    const json::MemberRange members = row.members();
    Last& last = last_[column];
    if (last.position < members.size()) {
      const json::Member member = members[last.position];
      if (member.name().data() == last.name_data && member.name().size() == columns_[column].size()) {
        return &member.value();
      }
    }
    // Members are in ascending byte order of their names.
    size_t low = 0;
    size_t high = members.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (members[middle].name() < columns_[column]) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == members.size() || members[low].name() != columns_[column]) return nullptr;
    last = {low, members[low].name().data()};
    return &members[low].value();
  }

 private:
  struct Last {
    size_t position = 0;
    const char* name_data = nullptr;
  };
  const std::vector<std::string_view>& columns_;
  std::vector<Last> last_;
};

std::vector<std::string_view> SortedNames(const json::Value& object) {
  std::vector<std::string_view> names;
  names.reserve(object.size());
  for (const json::Member member : object.members()) names.push_back(member.name());
  SortKeys(&names);
  return names;
}

void PrintArrayTable(const json::Value& array, OutputStream& out, bool terminal) {
  const json::Value& first = array[0];
  if (!first.is_object()) {
    WriteIndented(array, out);
    return;
  }
  const std::vector<std::string_view> columns = SortedNames(first);
  std::vector<size_t> widths;
  for (std::string_view name : columns) widths.push_back(name.size());

  // First pass: widths. A column already at the cap needs no more measuring.
  ColumnLookup lookup(columns);
  std::string scratch;
  for (const json::Value& row : array.elements()) {
    if (!row.is_object()) continue;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (widths[c] >= kMaxColumnWidth) continue;
      widths[c] = std::max(widths[c], FormatCell(lookup.Find(row, c), &scratch).size());
    }
  }
  for (size_t& width : widths) width = std::min(width, kMaxColumnWidth);

  BufferedOutput output(out);
  CellWriter writer(&output, terminal);
  std::string cut_scratch;
  PrintRow(columns, widths, &writer, &cut_scratch);
  std::vector<std::string> dashes;
  std::vector<std::string_view> cells;
  for (size_t width : widths) dashes.emplace_back(width, '-');
  cells.assign(dashes.begin(), dashes.end());
  PrintRow(cells, widths, &writer, &cut_scratch);

  // Second pass: rows. Each cell's text is made again rather than kept, so
  // memory does not grow with the number of rows.
  std::vector<std::string> cell_scratch(columns.size());
  for (const json::Value& row : array.elements()) {
    if (!row.is_object()) continue;
    for (size_t c = 0; c < columns.size(); ++c) {
      cells[c] = FormatCell(lookup.Find(row, c), &cell_scratch[c]);
    }
    PrintRow(cells, widths, &writer, &cut_scratch);
    if (output.Stopped()) return;
  }
}

void PrintObjectTable(const json::Value& object, OutputStream& out, bool terminal) {
  const std::vector<std::string_view> names = SortedNames(object);
  size_t key_width = 0;
  for (std::string_view name : names) key_width = std::max(key_width, name.size());

  BufferedOutput output(out);
  CellWriter writer(&output, terminal);
  std::string scratch;
  for (std::string_view name : names) {
    writer.Text(name);
    writer.Spaces(FillFor(name, key_width));
    writer.Raw("  ");
    writer.Text(FormatCell(object.Find(name), &scratch));
    writer.EndLine();
    if (output.Stopped()) return;
  }
}

void PrintTable(std::string_view body, IOStreams& io) {
  Result<json::Value> decoded = json::ParseBorrowing(body);
  if (!decoded.ok()) {
    WriteUndecodable(body, io.out);
    return;
  }
  const json::Value& value = *decoded;
  const bool terminal = io.out.IsTerminal();
  if (value.is_array()) {
    if (value.size() == 0) {
      io.err.Write("No results.\n");
    } else {
      PrintArrayTable(value, io.out, terminal);
    }
  } else if (value.is_object()) {
    PrintObjectTable(value, io.out, terminal);
  } else {
    WriteIndented(value, io.out);  // a lone scalar, as one line of JSON
  }
}

}  // namespace

void Print(std::string_view body, std::string_view mode, IOStreams& io) {
  if (mode == "raw") {
    WriteUnchanged(body, io.out);
  } else if (mode == "json") {
    PrintJson(body, io.out);
  } else {
    PrintTable(body, io);
  }
}

}  // namespace zandrel::output
