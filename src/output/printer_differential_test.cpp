// The printer against the printer it replaced (testing/tree_printer.h, which
// decodes the whole body into a tree first): random documents, in every mode,
// on a terminal and redirected, must print the same bytes on both streams,
// also when small bodies are cut into runs printed on several threads.
// The documents lean on what is easy to get wrong without a tree: repeated
// names, names that differ in the text but not once decoded, objects whose
// names come in other orders, escapes, invalid UTF-8, numbers of every form,
// empty containers, deep nesting, and texts that are almost JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "json/cuts.h"
#include "output/printer.h"
#include "platform/streams.h"
#include "testing/tree_printer.h"

namespace zandrel::output {
namespace {

// Member names: alike after decoding ("id", "\u0069d"), weighted ones in
// several cases, names that sort around each other, and odd bytes.
const std::vector<std::string> kNames = {
    "id", "ID", "Id", "\\u0069d", "name", "Name", "title", "TITLE", "description", "body", "content",
    "a", "b", "B", "z", "\xC3\xA9", "\\u00e9", "\\u0130d", "\\u212aey", "k\\u0000", "<x>", "a&b", "",
    "\\ud800", "k\xFF", "\xC3", "a name that is longer than forty bytes in all", "\\n", "x\\u2028", "a\\/b"};

// Pieces of string text: plain, to escape, escaped, non-ASCII, invalid
// UTF-8; the last few make the document invalid. Pieces of 15, 16 and 17
// bytes move what follows across the sixteen-byte blocks of the scans.
const std::vector<std::string> kStringPieces = {
    "plain", "Task 12: tidy", "0123456789abcde", "0123456789abcdef", "0123456789abcdefg", "<b>&amp;</b>", "\\\"", "\\\\", "\\/", "\\b\\f\\n\\r\\t", "\\u0001", "\\u001f",
    "\\u007f", "\\u0085", "\\u009b", "\\u00e9", "\\u2028", "\\u2029", "\\u2192", "\\ud83d\\ude00",
    "\\uD83D\\uDE00", "\\ud800", "\\udc00x", "\\ud800\\ud800\\udc00", "\\u0000", "\\uFFFF", "\xC3\xA9",
    "\xE2\x86\x92", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xC2\x85", "\xC2\x9B", "\x7F", "\xFF", "\xC3",
    "\xE2\x82", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", " ",
    "\x1b", "\t", "\\x"};
constexpr size_t kInvalidStringPieces = 3;

const std::vector<std::string> kNumbers = {
    "0", "-0", "1", "-1", "42", "3", "3.0", "3.5", "1.0", "1.50", "-2.5", "1e2", "1E2", "1e+2", "1e-2",
    "2.5E-3", "0.1", "123456789012345", "-999999999999999", "1234567890123456", "9007199254740993",
    "12345678901234567890", "123456789012345678901234", "1e21", "1e20", "1e-7", "1e-6", "0.000001",
    "1234567.5", "123456.5", "0.00001", "0.0001", "5e-324", "1e-400", "-1e-400", "0e400", "-0.0e999",
    "1.7976931348623157e308", "1e308", "0.1e309", "9223372036854775807", "-9223372036854775808",
    "9223372036854775808", "1" + std::string(300, '0'), "0." + std::string(330, '0') + "1",
    "9" + std::string(299, '9'), "-9" + std::string(296, '9') + ".5", "1e400", "100e307", "-1e999",
    "9" + std::string(400, '9'), "01", "1.", "-", "1e"};
constexpr size_t kInvalidNumbers = 8;

class DocumentMaker {
 public:
  explicit DocumentMaker(uint32_t seed) : random_(seed) {}

  std::string Document() {
    std::string text;
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: Value(&text, 0); break;
      case 3: Nested(&text); break;
      default: Listing(&text); break;
    }
    if (Chance(6)) Damage(&text);
    return text;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool Chance(size_t percent) { return Pick(100) < percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& items, size_t invalid_at_end = 0) {
    // Invalid items are rare, so that most documents decode.
    const size_t count = Chance(3) ? items.size() : items.size() - invalid_at_end;
    return items[Pick(count)];
  }

  void Space(std::string* out) {
    if (Chance(15)) out->append(std::string(" \n\r\t").substr(Pick(4), 1 + Pick(2)));
  }

  void String(std::string* out) {
    out->push_back('"');
    for (size_t i = Pick(4); i > 0; --i) {
      if (Chance(10)) {
        out->append(36 + Pick(10), 'x');  // around the 40-byte cut
      } else {
        out->append(OneOf(kStringPieces, kInvalidStringPieces));
      }
    }
    out->push_back('"');
  }

  void Number(std::string* out) {
    if (Chance(30)) {
      std::uniform_real_distribution<double> any(-1e6, 1e6);
      out->append(std::to_string(Chance(50) ? std::trunc(any(random_)) : any(random_)));
      if (out->back() == '0' && out->find('.') != std::string::npos && Chance(50)) out->append("1e-3");
      return;
    }
    out->append(OneOf(kNumbers, kInvalidNumbers));
  }

  void Name(std::string* out) {
    if (Chance(10)) return String(out);
    out->append("\"" + OneOf(kNames) + "\"");
  }

  void Value(std::string* out, size_t depth) {
    Space(out);
    const size_t kind = Pick(depth < 5 ? 9 : 6);
    switch (kind) {
      case 0: out->append(std::vector<std::string>{"null", "true", "false"}[Pick(3)]); break;
      case 1:
      case 2: Number(out); break;
      case 3:
      case 4:
      case 5: String(out); break;
      case 6: Array(out, depth); break;
      default: Object(out, depth); break;
    }
    Space(out);
  }

  void Array(std::string* out, size_t depth) {
    out->push_back('[');
    Space(out);
    for (size_t i = 0, n = Pick(5); i < n; ++i) {
      if (i > 0) out->push_back(',');
      Value(out, depth + 1);
    }
    out->push_back(']');
  }

  void Object(std::string* out, size_t depth) {
    out->push_back('{');
    Space(out);
    for (size_t i = 0, n = Pick(6); i < n; ++i) {
      if (i > 0) out->push_back(',');
      Space(out);
      Name(out);
      Space(out);
      out->push_back(':');
      Value(out, depth + 1);
    }
    out->push_back('}');
  }

  // An array of objects named alike, as a listing is: the same names in the
  // same order mostly, sometimes reordered, repeated, missing or added, and
  // now and then an element that is no object.
  void Listing(std::string* out) {
    std::vector<std::string> names;
    for (size_t i = 1 + Pick(6); i > 0; --i) names.push_back(OneOf(kNames));
    out->push_back('[');
    for (size_t row = 0, rows = Pick(8); row < rows; ++row) {
      if (row > 0) out->push_back(',');
      if (Chance(10)) {
        Value(out, 1);
        continue;
      }
      std::vector<std::string> these = names;
      if (Chance(15)) std::shuffle(these.begin(), these.end(), random_);
      if (Chance(15)) these.erase(these.begin() + static_cast<long>(Pick(these.size())));
      if (Chance(15)) these.push_back(Chance(50) ? OneOf(kNames) : names[Pick(names.size())]);
      out->push_back('{');
      for (size_t i = 0; i < these.size(); ++i) {
        if (i > 0) out->push_back(',');
        out->append("\"" + these[i] + "\":");
        Value(out, 3);
      }
      out->push_back('}');
    }
    out->push_back(']');
  }

  // Objects and arrays nested far deeper than other documents, with members
  // beside them at each level.
  void Nested(std::string* out) {
    const size_t depth = 10 + Pick(40);
    std::vector<char> closers;
    for (size_t i = 0; i < depth; ++i) {
      if (Chance(60)) {
        out->append("{\"b\":");
        Value(out, 5);
        out->append(",\"" + OneOf(kNames) + "\":");
        closers.push_back('}');
      } else {
        out->append("[0,");
        closers.push_back(']');
      }
    }
    Value(out, 3);
    for (auto c = closers.rbegin(); c != closers.rend(); ++c) {
      if (*c == '}') out->append(",\"a\":[]");
      out->push_back(*c);
    }
  }

  // Cuts the text short, adds to it or changes a byte.
  void Damage(std::string* text) {
    if (text->empty()) return;
    const size_t at = Pick(text->size());
    switch (Pick(3)) {
      case 0: text->resize(at); break;
      case 1: text->append(std::vector<std::string>{" x", "]", "}", std::string(1, '\0'), ",1", " 1"}[Pick(6)]); break;
      default: (*text)[at] = "{}[]\",:0\\\x01 "[Pick(11)]; break;
    }
  }

  std::mt19937 random_;
};

struct Printed {
  std::string out;
  std::string err;
};

template <typename PrintFunction>
Printed PrintWith(PrintFunction print, std::string_view body, Mode mode, bool terminal) {
  StringOutputStream out(terminal);
  StringOutputStream err(terminal);
  IOStreams io{out, err};
  print(body, mode, io);
  return {out.str(), err.str()};
}

// The body for a failure message, control bytes and invalid UTF-8 shown.
std::string Shown(std::string_view body) {
  std::string shown;
  for (unsigned char c : body.substr(0, 2000)) {
    if (c < 0x20 || c >= 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

const std::vector<Mode> kModes = {Mode::kJson, Mode::kTable, Mode::kRaw};

// Prints with the first look taken as the body arrives, in five pieces; the
// look notes the cuts that the walk over the text finds.
void PrintAsItArrives(std::string_view body, Mode mode, IOStreams& io) {
  json::QuickCheck look(40);
  for (size_t size = 0; size < body.size(); size += 1 + body.size() / 5) look.Continue(body.substr(0, size));
  Print(body, mode, io, &look);
  if (look.Finish(body)) EXPECT_EQ(look.cuts(), json::FindCuts(body, 40)) << Shown(body);
}

// Print, Print with the first look taken as the body arrived, and the same
// body cut for several threads at the closest spacing and at one that
// gathers a few elements per run.
struct Printer {
  const char* name;
  std::function<void(std::string_view body, Mode mode, IOStreams& io)> print;
};
const std::vector<Printer> kPrinters = {
    {"Print", [](std::string_view body, Mode mode, IOStreams& io) { Print(body, mode, io); }},
    {"Print after a look in pieces", PrintAsItArrives},
    {"every element a run, 3 workers",
     [](std::string_view body, Mode mode, IOStreams& io) { PrintWithCuts(body, mode, json::FindCuts(body, 1), 3, io); }},
    {"runs of 40 bytes, 2 workers",
     [](std::string_view body, Mode mode, IOStreams& io) { PrintWithCuts(body, mode, json::FindCuts(body, 40), 2, io); }},
};

// Prints `body` with each printer and from the tree in each mode, on a
// terminal and not; returns whether all agreed.
bool SamePrinted(std::string_view body, const std::vector<Mode>& modes = kModes) {
  for (const Mode mode : modes) {
    for (bool terminal : {false, true}) {
      const Printed tree = PrintWith(testing::PrintFromTree, body, mode, terminal);
      for (const Printer& printer : kPrinters) {
        const Printed streamed = PrintWith(printer.print, body, mode, terminal);
        if (streamed.out != tree.out || streamed.err != tree.err) {
          ADD_FAILURE() << printer.name << ", mode " << static_cast<int>(mode) << (terminal ? " on a terminal" : "")
                        << ", body " << Shown(body) << "\nprinted:  " << Shown(streamed.out) << Shown(streamed.err)
                        << "\nexpected: " << Shown(tree.out) << Shown(tree.err);
          return false;
        }
      }
    }
  }
  return true;
}

TEST(PrinterDifferential, RandomDocumentsPrintAsBefore) {
  int failures = 0;
  for (uint32_t seed = 0; seed < 4000 && failures < 5; ++seed) {
    const std::string body = DocumentMaker(seed).Document();
    if (!SamePrinted(body)) {
      ++failures;
      ADD_FAILURE() << "seed " << seed;
    }
  }
}

std::string Repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(PrinterDifferential, PathologicalDocumentsPrintAsBefore) {
  // Indented, a document nested n deep is some n * n bytes of spaces, so the
  // deepest documents are printed as tables (whose cells are compact).
  const std::string deepest = "{\"k\":" + std::string(9999, '[') + std::string(9999, ']') + "}";
  const std::string deepest_objects = "[" + Repeated("{\"a\":", 9999) + "1" + std::string(9999, '}') + "]";
  EXPECT_TRUE(SamePrinted(deepest, {Mode::kTable}));
  EXPECT_TRUE(SamePrinted(deepest_objects, {Mode::kTable}));
  EXPECT_TRUE(SamePrinted(deepest_objects.substr(1, deepest_objects.size() - 2), {Mode::kTable}));

  const std::string deep_objects = Repeated("{\"a\":", 1000) + "1" + std::string(1000, '}');
  const std::string deep_listing = "[" + Repeated("{\"k\":", 40) + "[]" + std::string(40, '}') + "," +
                                   Repeated("{\"k\":{\"z\":0,", 30) + "\"a\":\"<>\"" + std::string(60, '}') + "]";
  const std::string bodies[] = {
      std::string(1000, '[') + std::string(1000, ']'),
      std::string(10001, '[') + std::string(10001, ']'),
      deep_objects,
      "[" + deep_objects + "," + deep_objects + "]",
      Repeated("{\"a\":", 10001) + "1" + std::string(10001, '}'),
      "{\"b\":" + Repeated("[{\"y\":1,\"x\":", 500) + "null" + Repeated("}]", 500) + ",\"a\":0}",
      deep_listing,
      "{\"k\":" + deep_listing + ",\"j\":" + deep_listing + "}",
      // Many members and many repeats of one name.
      "{" + Repeated("\"n\":1,", 5000) + "\"n\":2}",
      "[" + Repeated("{\"id\":1,\"id\":2},", 2000) + "{}]",
      "[{}, {}]", "[[], {}]", "{\"\":{},\"a\":[]}", "[{\"\":1,\"\\u0000\":2}]",
  };
  for (const std::string& body : bodies) EXPECT_TRUE(SamePrinted(body)) << body.size() << " bytes";
}

// Bodies of a megabyte or more, which table mode checks on a second thread
// while it measures the columns: whole, broken only at the end (after every
// row has been measured), and listings whose first element is no row.
TEST(PrinterDifferential, LargeBodiesPrintAsBefore) {
  std::string rows = "[";
  for (int i = 0; i < 16000; ++i) {
    rows += "{\"id\":" + std::to_string(i) + ",\"name\":\"row \\u00e9<" + std::to_string(i * 7919) +
            "\",\"tags\":[1,{\"b\":2,\"a\":null}]" + (i % 7 == 0 ? ",\"extra\":true" : "") + "},";
  }
  rows += "{}]";
  ASSERT_GE(rows.size(), size_t{1} << 20);
  const std::string bodies[] = {
      rows,
      rows.substr(0, rows.size() - 1),
      rows + "x",
      "[1," + rows.substr(1),
      "{\"rows\":" + rows + "}",
  };
  for (const std::string& body : bodies) EXPECT_TRUE(SamePrinted(body, {Mode::kTable})) << body.size() << " bytes";
}

}  // namespace
}  // namespace zandrel::output
