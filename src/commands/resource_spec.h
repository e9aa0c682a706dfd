// The resource commands described as data: each command's texts, flags and
// the one request it sends. One generic handler (resource_command.cpp) turns
// a row of this table into a request; adding an endpoint is adding a row.
#pragma once

#include <string>
#include <vector>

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
  std::string name;  // without dashes; query/body key is the name with '_' for '-'
  cli::FlagKind kind = cli::FlagKind::kText;
  std::string usage;
  bool required = false;
  Destination destination = Destination::kNone;
  Inclusion inclusion = Inclusion::kAlways;
  BodyKind body_kind = BodyKind::kText;
};

struct GroupSpec {
  std::vector<std::string> parent_path;  // names below the root, e.g. {"payments"}
  std::string use;
  std::string short_text;
  std::string long_text;
};

struct ResourceSpec {
  std::vector<std::string> parent_path;  // the group the command hangs under
  std::string use;                       // "get [id]" for identifier commands
  std::string short_text;
  std::string long_text;
  std::vector<FlagSpec> flags;
  std::string method;
  std::string path;             // under /api/v1/, ":id" for the identifier
  bool authenticated = true;    // false only for agents register
  bool sends_body = false;      // true: a JSON object body is always sent
};

// In attachment order within each group.
const std::vector<GroupSpec>& ResourceGroups();
const std::vector<ResourceSpec>& ResourceCommands();

}  // namespace zandrel::commands
