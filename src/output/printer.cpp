#include "output/printer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "json/text_cursor.h"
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

// The value of a checked text as indented JSON and a line feed. On a
// terminal, characters that could drive it or reorder the text go out as \u
// escapes, which read back as the same value; the rewriter hands over whole
// values, so no chunk ends inside a character.
void WriteIndented(std::string_view text, OutputStream& out) {
  BufferedOutput output(out);
  const bool terminal = out.IsTerminal();
  json::Rewrite(text, true, output.text(), BufferedOutput::kChunkBytes,
                [&output, terminal](std::string* chunk) {
                  if (terminal) EscapeJsonForTerminal(chunk);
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

// Whether `body` passes json::Check: the finished look accepts the plain
// texts, the reader decides on the rest.
bool Checked(std::string_view body, json::QuickCheck* look) {
  return look->Finish(body) || json::CheckClosely(body).ok();
}

void PrintJson(std::string_view body, json::QuickCheck* look, OutputStream& out) {
  if (!Checked(body, look)) {
    WriteUndecodable(body, out);
    return;
  }
  WriteIndented(body, out);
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

// Reads the cells of rows: for each column the value of the row's member
// of that name, the last one when a name repeats. Rows of a listing name
// their members alike, so a name that stands in the text as it stood at the
// same position in the row before is that row's column again.
class RowReader {
 public:
  explicit RowReader(const std::vector<std::string_view>& columns) : cells_(columns.size()) {
    for (size_t c = 0; c < columns.size(); ++c) by_name_.emplace_back(columns[c], c);
    std::sort(by_name_.begin(), by_name_.end());
  }

  // Reads the object at the cursor and moves past it.
  const std::vector<json::RawValue>& Read(json::TextCursor* cursor) {
    std::fill(cells_.begin(), cells_.end(), json::RawValue{});
    cursor->Enter();
    json::RawValue name;
    for (size_t position = 0; cursor->NextMember(&name); ++position) {
      const size_t column = ColumnOf(name, position);
      if (column != kNoColumn) {
        cells_[column] = cursor->Take();
      } else {
        cursor->Take();
      }
    }
    return cells_;
  }

 private:
  static constexpr size_t kNoColumn = ~size_t{0};

  size_t ColumnOf(const json::RawValue& name, size_t position) {
    if (position < last_.size() && last_[position].text == name.text) return last_[position].column;
    const std::string_view decoded = json::DecodeString(name, &scratch_);
    const auto found = std::lower_bound(by_name_.begin(), by_name_.end(), std::make_pair(decoded, size_t{0}));
    const size_t column = found != by_name_.end() && found->first == decoded ? found->second : kNoColumn;
    if (position >= last_.size()) last_.resize(position + 1);
    last_[position] = {name.text, column};
    return column;
  }

  struct Seen {
    std::string_view text;
    size_t column = kNoColumn;
  };
  std::vector<std::pair<std::string_view, size_t>> by_name_;  // column names in byte order
  std::vector<Seen> last_;  // by position in the previous row
  std::vector<json::RawValue> cells_;
  std::string scratch_;
};

// The decoded names of the object at the cursor, each once, in byte order;
// moves past the object.
std::vector<std::string> MemberNames(json::TextCursor* cursor) {
  std::vector<std::string> names;
  std::string scratch;
  cursor->Enter();
  json::RawValue name;
  while (cursor->NextMember(&name)) {
    names.emplace_back(json::DecodeString(name, &scratch));
    cursor->Take();
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Calls row(cells) for each element of the checked array `body` that is an
// object, in order, until it returns false.
template <typename RowFunction>
void ForEachRow(std::string_view body, RowReader* reader, RowFunction row) {
  json::TextCursor cursor(body, 0);
  cursor.Enter();
  while (cursor.NextElement()) {
    if (cursor.Peek() != json::Value::Kind::kObject) {
      cursor.Take();
    } else if (!row(reader->Read(&cursor))) {
      return;
    }
  }
}

// The columns of an array table, in order, and their widths.
struct TableLayout {
  std::vector<std::string> columns;
  std::vector<size_t> widths;
};

// The layout of the table for `body` when it is an array whose first
// element is an object, read from the first element's names and then every
// row (the first pass over the rows); nothing for any other body. Reads
// only within the text, even one that Check refuses.
std::optional<TableLayout> MeasureArrayTable(std::string_view body) {
  json::TextCursor first(body, 0);
  if (first.Peek() != json::Value::Kind::kArray) return std::nullopt;
  first.Enter();
  if (!first.NextElement() || first.Peek() != json::Value::Kind::kObject) return std::nullopt;
  const std::vector<std::string> names = MemberNames(&first);
  std::vector<std::string_view> columns(names.begin(), names.end());
  SortKeys(&columns);
  TableLayout layout;
  layout.columns.assign(columns.begin(), columns.end());
  for (std::string_view name : columns) layout.widths.push_back(name.size());

  // A column already at the cap needs no more measuring.
  RowReader reader(columns);
  std::string scratch;
  ForEachRow(body, &reader, [&](const std::vector<json::RawValue>& cells) {
    for (size_t c = 0; c < columns.size(); ++c) {
      size_t& width = layout.widths[c];
      if (width < kMaxColumnWidth) width = std::max(width, FormatCell(cells[c], &scratch).size());
    }
    return true;
  });
  for (size_t& width : layout.widths) width = std::min(width, kMaxColumnWidth);
  return layout;
}

void PrintArrayTable(std::string_view body, const TableLayout& layout, OutputStream& out, bool terminal) {
  const std::vector<std::string_view> columns(layout.columns.begin(), layout.columns.end());
  const std::vector<size_t>& widths = layout.widths;
  BufferedOutput output(out);
  CellWriter writer(&output, terminal);
  std::string cut_scratch;
  PrintRow(columns, widths, &writer, &cut_scratch);
  std::vector<std::string> dashes;
  std::vector<std::string_view> texts;
  for (size_t width : widths) dashes.emplace_back(width, '-');
  texts.assign(dashes.begin(), dashes.end());
  PrintRow(texts, widths, &writer, &cut_scratch);

  // Second pass: rows. Each cell's text is made again rather than kept, so
  // memory does not grow with the number of rows.
  RowReader reader(columns);
  std::vector<std::string> cell_scratch(columns.size());
  ForEachRow(body, &reader, [&](const std::vector<json::RawValue>& cells) {
    for (size_t c = 0; c < columns.size(); ++c) texts[c] = FormatCell(cells[c], &cell_scratch[c]);
    PrintRow(texts, widths, &writer, &cut_scratch);
    return !output.Stopped();
  });
}

void PrintObjectTable(std::string_view body, OutputStream& out, bool terminal) {
  // Members by name, the last of repeated names kept.
  std::vector<std::pair<std::string, json::RawValue>> members;
  json::TextCursor cursor(body, 0);
  cursor.Enter();
  json::RawValue name;
  std::string scratch;
  while (cursor.NextMember(&name)) members.emplace_back(json::DecodeString(name, &scratch), cursor.Take());
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto repeated = [](const auto& a, const auto& b) { return a.first == b.first; };
  members.erase(members.begin(), std::unique(members.rbegin(), members.rend(), repeated).base());

  std::vector<std::string_view> names;
  for (const auto& member : members) names.push_back(member.first);
  SortKeys(&names);
  size_t key_width = 0;
  for (std::string_view n : names) key_width = std::max(key_width, n.size());

  BufferedOutput output(out);
  CellWriter writer(&output, terminal);
  for (std::string_view n : names) {
    const auto member = std::lower_bound(members.begin(), members.end(), n,
                                         [](const auto& m, std::string_view key) { return m.first < key; });
    writer.Text(n);
    writer.Spaces(FillFor(n, key_width));
    writer.Raw("  ");
    writer.Text(FormatCell(member->second, &scratch));
    writer.EndLine();
    if (output.Stopped()) return;
  }
}

// Below this a second thread costs more than it saves.
constexpr size_t kConcurrentCheckBytes = size_t{1} << 20;

// Whether `body` passes json::Check, with `work` run as well: after a look
// that accepts it; for a large
// body on this thread while a second one checks, since both only read the
// text (so `work` must read only within a text that Check refuses, and its
// result counts only when the check passes); for a small body after a
// check that passes.
template <typename Work>
bool CheckAlongside(std::string_view body, json::QuickCheck* look, Work work) {
  if (look->Finish(body)) {
    work();
    return true;
  }
  if (body.size() < kConcurrentCheckBytes) {
    if (!json::CheckClosely(body).ok()) return false;
    work();
    return true;
  }
  bool ok = false;
  std::thread checker([body, &ok] { ok = json::CheckClosely(body).ok(); });
  try {
    work();
  } catch (...) {
    checker.join();
    throw;
  }
  checker.join();
  return ok;
}

void PrintTable(std::string_view body, json::QuickCheck* look, IOStreams& io) {
  std::optional<TableLayout> layout;
  if (!CheckAlongside(body, look, [body, &layout] { layout = MeasureArrayTable(body); })) {
    WriteUndecodable(body, io.out);
    return;
  }
  json::TextCursor cursor(body, 0);
  const bool terminal = io.out.IsTerminal();
  switch (cursor.Peek()) {
    case json::Value::Kind::kArray:
      cursor.Enter();
      if (!cursor.NextElement()) {
        io.err.Write("No results.\n");
      } else if (layout) {
        PrintArrayTable(body, *layout, io.out, terminal);
      } else {
        WriteIndented(body, io.out);  // elements that are not rows
      }
      return;
    case json::Value::Kind::kObject:
      PrintObjectTable(body, io.out, terminal);
      return;
    default:
      WriteIndented(body, io.out);  // a lone scalar, as one line of JSON
      return;
  }
}

}  // namespace

void Print(std::string_view body, Mode mode, IOStreams& io, json::QuickCheck* look) {
  json::QuickCheck own_look = NewLook();
  if (look == nullptr) look = &own_look;
  switch (mode) {
    case Mode::kRaw:
      WriteUnchanged(body, io.out);
      return;
    case Mode::kJson:
      PrintJson(body, look, io.out);
      return;
    case Mode::kTable:
      PrintTable(body, look, io);
      return;
  }
}

}  // namespace zandrel::output
