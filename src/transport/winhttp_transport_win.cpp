// The HTTPS client on Windows, built on WinHTTP in synchronous mode.
//
// WinHTTP is told as little as possible and the program keeps the policy:
// redirects are followed here, not by WinHTTP, so that the Authorization
// header stays with the original host and its subdomains and the tenth
// redirect fails; the proxy comes from HTTP_PROXY/HTTPS_PROXY/NO_PROXY rather
// than the system's settings; cookies are switched off. The overall time
// limit is kept by giving every blocking WinHTTP call only the time that is
// left of it.
#include "platform/utf16_win.h"  // windows.h first, with the project's settings
#include <winhttp.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transport/proxy_env.h"
#include "transport/redirect.h"
#include "transport/transport.h"

namespace zandrel {
namespace {

class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_ = nullptr;
};

// English texts for the failures users meet; anything else comes from the
// message tables of winhttp.dll or the system.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the time limit was exceeded";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "the connection to the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection to the server was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server sent an invalid response";
    case ERROR_WINHTTP_INVALID_URL: return "the URL is invalid";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the server's TLS certificate could not be verified";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the server's TLS certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "the server's TLS certificate is for another host";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "the server's TLS certificate is signed by an unknown authority";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "the server's TLS certificate is invalid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "the server's TLS certificate has been revoked";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "the TLS handshake failed";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return "the server asks for a client certificate";
    default: break;
  }
  std::string text;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    text = win::ErrorText(code, GetModuleHandleW(L"winhttp.dll"));
  } else {
    text = win::ErrorText(code);
  }
  return text + " (error " + std::to_string(code) + ")";
}

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : end_(std::chrono::steady_clock::now() + limit) {}

  // Milliseconds left for the next call, at least 1 because 0 tells WinHTTP
  // to wait forever; 0 once the limit has passed.
  int Remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
  }

  // Hands the time left to every WinHTTP timeout of `handle`, the wait for
  // the answer's headers included; false when none is left.
  bool Apply(HINTERNET handle) const {
    const int left = Remaining();
    if (left == 0) return false;
    WinHttpSetTimeouts(handle, left, left, left, left);
    DWORD headers_wait = static_cast<DWORD>(left);
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_wait,
                     sizeof headers_wait);
    return true;
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

// The parts of a URL that WinHTTP takes separately.
struct Target {
  std::string scheme;
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

Status UnsupportedScheme(const std::string& url) {
  const size_t colon = url.find(':');
  const std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  return Status::Error("unsupported protocol scheme \"" + scheme + "\"");
}

Result<Target> Crack(const std::string& url) {
  const std::wstring wide = win::Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
      parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    const DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_UNRECOGNIZED_SCHEME) return UnsupportedScheme(url);
    return Status::Error(ErrorText(code));
  }
  Target target;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
    target.scheme = "https";
    target.secure = true;
  } else if (parts.nScheme == INTERNET_SCHEME_HTTP) {
    target.scheme = "http";
  } else {
    return UnsupportedScheme(url);
  }
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  if (target.host.empty()) return Status::Error("no host in URL");
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  target.path = target.path.substr(0, target.path.find(L'#'));
  if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, L"/");
  return target;
}

std::vector<HttpHeader> ResponseHeaders(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (size == 0 || !WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                        WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                                        WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  raw.resize(size / sizeof(wchar_t));
  const std::string text = win::Narrow(raw);
  std::vector<HttpHeader> headers;
  size_t start = text.find("\r\n");  // the status line comes first
  while (start != std::string::npos && start + 2 < text.size()) {
    start += 2;
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      size_t value = colon + 1;
      while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
      size_t value_end = line.size();
      while (value_end > value && (line[value_end - 1] == ' ' || line[value_end - 1] == '\t')) {
        --value_end;
      }
      headers.emplace_back(line.substr(0, colon), line.substr(value, value_end - value));
    }
    start = end;
  }
  return headers;
}

int StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  return static_cast<int>(status);
}

void SetDword(HINTERNET handle, DWORD option, DWORD value) {
  WinHttpSetOption(handle, option, &value, sizeof value);
}

// A proxy that answered 407 gets the user's credentials in the strongest
// scheme it offers.
bool AnswerProxyChallenge(HINTERNET request, const ProxyEndpoint& proxy) {
  DWORD supported = 0;
  DWORD first = 0;
  DWORD target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                       WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
    if (supported & scheme) {
      return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme,
                                   win::Widen(proxy.user).c_str(),
                                   win::Widen(proxy.password).c_str(), nullptr) != 0;
    }
  }
  return false;
}

// A request whose status line and headers have arrived.
struct Answer {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
  int status = 0;
};

Result<std::optional<ProxyEndpoint>> ProxyFor(const EnvLookup& env, const Target& target) {
  Result<std::optional<ProxyEndpoint>> proxy =
      ProxyForRequest(env, target.scheme, win::Narrow(target.host), target.port);
  if (proxy.ok() && proxy.value() && proxy.value()->scheme != "http") {
    return Status::Error("proxy scheme \"" + proxy.value()->scheme + "\" is not supported");
  }
  return proxy;
}

// A session for one hop: no proxy or the given one (the proxy is set on the
// session, where every WinHTTP honours it), TLS 1.2 or later, decoding of
// gzip and deflate.
InternetHandle OpenSession(const std::optional<ProxyEndpoint>& proxy,
                           const std::string& user_agent) {
  const std::wstring agent = win::Widen(user_agent);
  std::wstring address;
  if (proxy) {
    address = win::Widen(proxy->host);
    if (address.find(L':') != std::wstring::npos) address = L"[" + address + L"]";
    address += L":" + std::to_wstring(proxy->port);
  }
  InternetHandle session(
      proxy ? WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, address.c_str(),
                          WINHTTP_NO_PROXY_BYPASS, 0)
            : WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return session;
  // Systems that do not know TLS 1.3 get TLS 1.2 alone.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                        sizeof protocols)) {
    SetDword(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2);
  }
  // Asks for gzip and deflate and decodes them; where WinHTTP cannot (before
  // Windows 8.1) nothing is asked for, so nothing needs decoding.
  SetDword(session.get(), WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_ALL);
  return session;
}

// One hop of an exchange: the request as it goes out this time.
Result<Answer> SendHop(const HttpRequest& hop, const Deadline& deadline,
                       const TransportOptions& options) {
  if (Status valid = CheckHeaders(hop.headers); !valid.ok()) return valid;
  Result<Target> target = Crack(hop.url);
  if (!target.ok()) return target.status();
  Result<std::optional<ProxyEndpoint>> proxy = ProxyFor(options.get_env, *target);
  if (!proxy.ok()) return proxy.status();

  Answer answer;
  answer.session = OpenSession(proxy.value(), options.user_agent);
  if (!answer.session) return Status::Error(ErrorText(GetLastError()));
  answer.connection = InternetHandle(
      WinHttpConnect(answer.session.get(), target->host.c_str(), target->port, 0));
  if (!answer.connection) return Status::Error(ErrorText(GetLastError()));
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (target->secure) flags |= WINHTTP_FLAG_SECURE;
  answer.request = InternetHandle(WinHttpOpenRequest(
      answer.connection.get(), win::Widen(hop.method).c_str(), target->path.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  HINTERNET request = answer.request.get();
  if (request == nullptr) return Status::Error(ErrorText(GetLastError()));
  SetDword(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES);
  SetDword(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  if (proxy.value() && !proxy.value()->user.empty()) {
    // Basic credentials go along from the start, as with other clients;
    // other schemes wait for the proxy's challenge.
    WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                          win::Widen(proxy.value()->user).c_str(),
                          win::Widen(proxy.value()->password).c_str(), nullptr);
  }

  std::wstring header_block;
  for (const HttpHeader& header : hop.headers) {
    header_block += win::Widen(header.first + ": " + header.second) + L"\r\n";
  }
  void* body = hop.body ? const_cast<char*>(hop.body->data()) : WINHTTP_NO_REQUEST_DATA;
  const DWORD body_size = hop.body ? static_cast<DWORD>(hop.body->size()) : 0;
  bool challenged = false;
  for (;;) {
    if (!deadline.Apply(request)) return Status::Error(ErrorText(ERROR_WINHTTP_TIMEOUT));
    const bool sent =
        WinHttpSendRequest(request,
                           header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
                           header_block.empty() ? 0 : static_cast<DWORD>(-1), body, body_size,
                           body_size, 0) &&
        deadline.Apply(request) && WinHttpReceiveResponse(request, nullptr);
    if (!sent) {
      const DWORD code = deadline.Remaining() == 0 ? ERROR_WINHTTP_TIMEOUT : GetLastError();
      if (code == ERROR_WINHTTP_RESEND_REQUEST) continue;
      return Status::Error(ErrorText(code));
    }
    answer.status = StatusCode(request);
    if (answer.status == 407 && !challenged && proxy.value() && !proxy.value()->user.empty()) {
      challenged = true;
      if (AnswerProxyChallenge(request, *proxy.value())) continue;
    }
    return answer;
  }
}

// Reads the rest of the answer; a failure keeps what arrived so far.
Status ReadBody(HINTERNET request, const Deadline& deadline, std::string& body) {
  for (;;) {
    if (!deadline.Apply(request)) return Status::ReadFailed(ErrorText(ERROR_WINHTTP_TIMEOUT));
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      const DWORD code = deadline.Remaining() == 0 ? ERROR_WINHTTP_TIMEOUT : GetLastError();
      return Status::ReadFailed(ErrorText(code));
    }
    if (available == 0) return Status::OK();
    const size_t old_size = body.size();
    body.resize(old_size + available);
    DWORD read = 0;
    if (!WinHttpReadData(request, body.data() + old_size, available, &read)) {
      body.resize(old_size);
      return Status::ReadFailed(ErrorText(GetLastError()));
    }
    body.resize(old_size + read);
    if (read == 0) return Status::OK();
  }
}

// "GET" becomes "Get", as in the messages of other HTTP clients.
std::string MethodWord(std::string_view method) {
  std::string word(method);
  for (size_t i = 1; i < word.size(); ++i) {
    word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  }
  return word;
}

class WinHttpTransport : public Transport {
 public:
  explicit WinHttpTransport(TransportOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> Send(const HttpRequest& request) override {
    const Deadline deadline(request.timeout);
    HttpRequest hop = request;
    auto failure = [&](const Status& cause) {
      return Status::SendFailed(MethodWord(request.method) + " \"" + hop.url + "\": " + cause.message());
    };
    const std::string original_host = UrlHost(request.url);
    for (int hop_number = 1;; ++hop_number) {
      Result<Answer> answer = SendHop(hop, deadline, options_);
      if (!answer.ok()) return failure(answer.status());
      HttpResponse response;
      response.status = answer->status;
      response.headers = ResponseHeaders(answer->request.get());
      Result<bool> followed = FollowRedirect(response, hop_number, original_host, hop);
      if (!followed.ok()) return failure(followed.status());
      if (!*followed) {
        response.body_status = ReadBody(answer->request.get(), deadline, response.body);
        DeliverBody(request, response);
        return response;
      }
    }
  }

 private:
  TransportOptions options_;
};

}  // namespace

std::unique_ptr<Transport> NewDefaultTransport(TransportOptions options) {
  return std::make_unique<WinHttpTransport>(std::move(options));
}

}  // namespace zandrel
