#include "output/printer.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/cuts.h"
#include "json/json.h"
#include "json/text_cursor.h"
#include "output/buffered_output.h"
#include "output/run_in_order.h"
#include "output/table_text.h"
#include "output/terminal_escape.h"

namespace zandrel::output {
namespace {

// Cell and key text goes out escaped when the output is a terminal.
class CellWriter {
 public:
  CellWriter(std::string* text, bool terminal) : text_(text), terminal_(terminal) {}

  void Text(std::string_view text) {
    if (terminal_) {
      AppendEscapedForTerminal(text, text_);
    } else {
      text_->append(text);
    }
  }
  void Spaces(size_t count) { text_->append(count, ' '); }
  void Raw(std::string_view text) { text_->append(text); }
  void EndLine() { text_->push_back('\n'); }

 private:
  std::string* text_;
  bool terminal_;
};

// Twice what a run makes at most on the benchmarks' bodies (indented short
// objects), so that a run among others hands its text over in parts only
// when it holds something out of the ordinary.
constexpr size_t kRunPartBytes = 4 * BufferedOutput::kChunkBytes;

// The runs of elements between the cuts of a checked top-level array
// (json/cuts.h); without cuts, one run of the whole text.
class Runs {
 public:
  Runs(std::span<const size_t> cuts, size_t text_size) : cuts_(cuts), text_size_(text_size) {}

  size_t count() const { return cuts_.size() + 1; }
  // What a run makes before it hands a part of its text over, which waits
  // for the run's turn: a lone run goes out in chunks as ever, one of many
  // makes its whole text ahead unless that grows far past a run's usual.
  size_t part_bytes() const { return cuts_.empty() ? BufferedOutput::kChunkBytes : kRunPartBytes; }
  size_t begin(size_t run) const { return run == 0 ? 0 : cuts_[run - 1]; }
  size_t end(size_t run) const { return run == cuts_.size() ? text_size_ : cuts_[run]; }

 private:
  std::span<const size_t> cuts_;
  size_t text_size_;
};

// Makes the texts of the runs on `workers` threads and writes them in order
// after what `output` holds, until the stream fails.
void WriteRuns(const Runs& runs, size_t workers, const MakeFunction& make, BufferedOutput* output) {
  MakeInOrder(runs.count(), workers, make, [output](std::string_view text) {
    output->Append(text);
    return !output->Stopped();
  });
}

// The value of a checked text as indented JSON and a line feed, each run
// rewritten on its own. On a terminal, characters that could drive it or
// reorder the text go out as \u escapes, which read back as the same value;
// the rewriter hands over whole values, so no part ends inside a character.
void WriteIndented(std::string_view text, const Runs& runs, size_t workers, OutputStream& out) {
  BufferedOutput output(out);
  const bool terminal = out.IsTerminal();
  WriteRuns(runs, workers, [&](size_t run, std::string* made, const json::FlushFunction& flush) {
    const bool wanted = json::RewriteRun(text, runs.begin(run), runs.end(run), true, made, runs.part_bytes(),
                                         [&flush, terminal](std::string* part) {
                                           if (terminal) EscapeJsonForTerminal(part);
                                           return flush(part);
                                         });
    if (wanted && run + 1 == runs.count()) made->push_back('\n');
    if (terminal) EscapeJsonForTerminal(made);
  }, &output);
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

// Calls row(cells) for each element of run `run` of the checked array `body`
// that is an object, in order, until it returns false.
template <typename RowFunction>
void ForEachRow(std::string_view body, const Runs& runs, size_t run, RowReader* reader, RowFunction row) {
  json::TextCursor cursor(body, runs.begin(run));
  if (run == 0) cursor.Enter();
  const size_t end = runs.end(run);
  while (cursor.NextElement() && cursor.position() < end) {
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

// The layout of the table for the checked `body` when it is an array whose
// first element is an object: the columns from the first element's names,
// the widths from every row (the first pass over the rows, each run's on
// its own, the widest of them counting); nothing for any other body.
std::optional<TableLayout> MeasureArrayTable(std::string_view body, const Runs& runs, size_t workers) {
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

  std::mutex widest;
  MakeInOrder(runs.count(), workers, [&](size_t run, std::string*, const json::FlushFunction&) {
    // A column already at the cap needs no more measuring.
    std::vector<size_t> widths(columns.size());
    RowReader reader(columns);
    std::string scratch;
    ForEachRow(body, runs, run, &reader, [&](const std::vector<json::RawValue>& cells) {
      for (size_t c = 0; c < columns.size(); ++c) {
        if (widths[c] < kMaxColumnWidth) widths[c] = std::max(widths[c], FormatCell(cells[c], &scratch).size());
      }
      return true;
    });
    std::lock_guard lock(widest);
    for (size_t c = 0; c < columns.size(); ++c) layout.widths[c] = std::max(layout.widths[c], widths[c]);
  }, [](std::string_view) { return true; });
  for (size_t& width : layout.widths) width = std::min(width, kMaxColumnWidth);
  return layout;
}

void PrintArrayTable(std::string_view body, const TableLayout& layout, const Runs& runs, size_t workers,
                     OutputStream& out) {
  const bool terminal = out.IsTerminal();
  const std::vector<std::string_view> columns(layout.columns.begin(), layout.columns.end());
  const std::vector<size_t>& widths = layout.widths;
  BufferedOutput output(out);
  CellWriter header(output.text(), terminal);
  std::string cut_scratch;
  PrintRow(columns, widths, &header, &cut_scratch);
  std::vector<std::string> dashes;
  for (size_t width : widths) dashes.emplace_back(width, '-');
  PrintRow(std::vector<std::string_view>(dashes.begin(), dashes.end()), widths, &header, &cut_scratch);

  // Second pass: rows. Each cell's text is made again rather than kept, so
  // memory does not grow with the number of rows.
  WriteRuns(runs, workers, [&](size_t run, std::string* made, const json::FlushFunction& flush) {
    RowReader reader(columns);
    CellWriter writer(made, terminal);
    std::vector<std::string> cell_scratch(columns.size());
    std::vector<std::string_view> texts(columns.size());
    std::string scratch;
    ForEachRow(body, runs, run, &reader, [&](const std::vector<json::RawValue>& cells) {
      for (size_t c = 0; c < columns.size(); ++c) texts[c] = FormatCell(cells[c], &cell_scratch[c]);
      PrintRow(texts, widths, &writer, &scratch);
      return made->size() < runs.part_bytes() || flush(made);
    });
  }, &output);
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
  CellWriter writer(output.text(), terminal);
  for (std::string_view n : names) {
    const auto member = std::lower_bound(members.begin(), members.end(), n,
                                         [](const auto& m, std::string_view key) { return m.first < key; });
    writer.Text(n);
    writer.Spaces(FillFor(n, key_width));
    writer.Raw("  ");
    writer.Text(FormatCell(member->second, &scratch));
    writer.EndLine();
    output.Done();
    if (output.Stopped()) return;
  }
}

// Below this a second thread costs more than it saves.
constexpr size_t kParallelBytes = size_t{1} << 20;

// More workers than this gained little on the benchmarks' bodies, while
// each holds a slot of text made ahead.
constexpr size_t kMaxWorkers = 4;

// The least input of a run in Print, by mode: enough that a run's text is
// about a chunk, which goes to the stream as it stands. Texts of less are
// copied on the printing thread, and a worker that writes its next text
// where that thread has read pays for each line of it as much as for making
// it: on two cores the threads then gain nothing.
size_t RunBytes(Mode mode) { return mode == Mode::kJson ? 64 * 1024 : 128 * 1024; }

// The cuts at least `spacing` bytes past the previous one kept.
std::vector<size_t> Thinned(const std::vector<size_t>& cuts, size_t spacing) {
  std::vector<size_t> kept;
  for (const size_t cut : cuts) {
    if (cut - (kept.empty() ? 0 : kept.back()) >= spacing) kept.push_back(cut);
  }
  return kept;
}

size_t Workers() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, kMaxWorkers); }

// For a body that the first look left to the reader: whether it passes
// json::Check, and its cuts for printing on several threads when it does:
// found for a body of kParallelBytes or more on this thread while a second
// one checks, since both only read the text (the cuts count only when the
// check passes); none for a smaller body.
bool CheckClosely(std::string_view body, std::vector<size_t>* cuts) {
  if (body.size() < kParallelBytes) return json::CheckClosely(body).ok();
  bool ok = false;
  std::thread checker([body, &ok] { ok = json::CheckClosely(body).ok(); });
  try {
    *cuts = json::FindCuts(body);
  } catch (...) {
    checker.join();
    throw;
  }
  checker.join();
  return ok;
}

void PrintTable(std::string_view body, const Runs& runs, size_t workers, IOStreams& io) {
  json::TextCursor cursor(body, 0);
  const bool terminal = io.out.IsTerminal();
  switch (cursor.Peek()) {
    case json::Value::Kind::kArray:
      cursor.Enter();
      if (!cursor.NextElement()) {
        io.err.Write("No results.\n");
      } else if (const std::optional<TableLayout> layout = MeasureArrayTable(body, runs, workers)) {
        PrintArrayTable(body, *layout, runs, workers, io.out);
      } else {
        WriteIndented(body, runs, workers, io.out);  // elements that are not rows
      }
      return;
    case json::Value::Kind::kObject:
      PrintObjectTable(body, io.out, terminal);
      return;
    default:
      WriteIndented(body, runs, workers, io.out);  // a lone scalar, as one line of JSON
      return;
  }
}

// Json or table mode for a checked body.
void PrintChecked(std::string_view body, Mode mode, std::span<const size_t> cuts, size_t workers, IOStreams& io) {
  const Runs runs(cuts, body.size());
  if (mode == Mode::kJson) {
    WriteIndented(body, runs, workers, io.out);
  } else {
    PrintTable(body, runs, workers, io);
  }
}

}  // namespace

void Print(std::string_view body, Mode mode, IOStreams& io, json::QuickCheck* look) {
  if (mode == Mode::kRaw) return WriteUnchanged(body, io.out);
  json::QuickCheck own_look = NewLook();
  if (look == nullptr) look = &own_look;
  std::vector<size_t> cuts;
  if (look->Finish(body)) {
    if (body.size() >= kParallelBytes) cuts = look->cuts();
  } else if (!CheckClosely(body, &cuts)) {
    return WriteUndecodable(body, io.out);
  }
  PrintChecked(body, mode, Thinned(cuts, RunBytes(mode)), Workers(), io);
}

void PrintWithCuts(std::string_view body, Mode mode, std::span<const size_t> cuts, size_t workers, IOStreams& io) {
  if (mode == Mode::kRaw) return WriteUnchanged(body, io.out);
  if (!json::Check(body).ok()) return WriteUndecodable(body, io.out);
  PrintChecked(body, mode, cuts, workers, io);
}

}  // namespace zandrel::output
