// The program's JSON: a compact generic value, a reader (RapidJSON's SAX
// reader in iterative mode feeding our own values) and the one encoder whose
// exact output is part of the interface (printing, request bodies,
// config.json, update-check.json).
//
// INTERFACE SKETCH: the JSON module owns the representation of Value; the
// functions below are what other modules call.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace zandrel::json {

class Value;  // null, boolean, number (double), string, array, object

// Decodes exactly one JSON value, optionally surrounded by whitespace.
// Fails on empty input, trailing text, syntax errors, numbers that overflow a
// double (underflow becomes 0) and nesting deeper than 10000 levels. Object
// members are ordered by name bytes; a repeated name keeps the later value.
// Invalid UTF-8 inside strings becomes U+FFFD.
Result<Value> Parse(std::string_view text);

// Appends the JSON text of `value`: compact, or indented by two spaces.
void Write(const Value& value, bool indent, std::string* out);

// Appends `text` as a quoted JSON string with the program's escapes.
void AppendQuoted(std::string_view text, std::string* out);
// Appends a number in the shortest form that reads back as the same double.
void AppendNumber(double number, std::string* out);

}  // namespace zandrel::json
