// Rewrite: the encoder's text for a checked JSON text, made from the text
// itself. Arrays are written element by element as the cursor reaches them.
// An object's members are gathered first (their values skipped over), sorted
// by name with the later of repeated names kept, and then written in that
// order, each value read where it stands. Nothing recurses: open arrays and
// objects are frames on a stack of our own.
#include <algorithm>
#include <deque>
#include <vector>

#include "json/number_text.h"
#include "json/text_cursor.h"
#include "json/tree.h"

namespace zandrel::json {
namespace {

// Gathering an object's members skips over their values, so text inside n
// objects is read n + 1 times. Objects deeper than this in objects are
// parsed and written as a tree instead, which reads their text once more.
constexpr size_t kMaxGatheredObjectDepth = 16;

bool IsContainer(Value::Kind kind) { return kind == Value::Kind::kArray || kind == Value::Kind::kObject; }

class Rewriter {
 public:
  Rewriter(std::string_view text, size_t begin, size_t end, bool indent, std::string* out, size_t chunk_bytes,
           const FlushFunction* flush)
      : text_(text), begin_(begin), end_(end), indent_(indent), out_(out), chunk_bytes_(chunk_bytes), flush_(flush) {}

  bool Run() {
    TextCursor cursor(text_, begin_);
    const Value::Kind kind = cursor.Peek();
    if (begin_ > 0) {
      frames_.push_back({false, cursor, 1});  // the top-level array, its earlier elements another run's
    } else if (IsContainer(kind)) {
      Open(kind, cursor.position(), nullptr);
    } else {
      WriteScalar(cursor.Take());
    }
    while (!frames_.empty() && !stopped_) {
      Step();
      if (flush_ != nullptr && out_->size() >= chunk_bytes_ && !(*flush_)(out_)) stopped_ = true;
    }
    return !stopped_;
  }

 private:
  struct Member {
    RawValue name;
    RawValue value;
  };

  // How the last object gathered at one depth named its members: the names
  // as they stand in the text in the order they came, the positions (in
  // that order) of the members to write, in name order, and the text that
  // goes before each of their values (comma, line break and indent, name). The next object at that depth whose
  // names come alike reuses all of it.
  struct Shape {
    std::vector<std::string_view> arrival;
    std::vector<uint32_t> order;
    std::string prefixes;
    std::vector<size_t> prefix_ends;
  };

  // An open array or object.
  struct Frame {
    bool is_object;
    TextCursor cursor;     // an array's next element; after an object's closing brace
    size_t written = 0;    // elements or members written so far
    size_t first = 0;      // an object's first gathered member
    const Shape* shape = nullptr;
  };

  // Writes the next element or member of the innermost frame, or closes it.
  void Step() {
    Frame& top = frames_.back();
    if (!top.is_object) {
      if (!top.cursor.NextElement()) return Close(top.cursor.position());
      // Only a top-level element can start at or past the run's end: the
      // next run writes it, and the closing bracket.
      if (top.cursor.position() >= end_) return frames_.pop_back();
      BeginItem(top.written++);
      const Value::Kind kind = top.cursor.Peek();
      if (IsContainer(kind)) return Open(kind, top.cursor.position(), nullptr);
      return WriteScalar(top.cursor.Take());
    }
    if (top.written == top.shape->order.size()) return Close(top.cursor.position());
    const size_t index = top.written++;
    const size_t prefix_start = index == 0 ? 0 : top.shape->prefix_ends[index - 1];
    out_->append(top.shape->prefixes, prefix_start, top.shape->prefix_ends[index] - prefix_start);
    const RawValue value = members_[top.first + top.shape->order[index]].value;
    if (IsContainer(value.kind)) return Open(value.kind, Offset(value.text), &value);
    WriteScalar(value);
  }

  void BeginItem(size_t index) {
    if (index > 0) out_->push_back(',');
    if (indent_) out_->append(LineBreak(frames_.size()));
  }

  // A line feed and the indent of `depth`.
  std::string_view LineBreak(size_t depth) {
    if (line_break_.size() < 1 + 2 * depth) line_break_.resize(1 + 2 * depth, ' ');
    return std::string_view(line_break_).substr(0, 1 + 2 * depth);
  }

  size_t Offset(std::string_view part) const { return static_cast<size_t>(part.data() - text_.data()); }

  // Starts the array or object at `start`. `whole` is its text when known.
  void Open(Value::Kind kind, size_t start, const RawValue* whole) {
    TextCursor cursor(text_, start);
    if (kind == Value::Kind::kArray) {
      cursor.Enter();
      if (!cursor.NextElement()) {
        out_->append("[]");
        return Finished(cursor.position());
      }
      out_->push_back('[');
      frames_.push_back({false, cursor});
      return;
    }
    if (open_objects_ == kMaxGatheredObjectDepth) return WriteAsTree(start, whole);
    cursor.Enter();
    const size_t first = members_.size();
    RawValue name;
    while (cursor.NextMember(&name)) members_.push_back({name, cursor.Take()});
    if (members_.size() == first) {
      out_->append("{}");
      return Finished(cursor.position());
    }
    if (shapes_.size() <= frames_.size()) shapes_.resize(frames_.size() + 1);
    Shape& shape = shapes_[frames_.size()];
    if (!SameArrival(shape, first)) LearnShape(&shape, first, frames_.size() + 1);
    out_->push_back('{');
    frames_.push_back({true, cursor, 0, first, &shape});
    ++open_objects_;
  }

  void Close(size_t end) {
    const bool is_object = frames_.back().is_object;
    if (is_object) {
      members_.resize(frames_.back().first);
      --open_objects_;
    }
    frames_.pop_back();
    if (indent_) out_->append(LineBreak(frames_.size()));
    out_->push_back(is_object ? '}' : ']');
    Finished(end);
  }

  // A value that ends at `end` has been written: an enclosing array goes on
  // from there.
  void Finished(size_t end) {
    if (!frames_.empty() && !frames_.back().is_object) frames_.back().cursor = TextCursor(text_, end);
  }

  void WriteAsTree(size_t start, const RawValue* whole) {
    const std::string_view text = whole != nullptr ? whole->text : TextCursor(text_, start).Take().text;
    Result<Value> tree = Parse(text);  // a part of a checked text parses
    const FlushFunction flush = [this](std::string* out) {
      stopped_ = !(*flush_)(out);
      return !stopped_;
    };
    if (tree.ok()) (void)WriteAtDepth(*tree, indent_, frames_.size(), out_, chunk_bytes_, flush_ ? &flush : nullptr);
    Finished(Offset(text) + text.size());
  }

  void WriteScalar(const RawValue& value) {
    switch (value.kind) {
      case Value::Kind::kString:
        if (value.flags == 0) {  // plain printable ASCII, which the encoder copies
          out_->push_back('"');
          out_->append(value.text);
          out_->push_back('"');
        } else {
          AppendQuoted(DecodeString(value, &scratch_), out_);
        }
        return;
      case Value::Kind::kNumber:
        if (IsPlainInteger(value.text)) {
          out_->append(value.text);
        } else {
          double number = 0;
          ReadJsonNumber(value.text, &number);  // a checked number is in range
          AppendJsonNumber(number, out_);
        }
        return;
      default:  // true, false, null
        out_->append(value.text);
        return;
    }
  }

  bool SameArrival(const Shape& shape, size_t first) const {
    const size_t count = members_.size() - first;
    if (count != shape.arrival.size()) return false;
    for (size_t i = 0; i < count; ++i) {
      if (members_[first + i].name.text != shape.arrival[i]) return false;
    }
    return true;
  }

  // Orders the members by their decoded names and keeps only the last of
  // repeated names.
  void LearnShape(Shape* shape, size_t first, size_t member_depth) {
    const size_t count = members_.size() - first;
    shape->arrival.resize(count);
    std::vector<std::string> decoded;  // the names that differ from their text
    decoded.reserve(count);             // so that views into it stay put
    std::vector<std::string_view> names(count);
    for (size_t i = 0; i < count; ++i) {
      const RawValue& name = members_[first + i].name;
      shape->arrival[i] = name.text;
      names[i] = DecodeString(name, &scratch_);
      if (names[i].data() == scratch_.data()) names[i] = decoded.emplace_back(scratch_);
    }
    OrderKeepingLast(count, [&names](uint32_t a, uint32_t b) { return names[a] < names[b]; }, &shape->order);
    shape->prefixes.clear();
    shape->prefix_ends.clear();
    for (uint32_t position : shape->order) {
      if (!shape->prefix_ends.empty()) shape->prefixes.push_back(',');
      if (indent_) shape->prefixes.append(LineBreak(member_depth));
      AppendQuoted(names[position], &shape->prefixes);
      shape->prefixes.append(indent_ ? ": " : ":");
      shape->prefix_ends.push_back(shape->prefixes.size());
    }
  }

  std::string_view text_;
  size_t begin_;
  size_t end_;
  bool indent_;
  std::string* out_;
  size_t chunk_bytes_;
  const FlushFunction* flush_;
  bool stopped_ = false;
  std::vector<Frame> frames_;
  size_t open_objects_ = 0;
  std::vector<Member> members_;  // of the open objects, outermost first
  std::deque<Shape> shapes_;     // by depth; frames point into it
  std::string line_break_ = "\n";
  std::string scratch_;
};

}  // namespace

bool Rewrite(std::string_view text, bool indent, std::string* out, size_t chunk_bytes, const FlushFunction& flush) {
  return Rewriter(text, 0, text.size(), indent, out, chunk_bytes, &flush).Run();
}

void Rewrite(std::string_view text, bool indent, std::string* out) {
  Rewriter(text, 0, text.size(), indent, out, 0, nullptr).Run();
}

bool RewriteRun(std::string_view text, size_t begin, size_t end, bool indent, std::string* out, size_t chunk_bytes,
                const FlushFunction& flush) {
  return Rewriter(text, begin, end, indent, out, chunk_bytes, &flush).Run();
}

}  // namespace zandrel::json
