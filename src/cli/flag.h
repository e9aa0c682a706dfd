// Command-line flags: the declaration of one flag (name, kind, default,
// usage text), the value readers for whole numbers and on/off words, and the
// FlagSet that holds the values of one command's complete set of flags
// during a run. The same declarations drive parsing, help and completion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "cli/text.h"

namespace zandrel::cli {

enum class FlagKind { kText, kInt, kBool };

struct Flag {
  Text name;              // long name without the dashes: "product-id"
  FlagKind kind = FlagKind::kText;
  Text default_value;     // as text: "table", "0", "false"; empty means the kind's zero
  Text usage;
  char shorthand = 0;     // one-letter form; only the help flag has one ('h')
  bool required = false;  // the handler only runs when the flag is on the line
};

Flag TextFlag(Text name, Text usage, Text default_value = {});
Flag IntFlag(Text name, Text usage, int64_t default_value = 0);
Flag BoolFlag(Text name, Text usage, bool default_value = false);

// The help flag every command receives: -h, --help, "help for <command name>".
Flag HelpFlag(std::string_view command_name);

// "string" for text flags, "int" for whole-number flags, "" for on/off flags.
std::string_view ValueTypeName(FlagKind kind);

// Whole numbers: optional sign, then 0x/0X hexadecimal, 0o/0O or a plain
// leading 0 octal, 0b/0B binary, decimal otherwise; underscores may separate
// digits (and a base prefix from the first digit). Fails with a reason such
// as `parsing "abc": invalid syntax` or `parsing "1e99": value out of range`.
Result<int64_t> ParseInteger(std::string_view text);

// On/off words: 1 t T TRUE true True, 0 f F FALSE false False.
Result<bool> ParseOnOff(std::string_view text);
bool IsOffWord(std::string_view text);

// The value of one flag during a run.
struct FlagValue {
  explicit FlagValue(Flag declared, bool from_ancestor = false)
      : flag(std::move(declared)), inherited(from_ancestor) {}

  Flag flag;
  bool inherited = false;  // declared as a global flag by an ancestor
  bool changed = false;    // appeared on the command line
  std::string text;
  int64_t integer = 0;
  bool on = false;
};

// One command's complete set of flags (its own, its help flag and the
// global flags it inherits), each starting at its default.
class FlagSet {
 public:
  FlagSet() = default;
  explicit FlagSet(std::vector<FlagValue> values);

  FlagValue* Find(std::string_view name);
  const FlagValue* Find(std::string_view name) const;
  FlagValue* FindShorthand(char letter);

  // Sets the flag from its text form and marks it changed; a value that
  // cannot be read leaves the flag as it was and yields the plain error
  // 'invalid argument "<text>" for "-s, --name" flag: <reason>'.
  Status Set(FlagValue& value, std::string_view text);

  // Reads the arguments, setting flags, and returns the positional ones.
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);

  const std::vector<FlagValue>& values() const { return values_; }

 private:
  Status ParseLong(const std::vector<std::string>& args, size_t& index);
  Status ParseShorthands(const std::vector<std::string>& args, size_t& index);

  std::vector<FlagValue> values_;
};

// Sets a FlagValue's fields from its declared default.
void ResetToDefault(FlagValue& value);

}  // namespace zandrel::cli
