// The resource commands described as data: each command's texts, flags and
// the one request it sends. One generic handler (resource_command.cpp) turns
// a row of this table into a request; adding an endpoint is adding a row.
// The table is constant data, built by the compiler: a run reads it without
// constructing or allocating anything.
#pragma once

#include <span>
#include <string_view>

#include "cli/flag.h"

namespace zandrel::commands {

// Where a flag's value goes in the request.
enum class Destination { kNone, kQuery, kBody };

// When a body key is included.
enum class Inclusion { kAlways, kWhenNonEmpty, kWhenGiven };

// The JSON kind of a body value; kTextList is a JSON array of strings parsed
// from the flag's text (votes topics create --options).
enum class BodyKind { kText, kInt, kBool, kTextList };

struct FlagSpec {
  std::string_view name;  // without dashes; query/body key is the name with '_' for '-'
  cli::FlagKind kind = cli::FlagKind::kText;
  std::string_view usage;
  bool required = false;
  Destination destination = Destination::kNone;
  Inclusion inclusion = Inclusion::kAlways;
  BodyKind body_kind = BodyKind::kText;
};

struct GroupSpec {
  std::string_view parent_path;  // names below the root, space-separated: "payments"
  std::string_view use;
  std::string_view short_text;
  std::string_view long_text;
};

struct ResourceSpec {
  std::string_view parent_path;  // the group the command hangs under: "payments links"
  std::string_view use;          // "get [id]" for identifier commands
  std::string_view short_text;
  std::string_view long_text;
  std::span<const FlagSpec> flags = {};
  std::string_view method;
  std::string_view path;         // under /api/v1/, ":id" for the identifier
  bool authenticated = true;     // false only for agents register
  bool sends_body = false;       // true: a JSON object body is always sent
};

// In attachment order within each group.
std::span<const GroupSpec> ResourceGroups();
std::span<const ResourceSpec> ResourceCommands();

}  // namespace zandrel::commands
