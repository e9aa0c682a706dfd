#include "store/json_body.h"

#include <algorithm>

#include <rapidjson/error/en.h>

#include "domain/outcome.h"

namespace zandrel::sandbox {

namespace {

// The offset of the first bracket that opens level kDeepestNesting + 1, or
// npos. Brackets inside strings do not count; a malformed text is left for
// the parser to describe.
std::size_t TooDeepAt(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 64, the 64th open bracket still passes; in a text of nothing but [ the
      // 65th is reported, at offset 64.
      if (++depth > kDeepestNesting) return i;
    } else if (c == ']' || c == '}') {
      // Stray closing brackets can take this below zero. That does no harm, because the parser
      // stops with an error at the first of them.
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Outcome ParseJson(std::string_view text, rapidjson::Document& document) {
  if (const std::size_t deep = TooDeepAt(text); deep != std::string_view::npos) {
    return Outcome::Error("JSON nested deeper than " + std::to_string(kDeepestNesting) + " levels at offset " +
                             std::to_string(deep),
                         kHttpBadRequest);
  }
  // Iterative parsing keeps the parse itself off the stack; the check above
  // keeps what it builds shallow enough for the recursive copy and writer.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  // The whole text must be one value: anything but white space after it is an error, and so is an
  // empty text.
  document.Parse<kFlags>(text.data(), text.size());
  if (document.HasParseError()) {
    return Outcome::Error("malformed JSON at offset " + std::to_string(document.GetErrorOffset()) + ": " +
                             rapidjson::GetParseError_En(document.GetParseError()),
                         kHttpBadRequest);
  }
  return Outcome::OK();
}

Result<rapidjson::Document> ParseObject(std::string_view text) {
  rapidjson::Document document;
  if (Outcome parsed = ParseJson(text, document); !parsed.ok()) return parsed;
  if (!document.IsObject()) {
    return Outcome::Error("the request body must be a JSON object", kHttpBadRequest);
  }
  return document;
}

const rapidjson::Value* Fields::Find(const char* name) {
  // Noted before the lookup, so an optional field that is absent still counts as known. The check
  // keeps a name from being listed twice, as OptionalInteger and Integer both look it up.
  if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) asked_.emplace_back(name);
  const auto member = object_.FindMember(name);
  if (member == object_.MemberEnd() || member->value.IsNull()) return nullptr;
  // Points into the caller's JSON object, so it is good only while that object lives unchanged.
  return &member->value;
}

void Fields::Fail(const char* name, std::string_view problem) {
  // Later problems are dropped, so the message names the first field that failed in the order of
  // the reads.
  if (!status_.ok()) return;
  std::string message = "\"";
  message.append(name).append("\" ").append(problem);
  status_ = Outcome::Error(std::move(message), kHttpBadRequest);
}

std::string Fields::Text(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
  } else if (!value->IsString()) {
    Fail(name, "must be a string");
  } else if (value->GetStringLength() == 0) {
    Fail(name, "must not be empty");
  } else {
    return std::string(value->GetString(), value->GetStringLength());
  }
  return {};
}

std::optional<std::string> Fields::OptionalText(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->IsString()) {
    Fail(name, "must be a string");
    return std::nullopt;
  }
  if (value->GetStringLength() == 0) return std::nullopt;
  return std::string(value->GetString(), value->GetStringLength());
}

std::int64_t Fields::Integer(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
  } else if (!value->IsInt64()) {
    // A number written with a fraction, such as 2.0, is refused too, and so is one outside the
    // 64-bit signed range.
    Fail(name, "must be an integer");
  } else {
    return value->GetInt64();
  }
  return 0;
}

std::optional<std::int64_t> Fields::OptionalInteger(const char* name) {
  if (Find(name) == nullptr) return std::nullopt;
  // A value of the wrong type gives 0, not "no value"; only status() tells it from a real 0.
  return Integer(name);
}

std::optional<bool> Fields::OptionalBool(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->IsBool()) {
    Fail(name, "must be true or false");
    return std::nullopt;
  }
  return value->GetBool();
}

double Fields::Number(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
  } else if (!value->IsNumber()) {
    Fail(name, "must be a number");
  } else {
    // Integers are accepted as well: 2 reads as 2.0.
    return value->GetDouble();
  }
  return 0;
}

std::optional<double> Fields::OptionalNumber(const char* name) {
  if (Find(name) == nullptr) return std::nullopt;
  return Number(name);
}

void Fields::RefuseOthers(std::string_view what) {
  // An earlier failure stands, so a missing or mistyped field is reported ahead of an unknown one.
  if (!status_.ok()) return;
  std::string known;
  for (const std::string& name : asked_) known += (known.empty() ? "" : ", ") + name;
  for (const auto& member : object_.GetObject()) {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    // If only "hours" was read, {"hours":1,"minutes":2} fails on "minutes" and the message lists
    // hours as known.
    if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) {
      status_ = Outcome::Error("\"" + name + "\" is not a member of " + std::string(what) + " (known: " + known + ")",
                              kHttpBadRequest);
      return;
    }
  }
}

std::vector<std::string> Fields::TextList(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
    return {};
  }
  std::vector<std::string> texts;
  if (value->IsArray()) {
    for (const rapidjson::Value& element : value->GetArray()) {
      if (!element.IsString()) break;
      texts.emplace_back(element.GetString(), element.GetStringLength());
    }
    // The loop stops at the first element that is not a string, which leaves the list short:
    // ["a",7,"b"] gives 1 against 3 and fails. An empty array gives 0 against 0 and is accepted.
    if (texts.size() == value->Size()) return texts;
  }
  Fail(name, "must be an array of strings");
  return {};
}

std::map<std::string, std::string> Fields::OptionalTextMap(const char* name) {
  std::map<std::string, std::string> texts;
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) return texts;
  if (value->IsObject()) {
    for (const auto& member : value->GetObject()) {
      if (!member.value.IsString()) break;
      texts.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                    std::string(member.value.GetString(), member.value.GetStringLength()));
    }
    // The same size test as in TextList. It also refuses a repeated name, since the map keeps one
    // entry where the object has two members.
    if (texts.size() == value->MemberCount()) return texts;
  }
  Fail(name, "must be an object of strings");
  return {};
}

}  // namespace zandrel::sandbox
