// The encoder. Writing is iterative: an explicit stack of open containers
// instead of recursion, so the depth of a value never reaches the call stack.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/json.h"
#include "json/number_text.h"
#include "json/tree.h"
#include "json/utf8.h"

namespace zandrel::json {
namespace {

// ASCII bytes written as they are inside a quoted string.
constexpr auto kPlainAscii = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  // This set has to match the one NeedsCare8 tests: a byte marked here but not flagged there would
  // be copied raw whenever it falls in an eight-byte step. DEL (0x7F) counts as plain in both.
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// True when one of the eight bytes of `word` needs more than copying: a
// control byte, a quote, a backslash, <, >, & or a non-ASCII byte (may also
// flag bytes after the first such byte).
bool NeedsCare8(uint64_t word) {
  // A byte's high bit in `flagged` marks it. XOR turns a sought character into zero, and 0x00 -
  // 0x01 borrows to 0xFF. Subtracting 0x20 does the same for controls: 0x1F gives 0xFF, while 0x20
  // gives 0x00 and 0x7F gives 0x5F. A borrow into the neighbouring byte starts only at a byte that
  // is itself flagged, so the yes-or-no result is exact.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t w) { return (w - kOnes) & ~w; };
  const uint64_t flagged = has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
                           has_zero(word ^ (kOnes * '<')) | has_zero(word ^ (kOnes * '>')) |
                           has_zero(word ^ (kOnes * '&')) | (word - kOnes * 0x20) | word;
  return (flagged & kHighs) != 0;
}

void AppendEscapedAscii(char c, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out->append("\\\""); return;
    case '\\': out->append("\\\\"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    case '\n': out->append("\\n"); return;
    case '\r': out->append("\\r"); return;
    case '\t': out->append("\\t"); return;
    default: {
      const auto byte = static_cast<unsigned char>(c);
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      out->append(escape, sizeof escape);
    }
  }
}

// Borrows from the tree, which must stay unchanged while writing goes on. Only containers with at
// least one entry are pushed, so an empty `members` reliably means an array.
struct OpenContainer {
  const Value* elements;
  MemberRange members;  // non-empty for an object
  size_t count;
  size_t next = 0;
};

Status AppendScalar(const Value& v, std::string* out) {
  switch (v.kind()) {
    case Value::Kind::kNull: out->append("null"); break;
    case Value::Kind::kBool: out->append(v.AsBool() ? "true" : "false"); break;
    case Value::Kind::kString: AppendQuoted(v.AsString(), out); break;
    case Value::Kind::kNumber: {
      if (v.IsInteger()) {
        AppendInteger(v.AsInteger(), out);
        break;
      }
      const double d = v.AsNumber();
      // JSON has no spelling for NaN or infinity. The text appended before the error stays in
      // `out`.
      if (std::isnan(d)) return Status::Error("unsupported value: NaN");
      if (std::isinf(d)) return Status::Error(d < 0 ? "unsupported value: -Inf" : "unsupported value: +Inf");
      AppendJsonNumber(d, out);
      break;
    }
    default: break;
  }
  return Status::OK();
}

void AppendLineBreak(size_t depth, std::string* out) {
  out->push_back('\n');
  out->append(2 * depth, ' ');
}

}  // namespace

// `depth` is added to the indentation of every line break but not to the opening bracket, so a
// value can be written inside text that is already indented. A false from `flush` ends writing
// early with an OK status.
Status WriteAtDepth(const Value& root, bool indent, size_t depth, std::string* out, size_t chunk_bytes,
                    const FlushFunction* flush) {
  std::vector<OpenContainer> open;
  const Value* next_value = &root;
  while (true) {
    if (next_value != nullptr) {
      const Value& v = *next_value;
      next_value = nullptr;
      if (v.is_array() || v.is_object()) {
        if (v.size() == 0) {
          out->append(v.is_array() ? "[]" : "{}");
        } else {
          out->push_back(v.is_array() ? '[' : '{');
          if (v.is_array()) {
            open.push_back({v.elements().data(), MemberRange(), v.size()});
          } else {
            open.push_back({nullptr, v.members(), v.size()});
          }
        }
      } else if (Status s = AppendScalar(v, out); !s.ok()) {
        return s;
      }
      // Tested after a scalar, an empty container or an opening bracket, so one long string can
      // carry `out` well past `chunk_bytes`.
      if (flush != nullptr && out->size() >= chunk_bytes && !(*flush)(out)) return Status::OK();
    }
    if (open.empty()) break;
    OpenContainer& top = open.back();
    if (top.next == top.count) {
      // Chosen before pop_back, which leaves `top` dangling. After the pop, open.size() is the
      // parent's level, so the bracket lines up with the line that opened it: for a root array at
      // depth 0, elements get two spaces and the bracket none.
      const char close = top.members.empty() ? ']' : '}';
      open.pop_back();
      if (indent) AppendLineBreak(depth + open.size(), out);
      out->push_back(close);
      continue;
    }
    if (top.next > 0) out->push_back(',');
    if (indent) AppendLineBreak(depth + open.size(), out);
    if (!top.members.empty()) {
      const Member member = top.members[top.next];
      AppendQuoted(member.name(), out);
      out->append(indent ? ": " : ":");
      // The address outlives the local `member`, so value() must refer to the Value in the tree.
      next_value = &member.value();
    } else {
      next_value = &top.elements[top.next];
    }
    // Advanced before the next pass, whose push_back may move the stack and invalidate `top`.
    ++top.next;
  }
  return Status::OK();
}

// Bytes from `plain_start` up to `i` are pending and go out unchanged in one append. Every escape
// first flushes that run, while `i` still points at the offending character, then restarts it just
// past that character.
void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  size_t plain_start = 0;
  size_t i = 0;
  auto flush_plain = [&] { out->append(text.data() + plain_start, i - plain_start); };
  while (i < text.size()) {
    // The load needs eight readable bytes; a shorter tail goes byte by byte. A flagged word
    // advances by one character, then the word test is tried again.
    if (text.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!NeedsCare8(word)) {
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (kPlainAscii[byte]) {
        ++i;
        continue;
      }
      flush_plain();
      AppendEscapedAscii(text[i], out);
      plain_start = ++i;
      continue;
    }
    const utf8::Rune rune = utf8::Decode(text.substr(i));
    if (!rune.valid) {
      flush_plain();
      out->append("\\ufffd");
      plain_start = ++i;
    } else if (rune.code_point == 0x2028 || rune.code_point == 0x2029) {
      // Both separators are legal in JSON strings, but older JavaScript treats them as line ends
      // inside a literal.
      flush_plain();
      out->append(rune.code_point == 0x2028 ? "\\u2028" : "\\u2029");
      i += rune.length;
      plain_start = i;
    } else {
      i += rune.length;
    }
  }
  flush_plain();
  out->push_back('"');
}

void AppendNumber(double number, std::string* out) { AppendJsonNumber(number, out); }

Status Write(const Value& value, bool indent, std::string* out) {
  return WriteAtDepth(value, indent, 0, out, 0, nullptr);
}

Status Write(const Value& value, bool indent, std::string* out, size_t chunk_bytes,
             const FlushFunction& flush) {
  // Text gathered since the last flush is left in `out` for the caller to send.
  return WriteAtDepth(value, indent, 0, out, chunk_bytes, &flush);
}

}  // namespace zandrel::json
