/*
 * Converts a Config to and from its JSON text. Encoding appends the non-empty fields straight to a
 * string, while decoding parses the whole text into a value tree and then copies the known members
 * out by name. Both directions share the name constants, so a field is read back under the name it
 * was written with. A failure in the parser or in a field is returned in place of a partly filled
 * Config.
 */
#include "config/format.h"

#include "json/json.h"

namespace zandrel::config {
namespace {

constexpr std::string_view kAPIKeyName = "api_key";
constexpr std::string_view kBaseURLName = "base_url";

std::string_view KindName(json::Value::Kind kind) {
  switch (kind) {
    case json::Value::Kind::kNull: return "null";
    case json::Value::Kind::kBool: return "bool";
    case json::Value::Kind::kNumber: return "number";
    case json::Value::Kind::kString: return "string";
    case json::Value::Kind::kArray: return "array";
    case json::Value::Kind::kObject: return "object";
  }
  return "value";
}

// Stores the member matching `name` into *field; null leaves it empty.
Status DecodeField(const json::Value& object, std::string_view name, std::string* field) {
  const json::Value* member = object.FindCaseInsensitive(name);
  // An absent member is a success as well, and *field keeps what it held.
  if (member == nullptr || member->is_null()) return Status::OK();
  if (!member->is_string()) {
    // For {"api_key": 5} this reads "json: cannot unmarshal number into field Config.api_key of
    // type string".
    return Status::Error("json: cannot unmarshal " + std::string(KindName(member->kind())) +
                         " into field Config." + std::string(name) + " of type string");
  }
  field->assign(member->AsString());
  return Status::OK();
}

void AppendMember(std::string_view name, std::string_view value, std::string* out) {
  // A size of 1 means that only the opening brace is there, so the first member gets no comma. The
  // caller must start *out with exactly one character.
  out->append(out->size() == 1 ? "\n  " : ",\n  ");
  json::AppendQuoted(name, out);
  out->append(": ");
  json::AppendQuoted(value, out);
}

}  // namespace

std::string EncodeConfig(const Config& config) {
  std::string out = "{";
  if (!config.APIKey.empty()) AppendMember(kAPIKeyName, config.APIKey, &out);
  if (!config.BaseURL.empty()) AppendMember(kBaseURLName, config.BaseURL, &out);
  out.append(out.size() == 1 ? "}" : "\n}");
  return out;
}

Result<Config> DecodeConfig(std::string_view text) {
  Result<json::Value> parsed = json::Parse(text);
  if (!parsed.ok()) return parsed.status();
  Config config;
  // A bare null decodes to nothing at all, like a null member.
  if (parsed->is_null()) return config;
  if (!parsed->is_object()) {
    return Status::Error("json: cannot unmarshal " + std::string(KindName(parsed->kind())) +
                         " into value of type Config");
  }
  Status decoded = DecodeField(*parsed, kAPIKeyName, &config.APIKey);
  // Runs only if the first field decoded, so when both have a wrong type the error names api_key.
  if (decoded.ok()) decoded = DecodeField(*parsed, kBaseURLName, &config.BaseURL);
  if (!decoded.ok()) return decoded;
  return config;
}

}  // namespace zandrel::config
