// Building request URLs. The input's pieces (split at zero bytes) are a base
// URL, a method, a path template, an identifier and query names and values.
// An escaped path segment holds only URL-safe bytes and unescapes to the
// identifier; an encoded query decodes to the parameters; a request that
// passes the checks reaches the transport with the base URL in front and no
// space or control character in its URL, and one that fails them sends
// nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"
#include "fuzz_input.h"
#include "platform/streams.h"
#include "testing/fake_transport.h"

using zandrel::fuzz::Expect;
namespace client = zandrel::client;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes %XX escapes, and "+" as a space when `plus_is_space`; nullopt for
// a malformed escape.
std::optional<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(plus_is_space && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

bool IsSegmentByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~$&+:=@%").find(static_cast<char>(c)) != std::string_view::npos;
}

void CheckSegment(const std::string& value) {
  const std::string segment = client::EscapePathSegment(value);
  for (unsigned char c : segment) Expect(IsSegmentByte(c), "a path segment holds URL-safe bytes");
  Expect(Unescape(segment, false) == value, "a path segment unescapes to its value");
}

void CheckQuery(const client::Params& params) {
  const std::string query = client::EncodeQuery(params);
  client::Params decoded;
  size_t start = 0;
  while (!params.empty() && start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair = std::string_view(query).substr(start, end - start);
    const size_t equals = pair.find('=');
    Expect(equals != std::string_view::npos, "every query pair has a \"=\"");
    auto name = Unescape(pair.substr(0, equals), true);
    auto value = Unescape(pair.substr(equals + 1), true);
    Expect(name && value, "query escapes are well formed");
    decoded.emplace(*name, *value);
    start = end + 1;
  }
  Expect(decoded == params, "a query decodes to its parameters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces =
      zandrel::fuzz::SplitAtZeros(zandrel::fuzz::AsText(data, size), 9);
  auto piece = [&pieces](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
  const std::string base = piece(0);
  const std::string method = piece(1).empty() ? "GET" : piece(1);
  const std::string path_template = piece(2);
  const client::Params path_params{{"id", piece(3)}};
  client::Params query;
  for (size_t i = 4; i + 1 < pieces.size(); i += 2) query[pieces[i]] = pieces[i + 1];

  CheckSegment(piece(3));
  CheckQuery(query);

  // Without a scripted answer every request is refused.
  zandrel::testing::FakeTransport refusing;
  const std::unique_ptr<zandrel::Transport> transport = refusing.Factory()();
  zandrel::StringOutputStream err;
  client::Client api = client::Client::New(base, "key", *transport, [](std::chrono::seconds) {}, err);
  auto answer = api.Request(method, path_template, &path_params, &query, std::nullopt);
  Expect(!answer.ok(), "the fake transport answers nothing");
  if (refusing.requests().empty()) return 0;
  Expect(refusing.requests().size() == 1, "one request, no retry after a refusal");
  const std::string& url = refusing.requests()[0].url;
  std::string kept_base = base;
  while (!kept_base.empty() && kept_base.back() == '/') kept_base.pop_back();
  Expect(url.rfind(client::EscapeSpaces(kept_base), 0) == 0, "the URL starts with the base URL");
  for (unsigned char c : url) Expect(c > 0x20 && c != 0x7F, "no space or control character in the URL");
  Expect(client::CheckRequest(method, url).ok(), "the URL sent passes the checks");
  return 0;
}
