/*
 * Walks a row's flags once and parts them by destination: query flags go into a map as text, body
 * flags pass Included and EncodeValue and are collected as key and JSON text. EncodeObject joins
 * the collected members last, so a value that cannot be encoded ends the build before a body
 * exists. Both kinds of key come from KeyForFlag.
 */
#include "commands/request_builder.h"

#include <algorithm>
#include <utility>

#include "commands/options_list.h"
#include "json/json.h"

namespace zandrel::commands {
namespace {

// One body member, already encoded as JSON text.
using EncodedMember = std::pair<std::string, std::string>;

bool Included(const FlagSpec& flag, const cli::Invocation& invocation) {
  switch (flag.inclusion) {
    case Inclusion::kAlways:
      return true;
    case Inclusion::kWhenNonEmpty:
      return !invocation.GetString(flag.name).empty();
    case Inclusion::kWhenGiven:
      return invocation.Changed(flag.name);
  }
  return false;
}

// An absent list gives null and an empty one gives [], so the two stay distinct in the body.
std::string EncodeTextList(const std::optional<std::vector<std::string>>& list) {
  if (!list) return "null";
  std::string out = "[";
  for (size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out += ',';
    json::AppendQuoted((*list)[i], &out);
  }
  out += ']';
  return out;
}

Result<std::string> EncodeValue(const FlagSpec& flag, const cli::Invocation& invocation) {
  std::string out;
  switch (flag.body_kind) {
    case BodyKind::kText:
      json::AppendQuoted(invocation.GetString(flag.name), &out);
      return out;
    case BodyKind::kInt:
      return std::to_string(invocation.GetInt(flag.name));
    case BodyKind::kBool:
      return std::string(invocation.GetBool(flag.name) ? "true" : "false");
    case BodyKind::kTextList: {
      auto list = ParseOptionsList(invocation.GetString(flag.name));
      if (!list.ok()) {
        return list.status().Wrap("invalid --" + std::string(flag.name) +
                                  " format, expected JSON array of strings");
      }
      return EncodeTextList(*list);
    }
  }
  return out;
}

// Sorting by key makes the text independent of the order of the flags in the row: product-id,
// name, amount come out as amount, name, product_id.
std::string EncodeObject(std::vector<EncodedMember> members) {
  std::sort(members.begin(), members.end(),
            [](const EncodedMember& a, const EncodedMember& b) { return a.first < b.first; });
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    json::AppendQuoted(members[i].first, &out);
    out += ':';
    // The value is JSON text already; quoting it here would turn 999 into "999".
    out += members[i].second;
  }
  out += '}';
  return out;
}

}  // namespace

std::string KeyForFlag(std::string_view flag_name) {
  std::string key(flag_name);
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

Result<RequestParts> BuildRequest(const ResourceSpec& row, const cli::Invocation& invocation,
                                  const std::vector<std::string>& args) {
  RequestParts parts;
  // Without an argument the id is present but empty.
  if (row.path.find(":id") != std::string_view::npos) {
    parts.path_params = client::Params{{"id", args.empty() ? std::string() : args.front()}};
  }
  std::vector<EncodedMember> members;
  for (const FlagSpec& flag : row.flags) {
    if (flag.destination == Destination::kQuery) {
      // Created at the first query flag, so a row without one leaves query_params absent.
      if (!parts.query_params) parts.query_params.emplace();
      (*parts.query_params)[KeyForFlag(flag.name)] = invocation.GetString(flag.name);
    } else if (flag.destination == Destination::kBody && Included(flag, invocation)) {
      auto value = EncodeValue(flag, invocation);
      if (!value.ok()) return value.status();
      members.emplace_back(KeyForFlag(flag.name), std::move(*value));
    }
  }
  // A row that sends a body gets "{}" when no member was included.
  if (row.sends_body) parts.body = EncodeObject(std::move(members));
  return parts;
}

}  // namespace zandrel::commands
