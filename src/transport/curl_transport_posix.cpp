// The Linux HTTPS transport, on libcurl. libcurl is not linked: it is opened
// with dlopen on the first Send, so a run that sends nothing never loads it
// (nor the TLS library behind it) and starts as fast as a plain program.
// This file only sends one hop with libcurl; redirects, proxies, the time
// limit and the answer's head are the shared core's (hop.h).
#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shared_library.h"
#include "transport/hop.h"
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

Result<CurlApi> OpenCurl() {
  auto library = SharedLibrary::Open(kCurlLibrary, "the HTTPS library", "libcurl4");
  if (!library.ok()) return library.status();
  CurlApi api;
  library->Bind("curl_global_init", api.global_init);
  library->Bind("curl_easy_init", api.easy_init);
  library->Bind("curl_easy_setopt", api.easy_setopt);
  library->Bind("curl_easy_perform", api.easy_perform);
  library->Bind("curl_easy_getinfo", api.easy_getinfo);
  library->Bind("curl_easy_cleanup", api.easy_cleanup);
  library->Bind("curl_easy_strerror", api.easy_strerror);
  library->Bind("curl_slist_append", api.slist_append);
  library->Bind("curl_slist_free_all", api.slist_free_all);
  if (Status bound = library->Complete(); !bound.ok()) return bound;
  CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    return Status::Error(std::string("cannot initialise libcurl: ") + api.easy_strerror(rc));
  }
  return api;
}

// Loads libcurl on the first call; later calls return the same outcome.
const Result<CurlApi>& Curl() {
  static const Result<CurlApi> api = OpenCurl();
  return api;
}

// Gathers the head of the final answer while libcurl runs. libcurl reports
// the header blocks of interim (1xx) answers too; each new status line starts
// over, so only the final answer's head reaches the receiver.
struct Exchange {
  HopReceiver* receiver = nullptr;
  std::string head;
  bool head_done = false;
  bool head_too_large = false;
  // The receiver declined the body or refused a piece of it.
  bool declined = false;
  Status body_failure;

  // False stops the transfer.
  bool OnHeaderLine(std::string_view line) {
    if (head_done) return true;  // trailers after a chunked body
    if (line.substr(0, 5) == "HTTP/") head.clear();
    if (head.size() + line.size() > kMaxHeadBytes) {
      head_too_large = true;
      return false;
    }
    head.append(line);
    if (line != "\r\n" && line != "\n") return true;
    const int status = ParseHead(head).status;
    if (status >= 100 && status < 200) return true;
    head_done = true;
    declined = !receiver->OnHead(head);
    return !declined;
  }

  bool OnBodyPiece(std::string_view piece) {
    body_failure = receiver->OnBody(piece);
    declined = !body_failure.ok();
    return !declined;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  const size_t bytes = size * count;
  return static_cast<Exchange*>(user)->OnHeaderLine(std::string_view(data, bytes)) ? bytes : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  const size_t bytes = size * count;
  return static_cast<Exchange*>(user)->OnBodyPiece(std::string_view(data, bytes)) ? bytes : 0;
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

// The common causes in the words both platforms use; for the rest,
// libcurl's text for the code followed by the detail it left in the error
// buffer when that adds something.
std::string CurlMessage(const CurlApi& api, CURLcode rc, std::string_view detail_buffer) {
  std::string detail(detail_buffer.substr(0, detail_buffer.find('\0')));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  switch (rc) {
    case CURLE_COULDNT_CONNECT: return std::string(kConnectionRefused);
    case CURLE_COULDNT_RESOLVE_HOST: return std::string(kHostNotFound);
    case CURLE_OPERATION_TIMEDOUT: return std::string(kTimeLimitExceeded);
    case CURLE_PARTIAL_FILE: return std::string(kBodyCutShort);
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl words a name mismatch as "no alternative certificate subject
      // name matches target host name" or "... does not match target host name".
      if (detail.find("host name") != std::string::npos) {
        return std::string(kCertificateForOtherHost);
      }
      return std::string(kCertificateNotTrusted);
    default: break;
  }
  std::string summary = api.easy_strerror(rc);
  if (detail.empty()) return LowerFirst(summary);
  if (detail.find(summary) != std::string::npos) return LowerFirst(detail);
  return LowerFirst(summary) + ": " + LowerFirst(detail);
}

// The trusted certificates come from SSL_CERT_FILE and SSL_CERT_DIR when they
// are set, as for other tools built on OpenSSL; otherwise from libcurl's
// defaults.
struct TrustStore {
  std::optional<std::string> file;
  std::optional<std::string> dir;
};

TrustStore TrustStoreFrom(const Env& env) {
  auto nonempty = [&env](std::string_view name) -> std::optional<std::string> {
    std::optional<std::string> value = env.GetEnv(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  return {nonempty("SSL_CERT_FILE"), nonempty("SSL_CERT_DIR")};
}

class CurlSession {
 public:
  CurlSession(const CurlApi& api, HopReceiver& receiver) : api_(api), handle_(api.easy_init()) {
    exchange_.receiver = &receiver;
  }
  ~CurlSession() {
    if (headers_ != nullptr) api_.slist_free_all(headers_);
    if (handle_ != nullptr) api_.easy_cleanup(handle_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  Status Send(const HttpRequest& request, const Deadline& deadline,
              const std::optional<ProxyEndpoint>& proxy, const TrustStore& trust,
              const std::string& user_agent);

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
  void SetHeaders(const HttpRequest& request, bool sends_body);
  void SetMethodAndBody(const HttpRequest& request, bool sends_body);
  void SetPolicy(const Deadline& deadline, const TrustStore& trust, const std::string& user_agent);
  void SetProxy(const std::optional<ProxyEndpoint>& proxy);

  const CurlApi& api_;
  CURL* handle_;
  curl_slist* headers_ = nullptr;
  CURLcode setup_error_ = CURLE_OK;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  Exchange exchange_;
};

void CurlSession::SetHeaders(const HttpRequest& request, bool sends_body) {
  bool has_content_type = false;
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

void CurlSession::SetPolicy(const Deadline& deadline, const TrustStore& trust,
                            const std::string& user_agent) {
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_ERRORBUFFER, error_buffer_);
  Set(CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.Left().count()));
  // Redirects are followed by the shared core, hop by hop, so that each hop
  // gets its own proxy decision and Authorization is passed on by our rule.
  Set(CURLOPT_FOLLOWLOCATION, 0L);
  // Only http and https. Older libcurl knows the bit-mask form only.
  if (api_.easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    Set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
  Set(CURLOPT_SSL_VERIFYPEER, 1L);
  Set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (trust.file) Set(CURLOPT_CAINFO, trust.file->c_str());
  if (trust.dir) Set(CURLOPT_CAPATH, trust.dir->c_str());
  Set(CURLOPT_USERAGENT, user_agent.c_str());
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

// The proxy was chosen from the environment by the shared rules; libcurl's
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

Status CurlSession::Send(const HttpRequest& request, const Deadline& deadline,
                         const std::optional<ProxyEndpoint>& proxy, const TrustStore& trust,
                         const std::string& user_agent) {
  if (handle_ == nullptr) return Status::Error("cannot start a libcurl session");
  const std::string& method = request.method;
  bool sends_body = method != "HEAD" && (request.body.has_value() || method == "POST" ||
                                         method == "PUT" || method == "PATCH");
  Set(CURLOPT_URL, request.url.c_str());
  SetPolicy(deadline, trust, user_agent);
  SetProxy(proxy);
  SetMethodAndBody(request, sends_body);
  SetHeaders(request, sends_body);
  if (setup_error_ != CURLE_OK) return Status::Error(CurlMessage(api_, setup_error_, ""));

  const CURLcode rc = api_.easy_perform(handle_);
  if (exchange_.head_too_large) return Status::Error(std::string(kHeadTooLarge));
  if (exchange_.declined) return exchange_.body_failure;
  // libcurl may take a connection closed inside the header block for the
  // end of an answer; the core reports a missing head.
  if (rc == CURLE_OK) return Status::OK();
  // libcurl refuses a single header line beyond its own limit as if memory
  // had run out.
  if (!exchange_.head_done && rc == CURLE_OUT_OF_MEMORY) return Status::Error(std::string(kHeadTooLarge));
  return Status::Error(CurlMessage(api_, rc, std::string_view(error_buffer_, sizeof error_buffer_)));
}

class CurlHopSender : public HopSender {
 public:
  explicit CurlHopSender(TransportOptions options) : options_(std::move(options)) {}

  Status SendHop(const HttpRequest& hop, const std::optional<ProxyEndpoint>& proxy,
                 const Deadline& deadline, HopReceiver& receiver) override {
    const Result<CurlApi>& api = Curl();
    if (!api.ok()) return api.status();
    CurlSession session(*api, receiver);
    return session.Send(hop, deadline, proxy, TrustStoreFrom(options_.env),
                        options_.user_agent);
  }

 private:
  TransportOptions options_;
};

}  // namespace

std::unique_ptr<Transport> NewDefaultTransport(TransportOptions options) {
  const Env& env = options.env;
  return NewHopTransport(std::make_unique<CurlHopSender>(std::move(options)), env);
}

}  // namespace zandrel
