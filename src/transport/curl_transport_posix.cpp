// The Linux HTTPS transport, on libcurl. libcurl is not linked: it is opened
// with dlopen on the first Send, so a run that sends nothing never loads it
// (nor the TLS library behind it) and starts as fast as a plain program.
// libcurl makes one exchange per hop; this file follows redirects and picks
// each hop's proxy itself.
#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "transport/proxy_env.h"
#include "transport/redirect.h"
#include "transport/transport.h"

namespace zandrel {
namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The libcurl functions this transport calls, resolved at run time.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

Result<CurlApi> OpenCurl() {
  // Never closed: the library stays until the process ends.
  void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return Status::SendFailed(std::string("cannot load the HTTPS library: ") +
                             (reason != nullptr ? reason : kCurlLibrary));
  }
  CurlApi api;
  std::string missing;
  Resolve(library, "curl_global_init", api.global_init, missing);
  Resolve(library, "curl_easy_init", api.easy_init, missing);
  Resolve(library, "curl_easy_setopt", api.easy_setopt, missing);
  Resolve(library, "curl_easy_perform", api.easy_perform, missing);
  Resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing);
  Resolve(library, "curl_easy_cleanup", api.easy_cleanup, missing);
  Resolve(library, "curl_easy_strerror", api.easy_strerror, missing);
  Resolve(library, "curl_slist_append", api.slist_append, missing);
  Resolve(library, "curl_slist_free_all", api.slist_free_all, missing);
  if (!missing.empty()) {
    return Status::SendFailed(std::string(kCurlLibrary) + " lacks " + missing);
  }
  CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    return Status::SendFailed(std::string("cannot initialise libcurl: ") + api.easy_strerror(rc));
  }
  return api;
}

// Loads libcurl on the first call; later calls return the same outcome.
const Result<CurlApi>& Curl() {
  static const Result<CurlApi> api = OpenCurl();
  return api;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Collects one answer while libcurl runs. libcurl reports the header blocks
// of interim (1xx) answers too; each new status line starts over, so only the
// final answer's headers and body remain.
struct Exchange {
  HttpResponse response;
  int status = 0;
  // The header block of the answer that Send returns is complete: a failure
  // from here on is a failure to read the body.
  bool final_headers_done = false;

  void OnHeaderLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
      response.headers.clear();
      response.body.clear();
      status = ParseStatus(line);
      final_headers_done = false;
      return;
    }
    if (final_headers_done) return;  // trailers after a chunked body
    std::string_view trimmed = TrimSpace(line);
    if (trimmed.empty()) {
      final_headers_done = !(status >= 100 && status < 200);
      if (final_headers_done) ReserveForBody();
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
      response.headers.back().second.append(" ").append(trimmed);  // folded line
      return;
    }
    size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(TrimSpace(trimmed.substr(0, colon)));
    std::string value(TrimSpace(trimmed.substr(colon + 1)));
    response.headers.emplace_back(std::move(name), std::move(value));
  }

  // Growing the body step by step copies it and touches fresh pages at every
  // step; a declared length lets it be allocated once. The reservation is
  // capped so that a server's claim alone cannot exhaust memory.
  void ReserveForBody() {
    constexpr uint64_t kMaxReservation = 256ull << 20;
    auto length = response.Header("Content-Length");
    if (!length) return;
    uint64_t bytes = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bytes);
    if (error != std::errc() || end != length->data() + length->size()) return;
    response.body.reserve(static_cast<size_t>(std::min(bytes, kMaxReservation)));
    AdviseHugePages(response.body.data(), response.body.capacity());
  }

  // A large body is written once, front to back; with 2 MB pages that costs
  // one page fault per 2 MB instead of one per 4 KB.
  static void AdviseHugePages(char* data, size_t size) {
    constexpr uintptr_t kHugePage = 2u << 20;
    if (size < 4 * kHugePage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }

  static int ParseStatus(std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') return 0;
      code = code * 10 + (line[i] - '0');
    }
    return code;
  }

};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->OnHeaderLine(std::string_view(data, size * count));
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->response.body.append(data, size * count);
  return size * count;
}

// "Couldn't connect to server" -> "couldn't connect to server", leaving
// acronyms such as "SSL" alone.
std::string LowerFirst(std::string text) {
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// libcurl's text for the code, followed by the detail it left in the error
// buffer when that adds something.
std::string CurlMessage(const CurlApi& api, CURLcode rc, const char* detail_buffer) {
  std::string summary = api.easy_strerror(rc);
  std::string detail(TrimSpace(detail_buffer));
  if (detail.empty()) return LowerFirst(summary);
  if (detail.find(summary) != std::string::npos) return LowerFirst(detail);
  return LowerFirst(summary) + ": " + LowerFirst(detail);
}

class CurlSession {
 public:
  explicit CurlSession(const CurlApi& api) : api_(api), handle_(api.easy_init()) {}
  ~CurlSession() {
    if (headers_ != nullptr) api_.slist_free_all(headers_);
    if (handle_ != nullptr) api_.easy_cleanup(handle_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // One exchange, no redirect followed, within `timeout` (at least 1 ms),
  // directly or through `proxy`.
  Result<HttpResponse> Send(const HttpRequest& request, std::chrono::milliseconds timeout,
                            const std::optional<ProxyEndpoint>& proxy);

 private:
  // Records the first option libcurl refuses.
  template <typename Value>
  void Set(CURLoption option, Value value) {
    CURLcode rc = api_.easy_setopt(handle_, option, value);
    if (rc != CURLE_OK && setup_error_ == CURLE_OK) setup_error_ = rc;
  }
  void AddHeader(const std::string& line) {
    curl_slist* grown = api_.slist_append(headers_, line.c_str());
    if (grown == nullptr) {
      if (setup_error_ == CURLE_OK) setup_error_ = CURLE_OUT_OF_MEMORY;
      return;
    }
    headers_ = grown;
  }
  Status SetHeaders(const HttpRequest& request, bool sends_body);
  void SetMethodAndBody(const HttpRequest& request, bool sends_body);
  void SetPolicy(std::chrono::milliseconds timeout);
  void SetProxy(const std::optional<ProxyEndpoint>& proxy);

  const CurlApi& api_;
  CURL* handle_;
  curl_slist* headers_ = nullptr;
  CURLcode setup_error_ = CURLE_OK;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  Exchange exchange_;
};

Status CurlSession::SetHeaders(const HttpRequest& request, bool sends_body) {
  bool has_content_type = false;
  if (Status valid = CheckHeaders(request.headers); !valid.ok()) return valid;
  for (const auto& [name, value] : request.headers) {
    has_content_type = has_content_type || EqualsIgnoringAsciiCase(name, "Content-Type");
    // libcurl sends "Name;" as a header with an empty value.
    AddHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise add a form content type to every body and ask
  // the server for "100 Continue" before large ones.
  if (sends_body && !has_content_type) AddHeader("Content-Type:");
  AddHeader("Expect:");
  Set(CURLOPT_HTTPHEADER, headers_);
  return Status::OK();
}

void CurlSession::SetMethodAndBody(const HttpRequest& request, bool sends_body) {
  const std::string& method = request.method;
  if (method == "HEAD") {
    Set(CURLOPT_NOBODY, 1L);
    return;
  }
  if (sends_body) {
    // The body stays in `request` for the whole exchange; libcurl does not copy it.
    static const char kEmpty[] = "";
    const std::string* body = request.body ? &*request.body : nullptr;
    Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    Set(CURLOPT_POSTFIELDS, body ? body->data() : kEmpty);
    if (method != "POST") Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    return;
  }
  Set(CURLOPT_HTTPGET, 1L);
  if (method != "GET") Set(CURLOPT_CUSTOMREQUEST, method.c_str());
}

void CurlSession::SetPolicy(std::chrono::milliseconds timeout) {
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_ERRORBUFFER, error_buffer_);
  Set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Redirects are followed by the transport, hop by hop, so that each hop
  // gets its own proxy decision and Authorization is passed on by our rule.
  Set(CURLOPT_FOLLOWLOCATION, 0L);
  // Only http and https. Older libcurl knows the bit-mask form only.
  if (api_.easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    Set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
  Set(CURLOPT_SSL_VERIFYPEER, 1L);
  Set(CURLOPT_SSL_VERIFYHOST, 2L);
  Set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
  // The path goes out as built; "/../" is not folded away.
  Set(CURLOPT_PATH_AS_IS, 1L);
  // Headers of a proxy's CONNECT answer are not the server's.
  Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Set(CURLOPT_HEADERFUNCTION, &OnHeader);
  Set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange_));
  Set(CURLOPT_WRITEFUNCTION, &OnBody);
  Set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange_));
}

// The proxy was chosen from the environment by our own rules; libcurl's
// reading of the same variables (which differs) is switched off.
void CurlSession::SetProxy(const std::optional<ProxyEndpoint>& proxy) {
  if (!proxy) {
    Set(CURLOPT_PROXY, "");
    return;
  }
  const bool ipv6 = proxy->host.find(':') != std::string::npos;
  const std::string address = proxy->scheme + "://" + (ipv6 ? "[" + proxy->host + "]" : proxy->host) +
                              ":" + std::to_string(proxy->port);
  Set(CURLOPT_PROXY, address.c_str());
  Set(CURLOPT_NOPROXY, "");
  if (!proxy->user.empty() || !proxy->password.empty()) {
    Set(CURLOPT_PROXYUSERNAME, proxy->user.c_str());
    Set(CURLOPT_PROXYPASSWORD, proxy->password.c_str());
  }
}

Result<HttpResponse> CurlSession::Send(const HttpRequest& request,
                                       std::chrono::milliseconds timeout,
                                       const std::optional<ProxyEndpoint>& proxy) {
  if (handle_ == nullptr) return Status::SendFailed("cannot start a libcurl session");
  const std::string& method = request.method;
  bool sends_body = method != "HEAD" && (request.body.has_value() || method == "POST" ||
                                         method == "PUT" || method == "PATCH");
  Set(CURLOPT_URL, request.url.c_str());
  SetPolicy(timeout);
  SetProxy(proxy);
  SetMethodAndBody(request, sends_body);
  if (Status headers = SetHeaders(request, sends_body); !headers.ok()) return headers;
  if (setup_error_ != CURLE_OK) return Status::SendFailed(CurlMessage(api_, setup_error_, ""));

  CURLcode rc = api_.easy_perform(handle_);
  long status = 0;
  api_.easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  if (!exchange_.final_headers_done) {
    // libcurl may take a connection closed inside the header block for the
    // end of an answer.
    std::string message = rc != CURLE_OK ? CurlMessage(api_, rc, error_buffer_)
                                         : "connection closed before the response headers ended";
    return Status::SendFailed(std::move(message));
  }
  HttpResponse response = std::move(exchange_.response);
  response.status = static_cast<int>(status);
  if (rc != CURLE_OK) {
    response.body_status = Status::ReadFailed(CurlMessage(api_, rc, error_buffer_));
  }
  return response;
}

// The time left of a request's overall limit; a limit of 0 means none.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : unlimited_(limit.count() <= 0), end_(std::chrono::steady_clock::now() + limit) {}

  // The limit for the next hop: 0 for none (libcurl's "no limit"), nullopt
  // once the time is used up.
  std::optional<std::chrono::milliseconds> Left() const {
    if (unlimited_) return std::chrono::milliseconds(0);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return left;
  }

 private:
  bool unlimited_;
  std::chrono::steady_clock::time_point end_;
};

Result<std::optional<ProxyEndpoint>> ProxyFor(const EnvLookup& env, std::string_view url) {
  const UrlEndpoint endpoint = EndpointOf(url);
  return ProxyForRequest(env, endpoint.scheme, endpoint.host, endpoint.port);
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TransportOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> Send(const HttpRequest& request) override {
    const Result<CurlApi>& api = Curl();
    if (!api.ok()) return api.status();
    const Deadline deadline(request.timeout);
    const std::string original_host = UrlHost(request.url);
    HttpRequest hop = request;
    for (int hop_number = 1;; ++hop_number) {
      const std::optional<std::chrono::milliseconds> left = deadline.Left();
      if (!left) {
        return Status::SendFailed("timeout was reached: operation timed out after " +
                                 std::to_string(request.timeout.count()) + " milliseconds");
      }
      Result<std::optional<ProxyEndpoint>> proxy = ProxyFor(options_.get_env, hop.url);
      if (!proxy.ok()) return Status::SendFailed(proxy.status().message());
      CurlSession session(*api);
      Result<HttpResponse> answer = session.Send(hop, *left, *proxy);
      if (!answer.ok()) return answer;
      Result<bool> followed = FollowRedirect(*answer, hop_number, original_host, hop);
      if (!followed.ok()) return followed.status();
      if (!*followed) {
        DeliverBody(request, *answer);
        return answer;
      }
    }
  }

 private:
  TransportOptions options_;
};

}  // namespace

std::unique_ptr<Transport> NewDefaultTransport(TransportOptions options) {
  return std::make_unique<CurlTransport>(std::move(options));
}

}  // namespace zandrel
