/*
 * Compares the routes through the JSON code with one another and with fixed expected texts. Tables
 * of inputs go through Parse and Write, then through Check and Rewrite, which build no tree, and
 * both routes must give the same text or the same error message. QuickCheck is tested on whether
 * it accepts a text, on reading in pieces and on the cuts it finds. The remaining tests cover
 * nesting depth, chunked writing, building and changing values, lookups and the text cursor. Tests
 * share no state; what they have in common are the small text builders and the quick-check table.
 */
#include "json/json.h"
#include "json/quick_check.h"
#include "json/text_cursor.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zandrel::json {
namespace {

// A failed Write is recorded without stopping the test, and the partial text comes back, so the
// caller's comparison shows how far the writing got.
std::string Compact(const Value& value) {
  std::string out;
  EXPECT_OK(Write(value, false, &out));
  return out;
}

// Nested(2, '[', ']') gives "[[]]", so `depth` counts the innermost container too. This matters at
// the limit, where one level decides between acceptance and refusal.
std::string Nested(size_t depth, char open, char close, std::string_view middle = "") {
  std::string text(depth, open);
  text += middle;
  text.append(depth, close);
  return text;
}

// NestedObjects(2) gives {"a":{"a":1}}. The innermost 1 is no container and adds no level, so the
// text is exactly `depth` levels deep.
std::string NestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text.append(depth, '}');
  return text;
}

// `compact` is written by hand as the exact expected bytes, not derived from the code under test.
struct RoundTrip {
  std::string input;
  std::string compact;
};

class ParseAndWriteTest : public ::testing::TestWithParam<RoundTrip> {};

// Parse and Write, and Check and Rewrite, which make the same text without a tree.
TEST_P(ParseAndWriteTest, WritesCanonicalCompactText) {
  Result<Value> parsed = Parse(GetParam().input);
  ASSERT_OK(parsed);
  EXPECT_EQ(Compact(*parsed), GetParam().compact);
  // The text must pass Check before it is rewritten, because a walk over the raw text relies on
  // its being valid.
  ASSERT_OK(Check(GetParam().input));
  std::string rewritten;
  Rewrite(GetParam().input, false, &rewritten);
  EXPECT_EQ(rewritten, GetParam().compact);
}

// Numbers are normalised through a double: 12345678901234567890 prints as 12345678901234567000,
// the 17 digits that identify the nearest double padded with zeros. 1e20 is still written plain,
// while 1e21 switches to an exponent. The DEL byte stands in an ordinary literal between two raw
// ones, because a raw literal would hold the four characters \x7f instead of the byte.
INSTANTIATE_TEST_SUITE_P(
    Json, ParseAndWriteTest,
    ::testing::Values(
        RoundTrip{R"({"b":[1,2],"a":{}})", R"({"a":{},"b":[1,2]})"},
        RoundTrip{" \t\r\n[true, false, null] \n", "[true,false,null]"},
        // Members in byte order; a repeated name keeps the later value.
        RoundTrip{R"({"b":1,"B":2,"é":3,"a":4,"b":5})", R"({"B":2,"a":4,"b":5,"é":3})"},
        RoundTrip{R"({"z":{"y":1,"x":2,"y":3}})", R"({"z":{"x":2,"y":3}})"},
        // Objects whose names arrive alike, partly alike, or in another order.
        RoundTrip{R"([{"b":1,"a":2,"b":3},{"b":4,"a":5,"b":6},{"a":7,"b":8},{"b":9,"a":0},{"b":1},{"b":2,"c":3}])",
                  R"([{"a":2,"b":3},{"a":5,"b":6},{"a":7,"b":8},{"a":0,"b":9},{"b":1},{"b":2,"c":3}])"},
        RoundTrip{R"([{"k":{"y":1,"x":2},"j":0},{"k":{"y":3,"x":4},"j":1},{"j":2,"k":{"x":5}}])",
                  R"([{"j":0,"k":{"x":2,"y":1}},{"j":1,"k":{"x":4,"y":3}},{"j":2,"k":{"x":5}}])"},
        // Characters to escape after, between and within longer plain runs.
        RoundTrip{R"(["abcdefghij<klmnopq>rstuvwx&yz","12345678\"12345678\\12345678","abcdefgh\u0001"])",
                  R"(["abcdefghij\u003cklmnopq\u003erstuvwx\u0026yz","12345678\"12345678\\12345678","abcdefgh\u0001"])"},
        RoundTrip{"[\"abcdefgh\xC3\xA9ijklmnop\xFFqrstuvwxyz\"]",
                  "[\"abcdefgh\xC3\xA9ijklmnop\xEF\xBF\xBDqrstuvwxyz\"]"},
        RoundTrip{"[1.0,1.50,1e2,-0,0,0.000001,0.0000001,1e21,1e20,1.5e-10]",
                  "[1,1.5,100,-0,0,0.000001,1e-7,1e+21,100000000000000000000,1.5e-10]"},
        RoundTrip{"[12345678901234567890,123456789012345678901234,-2.5E+3]",
                  "[12345678901234567000,1.2345678901234569e+23,-2500]"},
        // Underflow gives zero, keeping the sign; a zero with a huge exponent fits.
        RoundTrip{"[1e-400,-1e-400,0e400,-0.0e999,5e-324]", "[0,-0,0,-0,5e-324]"},
        RoundTrip{R"(["<b>&</b>","\u2028\u2029","\u0001\u001f\u007f","\b\f\n\r\t\"\\\/"])",
                  R"(["\u003cb\u003e\u0026\u003c/b\u003e","\u2028\u2029","\u0001\u001f)"
                  "\x7f"
                  R"(","\b\f\n\r\t\"\\/"])"},
        RoundTrip{R"(["caf\u00e9","\ud83d\ude00","é"])", "[\"café\",\"\xF0\x9F\x98\x80\",\"é\"]"},
        // Escaped surrogates without a partner become U+FFFD.
        RoundTrip{R"(["\ud800","\udc00x","\ud800\u0041","\ud800\ud800\udc00"])",
                  "[\"\xEF\xBF\xBD\",\"\xEF\xBF\xBDx\",\"\xEF\xBF\xBD" "A\",\"\xEF\xBF\xBD\xF0\x90\x80\x80\"]"},
        RoundTrip{R"(["\\ud800"])", R"(["\\ud800"])"},
        // Each byte that is not valid UTF-8 becomes one U+FFFD, in names too.
        RoundTrip{"[\"a\xFF" "b\",\"\xED\xA0\x80\",\"\xC0\x80\",\"\xE2\x82x\"]",
                  "[\"a\xEF\xBF\xBD" "b\",\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
                  "\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"\xEF\xBF\xBD\xEF\xBF\xBDx\"]"},
        RoundTrip{"{\"k\xFE\":1}", "{\"k\xEF\xBF\xBD\":1}"},
        RoundTrip{R"("top")", R"("top")"}, RoundTrip{"42", "42"}, RoundTrip{"null", "null"},
        RoundTrip{"[]", "[]"}, RoundTrip{"{}", "{}"}));

// `message` is the whole error text, compared exactly, so a change of wording in the reader has to
// be made here too.
struct BadInput {
  std::string input;
  std::string message;
};

class ParseFailureTest : public ::testing::TestWithParam<BadInput> {};

// Parse and Check have to refuse with the same words, so that a caller can switch between them
// without users seeing a different error.
TEST_P(ParseFailureTest, Fails) {
  Result<Value> parsed = Parse(GetParam().input);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.status().message(), GetParam().message);
  EXPECT_EQ(Check(GetParam().input).message(), GetParam().message);
}

// The messages show where reading stops. In "01" the zero is already a complete number, so the 1
// counts as trailing text. 100e307 is 1e309, beyond a double although its exponent alone would
// fit. The last text has 100000 opening brackets and no closing one, yet it reports the depth,
// because level 10001 is met long before the end of input. The text with a NUL byte needs its
// explicit length, or the literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Json, ParseFailureTest,
    ::testing::Values(
        BadInput{"", "unexpected end of JSON input"},
        BadInput{" \n ", "unexpected end of JSON input"},
        BadInput{"[1", "unexpected end of JSON input"},
        BadInput{"\"abc", "unexpected end of JSON input"},
        BadInput{"[1] x", "invalid character 'x' after top-level value"},
        BadInput{std::string("[1]\0 ", 5), "invalid character '\\x00' after top-level value"},
        BadInput{"{} {}", "invalid character '{' after top-level value"},
        BadInput{"[1,]", "invalid character ']' looking for beginning of value"},
        BadInput{"{\"a\"}", "invalid character '}' after object key"},
        BadInput{"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
        BadInput{"[1 2]", "invalid character '2' after array element"},
        BadInput{"01", "invalid character '1' after top-level value"},
        BadInput{"+1", "invalid character '+' looking for beginning of value"},
        BadInput{"NaN", "invalid character 'N' looking for beginning of value"},
        BadInput{"1.", "unexpected end of JSON input"},
        BadInput{"1.x", "invalid character 'x' after decimal point in numeric literal"},
        BadInput{"1ex", "invalid character 'x' in exponent of numeric literal"},
        BadInput{"\"a\x01\"", "invalid character '\\x01' in string literal"},
        BadInput{"\"abcdefghijk\x1f\"", "invalid character '\\x1f' in string literal"},
        BadInput{"[\"abcdefghijklmnop", "unexpected end of JSON input"},
        BadInput{R"("\x")", "invalid character 'x' in string escape code"},
        BadInput{R"("\u12G4")", "invalid \\u escape in string literal"},
        BadInput{"1e400", "number 1e400 is out of range"},
        BadInput{"[-1e400]", "number -1e400 is out of range"},
        BadInput{"100e307", "number 100e307 is out of range"},
        BadInput{"[0e400, 1e999]", "number 1e999 is out of range"},
        BadInput{Nested(10001, '[', ']'), "exceeded the maximum nesting depth of 10000"},
        BadInput{NestedObjects(10001), "exceeded the maximum nesting depth of 10000"},
        BadInput{Nested(100000, '[', ']'), "exceeded the maximum nesting depth of 10000"},
        BadInput{Nested(100000, '[', ']').substr(0, 100000), "exceeded the maximum nesting depth of 10000"}));

// Texts for the quick pass, and whether it accepts them as plain.
struct QuickCase {
  std::string text;
  // False does not mean invalid: 1e5 is good JSON that the quick pass leaves to the reader.
  bool plain;
};
// Used by both tests below. The boundary for numbers is 300 characters: 300 nines stay below 1e300
// and so cannot overflow a double, whereas 299 nines with ".5" make 301 characters and are left to
// the reader. The lone \xC3 byte counts as plain because invalid UTF-8 in a string is replaced and
// is no error.
std::vector<QuickCase> QuickCases() {
  return {
      {"[]", true},
      {" {\"a\" : {\"b\":[]} }\n", true},
      {"[1,-0,0.5,-12.25,\"a\\u00e9\\n\\\"\\/\",true,false,null,\"\xC3\"]", true},
      {"\"0123456789abcdef0123\"", true},
      {"12", true},
      {"[ {\"id\":1,\"done\":true,\"tag\":\"xy\"} , {\"id\":22,\"done\":false,\"tag\":null},[[]],{}]", true},
      {Nested(10000, '[', ']'), true},
      {std::string(300, '9'), true},
      {"[" + std::string(299, '9') + ".5]", false},  // 301 characters
      {"1e5", false},  // exponents, long numbers, surrogate and NUL escapes go to the reader
      {"[1.5E3]", false},
      {std::string(301, '9'), false},
      {"[\"\\ud83d\\ude00\"]", false},
      {"\"\\u0000\"", false},
      {"\"\\ud800\"", false},
      {"\"\\u00g0\"", false},
      {Nested(10001, '[', ']'), false},
      {"", false},
      {" \n", false},
      {"[1,]", false},
      {"[,1]", false},
      {"{\"a\":1,}", false},
      {"[1 2]", false},
      {"{\"a\":1]", false},
      {"[", false},
      {"[\"abc", false},
      {"01", false},
      {"-", false},
      {"1.", false},
      {"tru", false},
      {"nul", false},
      {"[truex]", false},
      {"[1] x", false},
      {std::string("[1]\0", 4), false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"\"a\x01\"", false},
      {"\"\\x\"", false},
      {"\"\\", false},
  };
}

// Check's quick pass accepts the plain texts, which the reader accepts too,
// and leaves the rest to the reader, valid or not.
TEST(JsonQuickCheck, AcceptsOnlyWhatTheReaderAccepts) {
  for (const QuickCase& c : QuickCases()) {
    // Only the first 40 characters go into a failure message, since the deep texts run to 20000.
    EXPECT_EQ(PlainlyValid(c.text), c.plain) << c.text.substr(0, 40);
    // The implication goes one way. Accepting a text that Parse refuses would let bad input
    // through, while declining a valid one merely costs a second reading.
    if (c.plain) EXPECT_OK(Parse(c.text));
  }
}

// Read as it arrives, cut at any byte or byte by byte, a text gets the
// verdict and the cuts it gets when read whole.
TEST(JsonQuickCheck, ReadInPiecesAnswersAsReadWhole) {
  for (const QuickCase& c : QuickCases()) {
    // A text of n bytes is tried with n + 1 cuts, so the work grows with the square of its length.
    // The limit still lets the texts around the 300-character boundary through, the longest of
    // them having 303.
    if (c.text.size() > 400) continue;  // the deep texts: each cut reads them again
    QuickCheck whole(3);
    ASSERT_EQ(whole.Finish(c.text), c.plain) << c.text;
    // Both ends are included: cut 0 hands over an empty first piece, and the last cut leaves
    // Finish no new bytes.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      QuickCheck pieces(3);
      // Continue takes the text from its beginning up to what has arrived so far, not just the new
      // bytes, and Finish takes the whole text.
      pieces.Continue(std::string_view(c.text).substr(0, cut));
      EXPECT_EQ(pieces.Finish(c.text), c.plain) << c.text << " cut at " << cut;
      // Cuts are compared for accepted texts only; for a refused text this test expects nothing of
      // them.
      if (c.plain) EXPECT_EQ(pieces.cuts(), whole.cuts()) << c.text << " cut at " << cut;
    }
    QuickCheck bytes(3);
    // Each prefix is one byte longer than the last, so every token is interrupted at each of its
    // bytes within a single check, not once per check as above.
    for (size_t size = 0; size <= c.text.size(); ++size) bytes.Continue(std::string_view(c.text).substr(0, size));
    EXPECT_EQ(bytes.Finish(c.text), c.plain) << c.text;
    if (c.plain) EXPECT_EQ(bytes.cuts(), whole.cuts()) << c.text;
  }
  // The deep text skipped above is read here in a few large steps. Its 20000 bytes arrive as
  // prefixes of 0, 999 and so on up to 19980, which leaves the last 20 brackets to Finish.
  QuickCheck deep(3);
  const std::string nested = Nested(10000, '[', ']');
  for (size_t size = 0; size < nested.size(); size += 999) deep.Continue(std::string_view(nested).substr(0, size));
  EXPECT_TRUE(deep.Finish(nested));
}

// The cuts are the starts of top-level elements, each the first to start
// at least the spacing past the one before; other texts have none.
TEST(JsonQuickCheck, CutsArrayAtElementStarts) {
  struct Case {
    std::string text;
    size_t spacing;
    std::vector<size_t> cuts;
  };
  // In the first case the elements start at 1, 3, 5, 7 and 9: 5 - 1 reaches the spacing of 4, then
  // 9 - 5 does. In the fifth they start at 3, 9, 11, 18 and 29, and 11 is passed over because it
  // lies only 2 past the cut at 9. Brackets and commas inside strings or inner arrays start no
  // top-level element. A spacing of 0 gives no cuts.
  const Case cases[] = {
      {"[1,2,3,4,5]", 4, {5, 9}},
      {"[1,2,3,4,5]", 2, {3, 5, 7, 9}},
      {"[1,2,3,4,5]", 0, {}},
      {"[1,2,3,4,5]", 100, {}},
      {" [ 10 ,\n 2,\"[,]\", [3,4,5,6], {\"a\":[7,8,9]} ]", 5, {9, 18, 29}},
      {"[[1,2,3,4,5,6],[7,8,9,10,11]]", 2, {15}},
      {"{\"a\":[1,2,3,4,5],\"b\":2}", 1, {}},
      {"[]", 1, {}},
      {"\"[1,2,3]\"", 1, {}},
  };
  for (const Case& c : cases) {
    QuickCheck check(c.spacing);
    ASSERT_TRUE(check.Finish(c.text)) << c.text;
    EXPECT_EQ(check.cuts(), c.cuts) << c.text << " spacing " << c.spacing;
  }
}

// The accepting side of the depth limit; the failure table above holds the same shapes one level
// deeper.
TEST(JsonDepth, AcceptsTenThousandLevels) {
  for (const std::string& text : {Nested(10000, '[', ']'), NestedObjects(10000)}) {
    Result<Value> parsed = Parse(text);
    ASSERT_OK(parsed);
    EXPECT_EQ(Compact(*parsed), text);
  }
}

// The depth limit belongs to Parse, so values built in code may go deeper, here to ten times
// kMaxDepth. Code that recursed once per level would need 100000 nested calls and could exhaust
// the stack. Destroying `value` and `copy` at the end of the scope is part of the test.
TEST(JsonDepth, BuiltValuesOfAnyDepthWriteCopyAndDestroy) {
  constexpr size_t kDepth = 100000;
  Value value = Value::Array();
  // Builds from the inside out, each turn moving the tree so far into a new outer array. The loop
  // starts at 1 because the empty array above is already the first level.
  for (size_t i = 1; i < kDepth; ++i) {
    Value outer = Value::Array();
    outer.Append(std::move(value));
    value = std::move(outer);
  }
  std::string text;
  ASSERT_OK(Write(value, false, &text));
  EXPECT_EQ(text, Nested(kDepth, '[', ']'));
  Value copy = value.Clone();
  text.clear();
  ASSERT_OK(Write(copy, false, &text));
  EXPECT_EQ(text.size(), 2 * kDepth);
}

// Empty containers stay on one line as {} and [], and no newline follows the last brace.
TEST(JsonWrite, IndentsByTwoSpaces) {
  Result<Value> parsed = Parse(R"({"b":[1,2],"a":{},"c":[],"d":[{"x":null}]})");
  ASSERT_OK(parsed);
  std::string out;
  ASSERT_OK(Write(*parsed, true, &out));
  EXPECT_EQ(out,
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": [\n"
            "    {\n"
            "      \"x\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

// Flushing must change only how the text is delivered, never its bytes. The indented text is over
// 100,000 bytes long, so a chunk size of 4096 leaves ample room for more than 5 flushes.
TEST(JsonWrite, FlushesInChunksWithTheSameText) {
  std::string body = "[";
  for (int i = 0; i < 5000; ++i) body += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
  body += "]";
  Result<Value> parsed = Parse(body);
  ASSERT_OK(parsed);
  std::string whole;
  ASSERT_OK(Write(*parsed, true, &whole));
  std::string chunked;
  std::string buffer;
  int flushes = 0;
  ASSERT_TRUE(Write(*parsed, true, &buffer, 4096, [&](std::string* text) {
                ++flushes;
                EXPECT_GE(text->size(), 4096u);
                chunked += *text;
                // The callback has to empty the buffer itself; text left in it would be collected
                // again at the next flush.
                text->clear();
                return true;
              }).ok());
  // What was written after the last flush is still in the buffer, since Write does not flush at
  // its end.
  chunked += buffer;
  EXPECT_EQ(chunked, whole);
  EXPECT_GT(flushes, 5);
}

TEST(JsonWrite, RefusesNumbersJsonCannotHold) {
  for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    Value array = Value::Array();
    // The bad number sits inside an array, so the failure has to come back out of a container
    // already begun.
    array.Append(Value::Number(d));
    std::string out;
    EXPECT_FALSE(Write(array, false, &out).ok());
  }
}

TEST(JsonQuote, EscapesInvalidUtf8AsReplacementEscape) {
  std::string out;
  AppendQuoted("a\xFF\xC3(\xE2\x80\xA8\xEF\xBF\xBD", &out);
  EXPECT_EQ(out, "\"a\\ufffd\\ufffd(\\u2028\xEF\xBF\xBD\"");
}

// Nine calls of Set with seven different names leave seven members, as "title" and "tags" are set
// twice. "Zed" comes first because upper-case letters precede lower-case ones in byte order.
TEST(JsonBuild, ObjectsKeepMembersInByteOrderAndReplaceRepeats) {
  Value body = Value::Object();
  body.Set("title", Value::String("T <1>"));
  // The largest int64 has no exact double, so its digits survive only if the value is kept and
  // written as an integer.
  body.Set("amount", Value::Integer(std::numeric_limits<int64_t>::max()));
  body.Set("Zed", Value::Bool(true));
  body.Set("tags", Value::Array());
  body.Set("title", Value::String("T <2>"));
  body.Set("none", Value::Null());
  Value tags = Value::Array();
  tags.Append(Value::String("a"));
  tags.Append(Value::String("b"));
  body.Set("tags", std::move(tags));
  body.Set("ratio", Value::Number(0.5));
  body.Set("neg", Value::Integer(-7));
  EXPECT_EQ(Compact(body),
            R"({"Zed":true,"amount":9223372036854775807,"neg":-7,"none":null,"ratio":0.5,)"
            R"("tags":["a","b"],"title":"T \u003c2\u003e"})");
  EXPECT_EQ(body.size(), 7u);
  ASSERT_NE(body.Find("amount"), nullptr);
  EXPECT_TRUE(body.Find("amount")->IsInteger());
  EXPECT_EQ(body.Find("amount")->AsInteger(), std::numeric_limits<int64_t>::max());
}

// A parsed tree lives in an arena its root owns, so Set must first turn it into storage the nodes
// own. The nested array, object and strings have to come through that copy intact.
TEST(JsonBuild, MutatingAParsedValueCopiesItFirst) {
  std::string text = R"({"b":"two","a":[1,{"x":"y"}]})";
  Result<Value> parsed = Parse(text);
  ASSERT_OK(parsed);
  Value value = std::move(parsed).value();
  value.Set("c", Value::String("three"));
  text.assign(text.size(), '#');  // the copy no longer refers to the text
  EXPECT_EQ(Compact(value), R"({"a":[1,{"x":"y"}],"b":"two","c":"three"})");
}

TEST(JsonBuild, AppendingToAParsedArrayCopiesItFirst) {
  // An object, a string and an array as elements make the copy deal with each kind of separate
  // storage before the new element is added.
  Result<Value> parsed = Parse(R"([{"a":1},"s",[2]])");
  ASSERT_OK(parsed);
  Value value = std::move(parsed).value();
  value.Append(Value::Integer(3));
  EXPECT_EQ(Compact(value), R"([{"a":1},"s",[2],3])");
}

TEST(JsonRead, ManyDistinctNamesAndLargeStrings) {
  // More distinct names than are shared, and strings larger than a chunk.
  std::string text = "[{";
  for (int i = 0; i < 70000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  // The second object reuses a name from far down the first one's list. Its long string ends in an
  // escape, so the decoded text differs from the source only after three million plain bytes.
  text += "},{\"k69999\":\"" + std::string(3'000'000, 'x') + "\\n\"}]";
  Result<Value> parsed = Parse(text);
  ASSERT_OK(parsed);
  const Value& first = (*parsed)[0];
  EXPECT_EQ(first.size(), 70000u);
  ASSERT_NE(first.Find("k69999"), nullptr);
  // Parsed numbers are doubles even when written without a fraction, hence AsNumber and not
  // AsInteger.
  EXPECT_EQ(first.Find("k69999")->AsNumber(), 69999);
  EXPECT_EQ(first.Find("k12345")->AsNumber(), 12345);
  EXPECT_EQ((*parsed)[1].Find("k69999")->AsString(), std::string(3'000'000, 'x') + "\n");
}

TEST(JsonRead, AccessorsAndLookups) {
  Result<Value> parsed = Parse(
      R"({"version":"exact","VERSION":"upper","Api_Key":"k","\u212aey":"kelvin","n":2.5,"t":true,"s":"x"})");
  ASSERT_OK(parsed);
  const Value& v = *parsed;
  EXPECT_TRUE(v.is_object());
  // The exact match wins although "VERSION" comes earlier in byte order.
  EXPECT_EQ(v.FindCaseInsensitive("version")->AsString(), "exact");
  EXPECT_EQ(v.FindCaseInsensitive("Version")->AsString(), "upper");  // first fold match in byte order
  EXPECT_EQ(v.FindCaseInsensitive("api_key")->AsString(), "k");
  // The member's name starts with U+212A, the Kelvin sign, which folds to k.
  EXPECT_EQ(v.FindCaseInsensitive("KEY")->AsString(), "kelvin");
  EXPECT_EQ(v.Find("api_key"), nullptr);
  EXPECT_EQ(v.FindCaseInsensitive("missing"), nullptr);
  EXPECT_EQ(v.Find("n")->AsNumber(), 2.5);
  EXPECT_FALSE(v.Find("n")->IsInteger());
  EXPECT_TRUE(v.Find("t")->AsBool());
  EXPECT_EQ(v.Find("s")->AsNumber(), 0);  // wrong kind reads as zero
  std::vector<std::string> names;
  for (const Member m : v.members()) names.emplace_back(m.name());
  // The Kelvin name sorts last because its first byte, 0xE2, is above every ASCII letter.
  EXPECT_EQ(names, (std::vector<std::string>{"Api_Key", "VERSION", "n", "s", "t", "version", "\xE2\x84\xAA" "ey"}));
}

TEST(JsonTextCursor, StringsThatDecodeToThemselvesAreTheirText) {
  const std::string text = R"(["plain","esc\naped",{"k":"v<>"},"caf)" "\xC3\xA9" R"(","a)" "\xFF" R"("])";
  TextCursor cursor(text, 0);
  cursor.Enter();
  std::vector<std::pair<std::string, bool>> strings;  // decoded, and whether it is the text itself
  std::string scratch;
  while (cursor.NextElement()) {
    RawValue value = cursor.Take();
    // For an object element a second cursor walks the element's own text. NextMember has to read
    // the name before Take can return the member's value.
    if (value.kind == Value::Kind::kObject) {
      TextCursor inner(value.text, 0);
      inner.Enter();
      RawValue name;
      ASSERT_TRUE(inner.NextMember(&name));
      value = inner.Take();
    }
    const std::string_view decoded = DecodeString(value, &scratch);
    // A pointer within the bounds of `text` shows that nothing was copied. The decoded characters
    // are stored as a string of their own at once, because the next turn may overwrite `scratch`.
    strings.emplace_back(decoded, decoded.data() >= text.data() && decoded.data() < text.data() + text.size());
  }
  // "v<>" counts as its own text because < and > are escaped only on writing. The string with \xFF
  // needs a replacement character and so cannot be a view of the source.
  EXPECT_EQ(strings, (std::vector<std::pair<std::string, bool>>{
                         {"plain", true}, {"esc\naped", false}, {"v<>", true}, {"caf\xC3\xA9", true},
                         {"a\xEF\xBF\xBD", false}}));
}

}  // namespace
}  // namespace zandrel::json
