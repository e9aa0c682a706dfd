/*
 * Turns command-line words into typed flag values. FlagSet::Parse walks the words and hands those
 * that start with a dash to ParseLong or ParseShorthands, which look up the flag and store its
 * value through Set. Set and ResetToDefault share the same value readers, so a declared default is
 * read by the same rules as typed text. Constructing a FlagSet puts its entries at their defaults,
 * and parsing then overwrites them in place. The first error ends parsing, with flags set before
 * it keeping their new values.
 */
#include "cli/flag.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "base/quote.h"

namespace zandrel::cli {

Flag TextFlag(Text name, Text usage, Text default_value) {
  // The initializers follow the field order of Flag; shorthand and required are left at their
  // declared defaults, 0 and false.
  return Flag{std::move(name), FlagKind::kText, std::move(default_value), std::move(usage)};
}

Flag IntFlag(Text name, Text usage, int64_t default_value) {
  // Zero, the usual default, is a literal: a made text would be allocated.
  Text preset = default_value == 0 ? Text("0") : Text(std::to_string(default_value));
  return Flag{std::move(name), FlagKind::kInt, std::move(preset), std::move(usage)};
}

Flag BoolFlag(Text name, Text usage, bool default_value) {
  return Flag{std::move(name), FlagKind::kBool, default_value ? "true" : "false", std::move(usage)};
}

Flag HelpFlag(std::string_view command_name) {
  Flag flag = BoolFlag("help", "help for " + std::string(command_name));
  flag.shorthand = 'h';
  return flag;
}

std::string_view ValueTypeName(FlagKind kind) {
  switch (kind) {
    case FlagKind::kText: return "string";
    case FlagKind::kInt: return "int";
    case FlagKind::kBool: return "";
  }
  return "";
}

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only stand between digits, or between a base prefix and a
// digit.
bool UnderscoresWellPlaced(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  // The last character's class is enough to judge an underscore: "1__2" fails because the second
  // one follows '_', and "_1" because the first one follows '^'.
  char last = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // Counting the prefix as a digit is what lets "0x_1" pass.
    last = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const bool digit = (c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f');
    if (digit) {
      last = '0';
    } else if (c == '_') {
      if (last != '0') return false;
      last = '_';
    } else {
      if (last == '_') return false;
      last = '!';
    }
  }
  return last != '_';
}

// Both error builders expect the caller's full text, so the message shows the sign and prefix that
// ParseInteger has already stripped from its working view.
Status SyntaxError(std::string_view text) {
  return Status::Error("parsing " + QuoteText(text) + ": invalid syntax");
}
Status RangeError(std::string_view text) {
  return Status::Error("parsing " + QuoteText(text) + ": value out of range");
}

}  // namespace

Result<int64_t> ParseInteger(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return SyntaxError(text);
  int base = 10;
  if (s[0] == '0') {
    // At least three characters are needed for a prefix plus something after it. A bare "0x" falls
    // to the octal branch instead, where the leftover "x" is a syntax error.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A plain leading zero means octal: "010" gives 8, and "08" is a syntax error.
      base = 8;
      s.remove_prefix(1);
    }
  }
  // The magnitude is read unsigned so that the most negative value fits.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  // from_chars knows no underscores, so they are removed from a copy here and their positions are
  // checked afterwards on the original text.
  std::string digits(s);
  const bool underscores = std::erase(digits, '_') > 0;
  uint64_t magnitude = 0;
  // Nothing is left for "0", whose only digit was taken as the octal marker, and the magnitude
  // stays 0. Inputs such as "_" or "0x_" also get here empty, but the underscore check below
  // rejects them.
  if (!digits.empty()) {
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, magnitude, base);
    // A bad digit anywhere is a syntax error, even after too many digits.
    if (stop != end) return SyntaxError(text);
    if (error == std::errc::result_out_of_range) return RangeError(text);
  }
  if (underscores && !UnderscoresWellPlaced(text)) return SyntaxError(text);
  // kLimit is 2^63, which only a negative number may reach: "-9223372036854775808" is accepted,
  // the same digits without the sign are out of range.
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) return RangeError(text);
  // Negation is done in unsigned arithmetic, where wrapping is defined; negating 2^63 as an
  // int64_t would overflow. For 5 this yields 2^64 - 5, which converts to -5.
  if (negative) return static_cast<int64_t>(~magnitude + 1);
  return static_cast<int64_t>(magnitude);
}

// Only the exact spellings count, so "tRue" and "yes" are syntax errors.
Result<bool> ParseOnOff(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    return true;
  }
  if (IsOffWord(text)) return false;
  return SyntaxError(text);
}

// A false result does not mean "on": words that ParseOnOff cannot read also give false.
bool IsOffWord(std::string_view text) {
  return text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False";
}

void ResetToDefault(FlagValue& value) {
  // All value fields are cleared first, then only the one matching the kind is filled. An empty or
  // unreadable default therefore leaves the kind's zero.
  value.changed = false;
  value.text.clear();
  value.integer = 0;
  value.on = false;
  const std::string_view preset = value.flag.default_value;
  switch (value.flag.kind) {
    case FlagKind::kText: value.text = preset; break;
    case FlagKind::kInt: {
      if (preset.empty()) break;
      Result<int64_t> parsed = ParseInteger(preset);
      if (parsed.ok()) value.integer = *parsed;
      break;
    }
    case FlagKind::kBool: {
      if (preset.empty()) break;
      Result<bool> parsed = ParseOnOff(preset);
      if (parsed.ok()) value.on = *parsed;
      break;
    }
  }
}

FlagSet::FlagSet(std::vector<FlagValue> values) : values_(std::move(values)) {
  for (FlagValue& value : values_) ResetToDefault(value);
}

// Returns the first entry with that name, or null. The pointer refers into values_, so it must not
// outlive the set.
FlagValue* FlagSet::Find(std::string_view name) {
  for (FlagValue& value : values_) {
    if (value.flag.name == name) return &value;
  }
  return nullptr;
}

const FlagValue* FlagSet::Find(std::string_view name) const {
  return const_cast<FlagSet*>(this)->Find(name);
}

FlagValue* FlagSet::FindShorthand(char letter) {
  for (FlagValue& value : values_) {
    // Zero marks a flag without a short form; without the first test, a NUL character in an
    // argument would match such a flag.
    if (value.flag.shorthand != 0 && value.flag.shorthand == letter) return &value;
  }
  return nullptr;
}

Status FlagSet::Set(FlagValue& value, std::string_view text) {
  // Reading text cannot fail, so that case leaves this status untouched; the other two overwrite
  // it with their reader's result.
  Status failure;
  switch (value.flag.kind) {
    case FlagKind::kText:
      value.text = std::string(text);
      break;
    case FlagKind::kInt: {
      Result<int64_t> parsed = ParseInteger(text);
      if (parsed.ok()) value.integer = *parsed;
      failure = parsed.status();
      break;
    }
    case FlagKind::kBool: {
      Result<bool> parsed = ParseOnOff(text);
      if (parsed.ok()) value.on = *parsed;
      failure = parsed.status();
      break;
    }
  }
  if (!failure.ok()) {
    std::string shown = "--" + std::string(value.flag.name);
    if (value.flag.shorthand != 0) shown = std::string("-") + value.flag.shorthand + ", " + shown;
    return Status::Error("invalid argument " + QuoteText(text) + " for " + QuoteText(shown) +
                         " flag: " + failure.message());
  }
  // Reached only after a successful read. CheckRequiredFlags relies on this mark, so giving a flag
  // its default value explicitly still counts as setting it. A repeated flag ends with its last
  // value.
  value.changed = true;
  return Status::OK();
}

// Flags and positional words may be mixed: with an int flag "count", {"a", "--count", "5", "b"}
// returns {"a", "b"}. The index goes to the helpers by reference so that the loop skips a value
// they consumed.
Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Everything after "--" is positional, and the marker itself is dropped. A "--" that follows a
    // flag awaiting its value never gets here, because the helper has consumed it as that value.
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);  // includes a lone "-"
      continue;
    }
    Status status = arg[1] == '-' ? ParseLong(args, i) : ParseShorthands(args, i);
    if (!status.ok()) return status;
  }
  return positional;
}

// --name, --name=value or --name value; `index` moves past a consumed value.
Status FlagSet::ParseLong(const std::vector<std::string>& args, size_t& index) {
  const std::string& arg = args[index];
  const std::string_view body = std::string_view(arg).substr(2);
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return Status::Error("bad flag syntax: " + arg);
  }
  // The split is at the first "=", so "--name=a=b" yields the value "a=b" and "--name=" an empty
  // one.
  const size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  FlagValue* value = Find(name);
  if (value == nullptr) return Status::Error("unknown flag: --" + std::string(name));
  if (equals != std::string_view::npos) return Set(*value, body.substr(equals + 1));
  // An on/off flag never takes the next word: "--help false" switches help on and leaves "false"
  // as a positional argument. Turning it off needs "--help=false".
  if (value->flag.kind == FlagKind::kBool) return Set(*value, "true");
  // The next word is taken even when it starts with a dash, so "--count -5" reads -5.
  if (index + 1 < args.size()) return Set(*value, args[++index]);
  return Status::Error("flag needs an argument: " + arg);
}

// A group of one-letter flags such as -h; a letter followed by "=" takes the
// rest of the group as its value.
Status FlagSet::ParseShorthands(const std::vector<std::string>& args, size_t& index) {
  std::string_view letters = std::string_view(args[index]).substr(1);
  while (!letters.empty()) {
    const char letter = letters[0];
    FlagValue* value = FindShorthand(letter);
    if (value == nullptr) {
      return Status::Error("unknown shorthand flag: " +
                           QuoteCharacter(static_cast<unsigned char>(letter)) + " in -" +
                           std::string(letters));
    }
    // This test comes before the kind is looked at, so "-h=false" works for on/off flags too.
    if (letters.size() >= 2 && letters[1] == '=') return Set(*value, letters.substr(2));
    if (value->flag.kind == FlagKind::kBool) {
      if (Status s = Set(*value, "true"); !s.ok()) return s;
      letters.remove_prefix(1);
      continue;
    }
    // For a flag that needs a value, the rest of the group is the value, as in "-n5"; only when
    // the letter stands last is the next word used.
    if (letters.size() > 1) return Set(*value, letters.substr(1));
    if (index + 1 < args.size()) return Set(*value, args[++index]);
    return Status::Error("flag needs an argument: " + QuoteCharacter(static_cast<unsigned char>(letter)) +
                         " in -" + std::string(letters));
  }
  return Status::OK();
}

}  // namespace zandrel::cli
