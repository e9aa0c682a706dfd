// The config.json codec: any bytes either decode or fail with a message, a
// decoded record encodes into the file's layout and decodes back to itself,
// and a record made from the input (its two fields split at the first zero
// byte) survives encoding and decoding once its text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/format.h"
#include "fuzz_input.h"

using zandrel::fuzz::Expect;
namespace config = zandrel::config;

namespace {

bool Same(const config::Config& a, const config::Config& b) {
  return a.APIKey == b.APIKey && a.BaseURL == b.BaseURL;
}

// Encodes and decodes `record`, which must come back whole.
void RoundTrip(const config::Config& record) {
  const std::string encoded = config::EncodeConfig(record);
  Expect(encoded.empty() || encoded.back() == '}', "the file ends with its closing brace");
  auto decoded = config::DecodeConfig(encoded);
  Expect(decoded.ok(), "an encoded record decodes");
  Expect(Same(*decoded, record), "a record decodes to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zandrel::fuzz::AsText(data, size);
  auto decoded = config::DecodeConfig(text);
  if (decoded.ok()) {
    RoundTrip(*decoded);
  } else {
    Expect(!decoded.status().message().empty(), "a decoding error says why");
  }

  // Encoding replaces invalid UTF-8, so the record is taken after one pass.
  const std::vector<std::string> fields = zandrel::fuzz::SplitAtZeros(text, 2);
  config::Config record{fields[0], fields.size() > 1 ? fields[1] : ""};
  auto normalized = config::DecodeConfig(config::EncodeConfig(record));
  Expect(normalized.ok(), "any record encodes into a decodable file");
  RoundTrip(*normalized);
  return 0;
}
