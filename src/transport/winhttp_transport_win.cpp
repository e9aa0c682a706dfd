// The HTTPS client on Windows, built on WinHTTP in synchronous mode.
//
// WinHTTP is told as little as possible: this file sends one hop, and the
// shared core (hop.h) keeps the policy: redirects (WinHTTP's own following is
// off), the proxy from HTTP_PROXY/HTTPS_PROXY/NO_PROXY rather than the
// system's settings, the time limit and the answer's head. Cookies are
// switched off.
//
// WinHTTP's own time limits count per call, and per receive within a call:
// a server that sends one byte every half second keeps a call going for as
// long as it likes. So each hop's calls run on a worker thread, which also
// gives every call only the time left, and the caller waits for the worker
// no longer than the exchange's limit. The worker hands the head and the
// body over; once the caller has gone, the worker ends at its next step and
// nothing it receives reaches the caller's objects.
#include "platform/utf16_win.h"  // windows.h first, with the project's settings
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport/hop.h"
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

// The common causes in the words both platforms use, English texts for the
// other failures users meet; anything else comes from the message tables of
// winhttp.dll or the system.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return std::string(kTimeLimitExceeded);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return std::string(kHostNotFound);
    case ERROR_WINHTTP_CANNOT_CONNECT: return std::string(kConnectionRefused);
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return std::string(kHeadTooLarge);
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection to the server was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server sent an invalid response";
    case ERROR_WINHTTP_INVALID_URL: return "the URL is invalid";
    // Without a status callback WinHTTP reports an unknown authority as a
    // general secure failure.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA: return std::string(kCertificateNotTrusted);
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return std::string(kCertificateForOtherHost);
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the server's TLS certificate has expired or is not yet valid";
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

// Hands the time left to every WinHTTP timeout of `handle`, the wait for the
// answer's headers included; false when none is left.
bool ApplyDeadline(const Deadline& deadline, HINTERNET handle) {
  if (deadline.Expired()) return false;
  const int left = static_cast<int>(deadline.Left().count());
  WinHttpSetTimeouts(handle, left, left, left, left);
  DWORD headers_wait = static_cast<DWORD>(left);
  WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_wait,
                   sizeof headers_wait);
  return true;
}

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

// The answer's status line and headers as received.
std::string RawHead(HINTERNET request) {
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
  return win::Narrow(raw);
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
};

// A session for one hop: no proxy or the given one (the proxy is set on the
// session, where every WinHTTP honours it), TLS 1.2 or later, decoding of
// gzip and deflate.
InternetHandle OpenSession(const std::optional<ProxyEndpoint>& proxy, const std::string& user_agent) {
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
Result<Answer> OpenHop(const HttpRequest& hop, const std::optional<ProxyEndpoint>& proxy,
                       const Deadline& deadline, const std::string& user_agent) {
  Result<Target> target = Crack(hop.url);
  if (!target.ok()) return target.status();
  if (proxy && proxy->scheme != "http") {
    return Status::Error("proxy scheme \"" + proxy->scheme + "\" is not supported");
  }

  Answer answer;
  answer.session = OpenSession(proxy, user_agent);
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
  // The head may be as large as the shared limit, no larger.
  SetDword(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, static_cast<DWORD>(kMaxHeadBytes));
  if (proxy && !proxy->user.empty()) {
    // Basic credentials go along from the start, as with other clients;
    // other schemes wait for the proxy's challenge.
    WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                          win::Widen(proxy->user).c_str(), win::Widen(proxy->password).c_str(),
                          nullptr);
  }

  std::wstring header_block;
  for (const HttpHeader& header : hop.headers) {
    header_block += win::Widen(header.first + ": " + header.second) + L"\r\n";
  }
  void* body = hop.body ? const_cast<char*>(hop.body->data()) : WINHTTP_NO_REQUEST_DATA;
  const DWORD body_size = hop.body ? static_cast<DWORD>(hop.body->size()) : 0;
  bool challenged = false;
  for (;;) {
    if (!ApplyDeadline(deadline, request)) return Status::Error(ErrorText(ERROR_WINHTTP_TIMEOUT));
    const bool sent =
        WinHttpSendRequest(request,
                           header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
                           header_block.empty() ? 0 : static_cast<DWORD>(-1), body, body_size,
                           body_size, 0) &&
        ApplyDeadline(deadline, request) && WinHttpReceiveResponse(request, nullptr);
    if (!sent) {
      const DWORD code = deadline.Expired() ? ERROR_WINHTTP_TIMEOUT : GetLastError();
      if (code == ERROR_WINHTTP_RESEND_REQUEST) continue;
      return Status::Error(ErrorText(code));
    }
    if (StatusCode(request) == 407 && !challenged && proxy && !proxy->user.empty()) {
      challenged = true;
      if (AnswerProxyChallenge(request, *proxy)) continue;
    }
    return answer;
  }
}

// Hands the rest of the answer to `receiver` piece by piece.
Status ReadBody(HINTERNET request, const Deadline& deadline, HopReceiver& receiver) {
  std::string buffer;
  for (;;) {
    if (!ApplyDeadline(deadline, request)) return Status::Error(ErrorText(ERROR_WINHTTP_TIMEOUT));
    // Asking for what is there, rather than a fixed amount, hands each piece
    // on as soon as it arrives.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      const DWORD code = deadline.Expired() ? ERROR_WINHTTP_TIMEOUT : GetLastError();
      return Status::Error(ErrorText(code));
    }
    if (available == 0) return Status::OK();
    buffer.resize(std::min<DWORD>(available, 1 << 20));
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      const DWORD code = deadline.Expired() ? ERROR_WINHTTP_TIMEOUT : GetLastError();
      return Status::Error(ErrorText(code));
    }
    if (read == 0) return Status::OK();
    if (Status taken = receiver.OnBody(std::string_view(buffer.data(), read)); !taken.ok()) {
      return taken;
    }
  }
}

// Between a hop's worker thread and the caller. The worker sees a receiver
// that queues what arrives; the caller passes it on to the real receiver in
// its own thread. Shared by both, so whichever finishes last frees it.
class HopChannel : public HopReceiver {
 public:
  // Worker side. Waits for the caller's decision on the body.
  bool OnHead(std::string_view head) override {
    std::unique_lock<std::mutex> lock(mutex_);
    head_ = std::string(head);
    changed_.notify_all();
    changed_.wait(lock, [this] { return body_wanted_.has_value() || abandoned_; });
    return !abandoned_ && *body_wanted_;
  }
  // Worker side. Waits while much is queued, so that a slow sink does not
  // make the queue hold the whole download.
  Status OnBody(std::string_view piece) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_bytes_ < kMaxQueuedBytes || abandoned_; });
    if (abandoned_) return Status::Error("nobody waits for the body any more");
    queued_bytes_ += piece.size();
    pieces_.emplace_back(piece);
    changed_.notify_all();
    return Status::OK();
  }
  // Worker side: the hop's outcome, as SendHop reports it.
  void Finish(Status outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = std::move(outcome);
    changed_.notify_all();
  }

  // Caller side: hands the head and the body to `receiver` as they arrive,
  // until the worker finishes or the time is up.
  Status Relay(const Deadline& deadline, HopReceiver& receiver) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool head_passed = false;
    for (;;) {
      auto ready = [&] { return (head_ && !head_passed) || !pieces_.empty() || outcome_; };
      while (!ready()) {
        if (deadline.Expired()) {
          abandoned_ = true;
          changed_.notify_all();
          return Status::Error(ErrorText(ERROR_WINHTTP_TIMEOUT));
        }
        const std::chrono::milliseconds left = deadline.Left();  // 0: no limit
        if (left.count() == 0) {
          changed_.wait(lock);
        } else {
          changed_.wait_for(lock, left);
        }
      }
      if (head_ && !head_passed) {
        head_passed = true;
        const std::string head = *head_;
        lock.unlock();
        const bool wanted = receiver.OnHead(head);
        lock.lock();
        body_wanted_ = wanted;
        changed_.notify_all();
        if (!wanted) return Status::OK();
        continue;
      }
      if (!pieces_.empty()) {
        std::vector<std::string> taken;
        taken.swap(pieces_);
        queued_bytes_ = 0;
        changed_.notify_all();
        lock.unlock();
        for (const std::string& piece : taken) {
          if (Status taken_in = receiver.OnBody(piece); !taken_in.ok()) {
            lock.lock();
            abandoned_ = true;
            changed_.notify_all();
            return taken_in;
          }
        }
        lock.lock();
        continue;
      }
      return *outcome_;
    }
  }

 private:
  static constexpr size_t kMaxQueuedBytes = 8 << 20;

  std::mutex mutex_;
  std::condition_variable changed_;
  // From the worker.
  std::optional<std::string> head_;
  std::vector<std::string> pieces_;
  size_t queued_bytes_ = 0;
  std::optional<Status> outcome_;
  // From the caller.
  std::optional<bool> body_wanted_;
  bool abandoned_ = false;
};

class WinHttpHopSender : public HopSender {
 public:
  explicit WinHttpHopSender(std::string user_agent) : user_agent_(std::move(user_agent)) {}

  Status SendHop(const HttpRequest& hop, const std::optional<ProxyEndpoint>& proxy,
                 const Deadline& deadline, HopReceiver& receiver) override {
    auto channel = std::make_shared<HopChannel>();
    // The worker has its own copies of everything: it may outlive this call.
    std::thread([channel, hop, proxy, deadline, user_agent = user_agent_] {
      Result<Answer> answer = OpenHop(hop, proxy, deadline, user_agent);
      if (!answer.ok()) return channel->Finish(answer.status());
      if (!channel->OnHead(RawHead(answer->request.get()))) return channel->Finish(Status::OK());
      channel->Finish(ReadBody(answer->request.get(), deadline, *channel));
    }).detach();
    return channel->Relay(deadline, receiver);
  }

 private:
  std::string user_agent_;
};

}  // namespace

std::unique_ptr<Transport> NewDefaultTransport(TransportOptions options) {
  return NewHopTransport(std::make_unique<WinHttpHopSender>(std::move(options.user_agent)),
                         options.env);
}

}  // namespace zandrel
