/*
 * Checks Print and PrintWithCuts by what reaches the output and error streams, held in memory.
 * PrintBody runs Print on fresh streams and returns both texts; the parameterized suites feed it
 * bodies as redirected output, while the terminal tests also set the terminal flag and mostly
 * compare the two. The large-output tests bypass PrintBody, because they need a stream that counts
 * writes and can report failure, and they run each check both on the plain body and on one cut for
 * several threads.
 */
#include "output/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/cuts.h"
#include "output/buffered_output.h"
#include "platform/streams.h"

namespace zandrel::output {
namespace {

struct Printed {
  std::string out;
  std::string err;
};

// `terminal` applies to both streams; a test that leaves it out sees redirected output, without
// the terminal escapes.
Printed PrintBody(std::string_view body, Mode mode, bool terminal = false) {
  StringOutputStream out(terminal);
  StringOutputStream err(terminal);
  IOStreams io{out, err};
  Print(body, mode, io);
  return {out.str(), err.str()};
}

// `label` becomes part of the test's name, so googletest needs it unique within the suite and made
// of letters, digits and underscores.
struct PrintCase {
  std::string label;
  std::string body;
  Mode mode;
  std::string out;
  // A case that leaves this out still asserts that nothing reached the error stream.
  std::string err = "";
};

class PrintTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintTest, WritesExactly) {
  const PrintCase& c = GetParam();
  const Printed printed = PrintBody(c.body, c.mode);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_EQ(printed.err, c.err);
}

std::string Label(const ::testing::TestParamInfo<PrintCase>& info) { return info.param.label; }

// In TableExample id and name go first, description last and the rest alphabetically, whatever the
// order here. The second task lacks credits, done and description, which leaves blank cells, and
// its `extra` gets no column because the first element alone decides the columns. The name column
// takes the 12 bytes of "Landing page", credits the 7 of its own heading.
const std::string kTasks =
    R"([{"status":"pending","id":"a1","description":"Adds a login form","name":"Landing page",)"
    R"("credits":2,"done":false},{"id":"b2","name":"API","status":"accepted","extra":true}])";

// A cell in a table of rows may take 40 bytes: 41 x's become 37 and "...", again 40. Widths count
// bytes but padding counts code points: "café" is 5 bytes and 4 characters, so it gets one space
// in a column of 5, and "ab" three. [{}, {}] has no columns, yet heading, dashes and two rows each
// end their line, hence four newlines. 9223372036854775807 rounds as a double to 2^63, one past
// the largest int64, and comes out in exponent form; -2^63 is exact and keeps its digits.
INSTANTIATE_TEST_SUITE_P(
    Modes, PrintTest,
    ::testing::Values(
        PrintCase{"RawIsByteExact", "{\"b\":1,  \"a\":2}", Mode::kRaw, "{\"b\":1,  \"a\":2}"},
        PrintCase{"RawKeepsInvalidText", "not json\x01\xFF", Mode::kRaw, "not json\x01\xFF"},
        PrintCase{"ObjectTableSortsKeys", R"({"b":1,"a":2})", Mode::kTable, "a  2\nb  1\n"},
        PrintCase{"EmptyBodyRaw", "", Mode::kRaw, ""},
        PrintCase{"EmptyBodyJson", "", Mode::kJson, ""},
        PrintCase{"EmptyBodyTable", "", Mode::kTable, ""},
        PrintCase{"EmptyArrayTable", "[]", Mode::kTable, "", "No results.\n"},
        PrintCase{"EmptyArrayJson", "[]", Mode::kJson, "[]\n"},
        PrintCase{"EmptyObjectTable", "{}", Mode::kTable, ""},
        PrintCase{"EmptyObjectJson", " {} ", Mode::kJson, "{}\n"},
        PrintCase{"NumberTable", "42", Mode::kTable, "42\n"},
        PrintCase{"NullTable", "null", Mode::kTable, "null\n"},
        PrintCase{"BoolTable", " true ", Mode::kTable, "true\n"},
        PrintCase{"StringTable", "\"a<b\"", Mode::kTable, "\"a\\u003cb\"\n"},
        PrintCase{"PlainTextTable", "Bad Gateway", Mode::kTable, "Bad Gateway"},
        PrintCase{"PlainTextJson", "Bad Gateway", Mode::kJson, "Bad Gateway"},
        PrintCase{"TrailingTextTable", "{\"a\":1} x", Mode::kTable, "{\"a\":1} x"},
        PrintCase{"TrailingTextJson", "[1]]", Mode::kJson, "[1]]"},
        PrintCase{"JsonExample", R"({"b":[1,2],"a":{}})", Mode::kJson,
                  "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ]\n}\n"},
        PrintCase{"JsonOrdersAndEscapes", R"({"z":"<b>","B":[{"y":1,"x":"&"}],"a":1.50})", Mode::kJson,
                  "{\n  \"B\": [\n    {\n      \"x\": \"\\u0026\",\n      \"y\": 1\n    }\n  ],\n"
                  "  \"a\": 1.5,\n  \"z\": \"\\u003cb\\u003e\"\n}\n"},
        PrintCase{"TableExample", kTasks, Mode::kTable,
                  "id  name          credits  done   status    description      \n"
                  "--  ------------  -------  -----  --------  -----------------\n"
                  "a1  Landing page  2        false  pending   Adds a login form\n"
                  "b2  API                           accepted                   \n"},
        PrintCase{"ObjectExample", R"({"name":"Landing page","id":"p1","votes":3,"owner":{"id":"a1"}})",
                  Mode::kTable, "id     p1\nname   Landing page\nowner  {\"id\":\"a1\"}\nvotes  3\n"},
        PrintCase{"ColumnsFromFirstElementOnly", R"([{"a":1},{"a":2,"b":3}])", Mode::kTable, "a\n-\n1\n2\n"},
        PrintCase{"FirstElementNotObject", R"(["x",{"a":1}])", Mode::kTable,
                  "[\n  \"x\",\n  {\n    \"a\": 1\n  }\n]\n"},
        PrintCase{"NonObjectsSkipped", R"([{"a":"p"},5,"s",null,[1],{"a":"q"}])", Mode::kTable, "a\n-\np\nq\n"},
        PrintCase{"EmptyObjects", "[{}, {}]", Mode::kTable, "\n\n\n\n"},
        PrintCase{"KeyWeights", R"([{"Name":"n","ID":"i","zeta":"z","Description":"d","alpha":"a"}])", Mode::kTable,
                  "ID  Name  alpha  zeta  Description\n"
                  "--  ----  -----  ----  -----------\n"
                  "i   n     a      z     d          \n"},
        PrintCase{"KeyWeightsFoldCase", R"({"TITLE":1,"a":2,"BODY":3,"Id":4,"\u0130d":5,"content":6})", Mode::kTable,
                  "Id       4\n\xC4\xB0" "d       5\nTITLE    1\na        2\nBODY     3\ncontent  6\n"},
        PrintCase{"CellOf40BytesWhole", "[{\"c\":\"" + std::string(40, 'x') + "\"}]", Mode::kTable,
                  "c" + std::string(39, ' ') + "\n" + std::string(40, '-') + "\n" + std::string(40, 'x') + "\n"},
        PrintCase{"CellOf41BytesCut", "[{\"c\":\"" + std::string(41, 'x') + "\"}]", Mode::kTable,
                  "c" + std::string(39, ' ') + "\n" + std::string(40, '-') + "\n" + std::string(37, 'x') +
                      "...\n"},
        PrintCase{"LongNameCut", "[{\"" + std::string(45, 'n') + "\":1}]", Mode::kTable,
                  std::string(37, 'n') + "...\n" + std::string(40, '-') + "\n1" + std::string(39, ' ') + "\n"},
        PrintCase{"WidthInBytesFillInCodePoints", R"([{"x":"café"},{"x":"ab"}])", Mode::kTable,
                  "x    \n-----\ncafé \nab   \n"},
        // A cut inside "é" leaves one invalid byte, counted as one code point.
        PrintCase{"CutInsideCharacter", "[{\"x\":\"" + std::string(36, 'a') + "é" + std::string(10, 'b') + "\"}]",
                  Mode::kTable,
                  "x" + std::string(39, ' ') + "\n" + std::string(40, '-') + "\n" + std::string(36, 'a') +
                      "\xC3...\n"},
        PrintCase{"ObjectValuesNotCut", "{\"k\":\"" + std::string(60, 'v') + "\",\"é\":1}", Mode::kTable,
                  "k   " + std::string(60, 'v') + "\n\xC3\xA9   1\n"},
        PrintCase{"CellTexts",
                  R"({"a":3,"b":3.0,"c":3.5,"d":1e21,"e":1234567.5,"f":0.00001,"g":true,"h":false,)"
                  R"("i":{"b":1,"a":"<x>"},"j":null,"k":-0,"l":[1,"x\n"],"m":9223372036854775807,)"
                  R"("n":-9223372036854775808,"o":-2.5,"p":"tab\there"})",
                  Mode::kTable,
                  "a  3\nb  3\nc  3.5\nd  1e+21\ne  1.2345675e+06\nf  1e-05\ng  true\nh  false\n"
                  "i  {\"a\":\"\\u003cx\\u003e\",\"b\":1}\nj  \nk  0\nl  [1,\"x\\n\"]\n"
                  "m  9.223372036854776e+18\nn  -9223372036854775808\no  -2.5\np  tab\there\n"},
        PrintCase{"AbsentAndNullCellsEmpty", R"([{"a":1,"b":null},{"a":2}])", Mode::kTable, "a  b\n-  -\n1   \n2   \n"},
        // Rows whose names sit at other positions than in the row before.
        PrintCase{"RowsOfChangingShapes", R"([{"a":1,"b":2},{"b":3},{"0":0,"b":4},{"a":5,"b":6},{"bb":7}])", Mode::kTable,
                  "a  b\n-  -\n1  2\n   3\n   4\n5  6\n    \n"},
        PrintCase{"InvalidUtf8Table", "{\"k\":\"a\xFF\"}", Mode::kTable, "k  a\xEF\xBF\xBD\n"},
        PrintCase{"InvalidUtf8Json", "[\"a\xFF\"]", Mode::kJson, "[\n  \"a\xEF\xBF\xBD\"\n]\n"},
        PrintCase{"ControlsUnescapedWhenNotTerminal", "{\"k\":\"\\u001b[31mred\\u007f\"}", Mode::kTable,
                  "k  \x1b[31mred\x7f\n"}),
    Label);

// Bodies that must not crash anything and, being undecodable, come out as
// they went in.
class UndecodableBodyTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UndecodableBodyTest, IsWrittenUnchangedInEveryMode) {
  for (const Mode mode : {Mode::kRaw, Mode::kJson, Mode::kTable}) {
    const Printed printed = PrintBody(GetParam(), mode);
    // Nothing may go out before the body is known to decode: for [{"n":1e400}] a table heading
    // sent early would fail this comparison. No newline is added either, unlike after printed
    // JSON.
    EXPECT_EQ(printed.out, GetParam()) << static_cast<int>(mode);
    EXPECT_EQ(printed.err, "") << static_cast<int>(mode);
  }
}

// Matching brackets are still refused at 100000 levels, and 1e400 is well formed but beyond the
// largest double, about 1.8e308. The number is tried alone, inside a table row and inside a listed
// object, since table mode prints these three in different ways.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UndecodableBodyTest,
    ::testing::Values(std::string(100000, '[') + std::string(100000, ']'),
                      [] {
                        std::string deep;
                        for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
                        return deep + "1" + std::string(100000, '}');
                      }(),
                      std::string(100000, '['), "1e400", "[{\"n\":1e400}]", "{\"a\":-1e400}"));

TEST(PrintDeepButAllowed, TablePrintsDeepCellsCompactly) {
  // The object around these arrays makes 9999 levels, which must still decode, while the 100000
  // levels above must not.
  std::string nested = std::string(9998, '[') + std::string(9998, ']');
  const Printed printed = PrintBody("{\"k\":" + nested + "}", Mode::kTable);
  EXPECT_EQ(printed.out, "k  " + nested + "\n");
}

TEST(PrintTerminal, EscapesControlCharactersInTableText) {
  const std::string body =
      "[{\"\\u001bk\":\"\\u001b]0;title\\u0007\",\"v\":\"a\\tb\\nc\\r\\u0085\\u009b\\u007f\"}]";
  const Printed plain = PrintBody(body, Mode::kTable, false);
  const Printed tty = PrintBody(body, Mode::kTable, true);
  // Widths come from the original text: "\x1b]0;title\x07" is 10 bytes.
  // The value is 11 bytes but 9 code points, so it is filled with 2 spaces.
  EXPECT_EQ(plain.out,
            "\x1bk          v          \n"
            "----------  -----------\n"
            "\x1b]0;title\x07  a\tb\nc\r\xC2\x85\xC2\x9B\x7F  \n");
  // Tab and newline stay as they are; carriage return and the other controls become escapes. The
  // padding equals that of the plain output: the heading is 2 characters before escaping, so 8
  // spaces fill its column of 10 and 2 more separate the columns, although its escaped form is 7
  // wide.
  EXPECT_EQ(tty.out,
            "\\u001bk          v          \n"
            "----------  -----------\n"
            "\\u001b]0;title\\u0007  a\tb\nc\\u000d\\u0085\\u009b\\u007f  \n");
}

TEST(PrintTerminal, EscapesKeyValueListingAndJsonButNotRaw) {
  const std::string body = "{\"k\\u009b\":\"x\\u001by\"}";
  // The name is "k" and U+009B, 3 bytes but 2 code points, so one space fills it and two separate
  // it from the value.
  EXPECT_EQ(PrintBody(body, Mode::kTable, true).out, "k\\u009b   x\\u001by\n");
  EXPECT_EQ(PrintBody(body, Mode::kJson, true).out, "{\n  \"k\\u009b\": \"x\\u001by\"\n}\n");
  // JSON requires U+001B to be escaped, so it stays an escape when redirected; U+009B may stand
  // raw in JSON and comes out as its two bytes.
  EXPECT_EQ(PrintBody(body, Mode::kJson, false).out, "{\n  \"k\xC2\x9B\": \"x\\u001by\"\n}\n");
  EXPECT_EQ(PrintBody("\x1b[2J", Mode::kRaw, true).out, "\x1b[2J");
}

// The bidirectional controls and the line and paragraph separators could make
// a value read as another one. On a terminal every mode but raw shows them
// as escapes (in json mode the JSON escape of the same character); redirected
// output keeps every byte.
TEST(PrintTerminal, ShowsEachReorderingCharacterAsAnEscape) {
  const std::vector<std::pair<std::string, std::string>> characters = {
      {"\xE2\x80\x8E", "200e"}, {"\xE2\x80\x8F", "200f"}, {"\xE2\x80\xA8", "2028"},
      {"\xE2\x80\xA9", "2029"}, {"\xE2\x80\xAA", "202a"}, {"\xE2\x80\xAB", "202b"},
      {"\xE2\x80\xAC", "202c"}, {"\xE2\x80\xAD", "202d"}, {"\xE2\x80\xAE", "202e"},
      {"\xE2\x81\xA6", "2066"}, {"\xE2\x81\xA7", "2067"}, {"\xE2\x81\xA8", "2068"},
      {"\xE2\x81\xA9", "2069"}};
  for (const auto& [raw, hex] : characters) {
    SCOPED_TRACE(hex);
    const std::string body = "{\"v\":\"1.0" + raw + "1\"}";
    const std::string escape = "\\u" + hex;
    EXPECT_EQ(PrintBody(body, Mode::kTable, true).out, "v  1.0" + escape + "1\n");
    EXPECT_EQ(PrintBody(body, Mode::kTable, false).out, "v  1.0" + raw + "1\n");
    // The writer already escapes the two separators everywhere, as JSON
    // encoders do; the other controls only on a terminal.
    const bool separator = hex == "2028" || hex == "2029";
    EXPECT_EQ(PrintBody(body, Mode::kJson, true).out, "{\n  \"v\": \"1.0" + escape + "1\"\n}\n");
    EXPECT_EQ(PrintBody(body, Mode::kJson, false).out,
              "{\n  \"v\": \"1.0" + (separator ? escape : raw) + "1\"\n}\n");
    EXPECT_EQ(PrintBody(body, Mode::kRaw, true).out, body);
  }
  // Neighbours of the ranges stay as they are.
  EXPECT_EQ(PrintBody("[\"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0\"]", Mode::kJson, true).out,
            "[\n  \"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0\"\n]\n");
}

// A long answer goes out in several chunks; the escapes hold in each.
TEST(PrintTerminal, EscapesJsonAcrossChunks) {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) body += std::string(i ? "," : "") + "\"\xC2\x9B\xE2\x80\xAE\"";
  body += "]";
  const std::string out = PrintBody(body, Mode::kJson, true).out;
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos);
  EXPECT_EQ(out.find("\xE2\x80\xAE"), std::string::npos);
  size_t escapes = 0;
  // The quotes are part of the search, so an element counts only when it holds exactly these two
  // escapes. One missed or broken where two chunks meet would leave the count short.
  for (size_t at = 0; (at = out.find("\"\\u009b\\u202e\"", at)) != std::string::npos; ++at) ++escapes;
  EXPECT_EQ(escapes, 20000u);
}

// A body that is not JSON reaches a terminal escaped in json and table mode;
// raw mode and redirected output keep every byte.
TEST(PrintTerminal, EscapesAnUndecodableBodyExceptInRawMode) {
  const std::string body = "\x1b]0;PWNED\x07\x1b[2J<html>\r\n\tbad\xC2\x9B\x9B\x7F";
  const std::string escaped =
      "\\u001b]0;PWNED\\u0007\\u001b[2J<html>\\u000d\n\tbad\\u009b\\x9b\\u007f";
  struct Case {
    Mode mode;
    bool terminal;
    std::string out;
  };
  const Case cases[] = {
      {Mode::kJson, true, escaped}, {Mode::kTable, true, escaped}, {Mode::kRaw, true, body},
      {Mode::kJson, false, body},   {Mode::kTable, false, body},
  };
  for (const Case& c : cases) {
    const Printed printed = PrintBody(body, c.mode, c.terminal);
    EXPECT_EQ(printed.out, c.out) << static_cast<int>(c.mode) << " " << c.terminal;
    EXPECT_EQ(printed.err, "") << static_cast<int>(c.mode) << " " << c.terminal;
  }
}

// About 409000 bytes, below the megabyte from which Print cuts a body into runs by itself, so
// PrintCut is what brings several threads into these tests.
std::string LargeList() {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) {
    body += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","n":1})";
  }
  return body + "]";
}

// Counts writes; with `fail_after` set, reports a failed write from that
// many writes on, as a stream whose reader has gone away does.
class CountingStream : public StringOutputStream {
 public:
  explicit CountingStream(int fail_after = -1) : fail_after_(fail_after) {}
  void Write(std::string_view bytes) override {
    ++writes;
    // The bytes are kept even after failure is reported, so that a test can see what was still
    // sent.
    StringOutputStream::Write(bytes);
  }
  // With `fail_after` 1 this turns true only once the first write has been taken; the default of
  // -1 keeps it false throughout.
  bool Failed() const override { return fail_after_ >= 0 && writes >= fail_after_; }
  int writes = 0;

 private:
  int fail_after_;
};

// Print, and the same body cut into runs of about a kilobyte printed on
// three threads.
void PrintWhole(std::string_view body, Mode mode, IOStreams& io) { Print(body, mode, io); }
void PrintCut(std::string_view body, Mode mode, IOStreams& io) {
  PrintWithCuts(body, mode, json::FindCuts(body, 1024), 3, io);
}

TEST(PrintLarge, WritesInChunks) {
  const std::string body = LargeList();
  // Both entries of this list need the same function pointer type. Print itself would not fit,
  // because a default argument does not remove its fourth parameter from the type.
  for (const auto print : {PrintWhole, PrintCut}) {
    for (const Mode mode : {Mode::kJson, Mode::kTable}) {
      CountingStream out;
      StringOutputStream err;
      IOStreams io{out, err};
      print(body, mode, io);
      // The table is the shorter output: 20002 lines of 9 bytes, such as "19999  1" and its
      // newline, make 180018 bytes.
      EXPECT_GT(out.str().size(), 150000u) << static_cast<int>(mode);
      // PrintCut makes some 400 runs of this body, so a write for each run would break the limit;
      // short runs have to be gathered into larger chunks before they go out.
      EXPECT_LT(out.writes, 20) << static_cast<int>(mode);
    }
  }
}

TEST(PrintLarge, StopsOnceTheOutputFails) {
  const std::string body = LargeList();
  for (const auto print : {PrintWhole, PrintCut}) {
    for (const Mode mode : {Mode::kJson, Mode::kTable}) {
      CountingStream out(/*fail_after=*/1);
      StringOutputStream err;
      IOStreams io{out, err};
      print(body, mode, io);
      // The failure shows only after the first write, and neither the rest of the body nor runs
      // already printed by other workers may follow it.
      EXPECT_EQ(out.writes, 1) << static_cast<int>(mode);
      EXPECT_LT(out.str().size(), 2 * BufferedOutput::kChunkBytes) << static_cast<int>(mode);
      EXPECT_EQ(err.str(), "") << static_cast<int>(mode);
    }
  }
}

}  // namespace
}  // namespace zandrel::output
