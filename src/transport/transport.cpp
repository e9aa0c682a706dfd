#include "transport/transport.h"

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

std::string SizeInWords(uint64_t bytes) {
  struct Unit {
    uint64_t size;
    const char* name;
  };
  for (const Unit& unit : {Unit{uint64_t{1} << 30, "GiB"}, Unit{uint64_t{1} << 20, "MiB"},
                           Unit{uint64_t{1} << 10, "KiB"}}) {
    if (bytes >= unit.size && bytes % unit.size == 0) {
      return std::to_string(bytes / unit.size) + " " + unit.name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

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

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace zandrel
