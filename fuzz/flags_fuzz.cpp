// The flag parser on any list of arguments (the input split at zero bytes)
// over a flag set of every kind, and the whole-number reader on each
// argument: what it accepts in plain decimal is the decimal value, and every
// value it yields reads back from its decimal text.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/flag.h"
#include "fuzz_input.h"

using zandrel::fuzz::Expect;
namespace cli = zandrel::cli;

namespace {

cli::FlagSet NewFlagSet() {
  std::vector<cli::FlagValue> values;
  values.emplace_back(cli::TextFlag("output", "Output format", "table"), true);
  values.emplace_back(cli::BoolFlag("json", "Output as JSON"), true);
  values.emplace_back(cli::TextFlag("product-id", "Product ID"));
  values.emplace_back(cli::IntFlag("limit", "Maximum results", 20));
  values.emplace_back(cli::BoolFlag("verbose", "More output", true));
  values.emplace_back(cli::HelpFlag("list"));
  return cli::FlagSet(std::move(values));
}

// Plain decimal: an optional "-", then digits without a leading zero.
bool IsPlainDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void CheckInteger(std::string_view text) {
  auto parsed = cli::ParseInteger(text);
  if (IsPlainDecimal(text)) {
    int64_t expected = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
    const bool fits = error == std::errc() && end == text.data() + text.size();
    Expect(parsed.ok() == fits, "plain decimals are read exactly when they fit");
    if (fits) Expect(*parsed == expected, "plain decimals keep their value");
  }
  if (parsed.ok()) {
    auto again = cli::ParseInteger(std::to_string(*parsed));
    Expect(again.ok() && *again == *parsed, "a value reads back from its decimal text");
  } else {
    Expect(!parsed.status().message().empty(), "a rejection says why");
  }
  (void)cli::ParseOnOff(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args =
      zandrel::fuzz::SplitAtZeros(zandrel::fuzz::AsText(data, size), 64);
  for (const std::string& arg : args) CheckInteger(arg);

  cli::FlagSet flags = NewFlagSet();
  auto positional = flags.Parse(args);
  if (positional.ok()) {
    Expect(positional->size() <= args.size(), "no more positional arguments than arguments");
  } else {
    Expect(!positional.status().message().empty(), "a parsing error says why");
  }
  return 0;
}
