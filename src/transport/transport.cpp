#include "transport/transport.h"

#include <iterator>

namespace zandrel {
namespace {

bool IsTokenChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control characters other than tab could end the header line early.
bool IsValidHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

Status CheckHeaders(const std::vector<HttpHeader>& headers) {
  for (const auto& [name, value] : headers) {
    if (!IsHttpToken(name)) return Status::SendFailed("invalid header field name \"" + name + "\"");
    if (!IsValidHeaderValue(value)) {
      return Status::SendFailed("invalid header field value for \"" + name + "\"");
    }
  }
  return Status::OK();
}

std::string SizeInWords(uint64_t bytes) {
  constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + kUnits[unit];
}

void DeliverBody(const HttpRequest& request, HttpResponse& response) {
  if (response.body.size() > request.max_body_bytes) {
    response.body.resize(request.max_body_bytes);
    if (response.body_status.ok()) {
      response.body_status =
          Status::ReadFailed("the answer is larger than " + SizeInWords(request.max_body_bytes));
    }
  }
  if (!request.body_sink) return;
  if (!response.body.empty()) {
    Status sunk = request.body_sink(response.body);
    if (!sunk.ok() && response.body_status.ok()) response.body_status = std::move(sunk);
  }
  response.body.clear();
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace zandrel
