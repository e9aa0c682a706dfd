#include "transport/hop.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <utility>

#include "base/quote.h"
#include "base/text.h"
#include "platform/huge_pages.h"
#include "transport/redirect.h"

namespace zandrel {
namespace {

// Spaces and tabs around a header line, name or value; stray carriage
// returns also go at the end.
std::string_view TrimBlanks(std::string_view text) { return TrimEnd(Trim(text, " \t"), " \t\r"); }

int ParseStatusLine(std::string_view line) {
  if (line.substr(0, 5) != "HTTP/") return 0;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// "GET" becomes "Get" at the start of a failure message.
std::string MethodWord(std::string_view method) {
  std::string word(method);
  for (size_t i = 1; i < word.size(); ++i) {
    word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  }
  return word;
}

// Collects one hop's answer for the core.
class Collector : public HopReceiver {
 public:
  Collector(const HttpRequest& hop, int hop_number, const UrlEndpoint& original,
            const Deadline& deadline)
      : next_(hop),
        hop_number_(hop_number),
        original_(original),
        deadline_(deadline),
        max_body_bytes_(hop.max_body_bytes),
        sink_(hop.body_sink),
        watcher_(hop.body_sink ? nullptr : hop.body_watcher) {}

  // A body that did not leave with the response goes with the collector.
  ~Collector() override { ReleaseBody(); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  bool OnHead(std::string_view head) override {
    head_seen_ = true;
    if (head.size() > kMaxHeadBytes) {
      head_failure_ = Status::SendFailed(std::string(kHeadTooLarge));
      return false;
    }
    ResponseHead parsed = ParseHead(head);
    response_.status = parsed.status;
    response_.headers = std::move(parsed.headers);
    Result<bool> followed = FollowRedirect(response_, hop_number_, original_, next_);
    if (!followed.ok()) {
      head_failure_ = followed.status();
      return false;
    }
    follows_ = *followed;
    if (follows_) return false;
    ReserveForBody();
    if (watcher_ != nullptr) {
      watcher_->Begin();
      watching_ = true;
    }
    return true;
  }

  // The ceiling and the time limit are checked on decoded bytes as they
  // arrive, so neither a compressed bomb nor an endless body gets past them.
  Status OnBody(std::string_view piece) override {
    if (deadline_.Expired()) return Fail(Status::ReadFailed(std::string(kTimeLimitExceeded)));
    if (piece.size() > max_body_bytes_ - received_) {
      ReleaseBody();
      std::string().swap(response_.body);  // no use for a part, and memory back at once
      return Fail(Status::ReadFailed("the answer is larger than " + SizeInWords(max_body_bytes_)));
    }
    received_ += piece.size();
    if (sink_) {
      if (Status taken = sink_(piece); !taken.ok()) return Fail(std::move(taken));
      return Status::OK();
    }
    Append(piece);
    if (watcher_ != nullptr) watcher_->Grown(response_.body);
    return Status::OK();
  }

  // Whether a plain (not encoded) body stopped short of its declared length:
  // not every library reports that.
  bool CutShort(std::string_view method) const {
    if (method == "HEAD" || response_.status == 204 || response_.status == 304 ||
        response_.Header("Content-Encoding")) {
      return false;
    }
    const std::optional<uint64_t> declared = DeclaredLength();
    return declared && received_ < *declared;
  }

  bool head_seen() const { return head_seen_; }
  bool follows() const { return follows_; }
  const Status& head_failure() const { return head_failure_; }
  const Status& body_failure() const { return body_failure_; }
  HttpRequest& next() { return next_; }
  // The answer, its body released by the watcher before it leaves.
  HttpResponse TakeResponse() {
    ReleaseBody();
    watching_ = false;
    return std::move(response_);
  }

 private:
  void ReleaseBody() {
    if (watching_) watcher_->Release();
  }

  Status Fail(Status failure) {
    body_failure_ = std::move(failure);
    return body_failure_;
  }

  // The buffer grows in powers of two, but never beyond the ceiling, so that
  // the last step before a power-of-two ceiling is from half of it: a body
  // near the ceiling costs the ceiling and not nearly twice it. (A string's
  // own growth keeps its odd starting capacity and ends just short of the
  // ceiling, and its reserve rounds a step up to twice the old capacity.)
  void Append(std::string_view piece) {
    std::string& body = response_.body;
    const uint64_t needed = body.size() + piece.size();
    if (needed > body.capacity()) {
      std::string larger;
      larger.reserve(static_cast<size_t>(
          std::min(std::bit_ceil(std::max(uint64_t{2} * body.capacity(), needed)), max_body_bytes_)));
      AdviseHugePages(larger.data(), larger.capacity());
      larger.append(body);
      ReleaseBody();
      body.swap(larger);
    }
    body.append(piece);
  }

  // Growing the body step by step copies it and touches fresh pages at every
  // step; a declared length lets it be allocated once. The reservation is
  // capped so that a server's claim alone cannot exhaust memory.
  void ReserveForBody() {
    constexpr uint64_t kMaxReservation = uint64_t{256} << 20;
    const std::optional<uint64_t> declared = DeclaredLength();
    if (!declared || sink_) return;
    response_.body.reserve(
        static_cast<size_t>(std::min({*declared, max_body_bytes_, kMaxReservation})));
    AdviseHugePages(response_.body.data(), response_.body.capacity());
  }

  std::optional<uint64_t> DeclaredLength() const {
    const std::optional<std::string> length = response_.Header("Content-Length");
    if (!length) return std::nullopt;
    uint64_t bytes = 0;
    const char* end = length->data() + length->size();
    auto [stop, error] = std::from_chars(length->data(), end, bytes);
    if (error != std::errc() || stop != end) return std::nullopt;
    return bytes;
  }

  HttpRequest next_;
  const int hop_number_;
  const UrlEndpoint& original_;
  const Deadline& deadline_;
  const uint64_t max_body_bytes_;
  const std::function<Status(std::string_view)>& sink_;
  BodyWatcher* const watcher_;
  bool watching_ = false;  // Begin was called
  HttpResponse response_;
  uint64_t received_ = 0;
  bool head_seen_ = false;
  bool follows_ = false;
  Status head_failure_;
  Status body_failure_;
};

class HopTransport : public Transport {
 public:
  HopTransport(std::unique_ptr<HopSender> sender, const Env& env)
      : sender_(std::move(sender)), env_(env) {}

  Result<HttpResponse> Send(const HttpRequest& request) override {
    const Deadline deadline(request.timeout);
    const UrlEndpoint original = EndpointOf(request.url);
    HttpRequest hop = request;
    for (int hop_number = 1;; ++hop_number) {
      // The URL may come from a server's Location: quoted with escapes, it
      // cannot drive a terminal or start a fake line in a log.
      auto failure = [&hop](std::string_view cause) {
        return Status::SendFailed(MethodWord(hop.method) + " " + QuoteText(hop.url) + ": " +
                                  std::string(cause));
      };
      if (deadline.Expired()) return failure(kTimeLimitExceeded);
      if (Status valid = CheckHeaders(hop.headers); !valid.ok()) return failure(valid.message());
      const UrlEndpoint endpoint = EndpointOf(hop.url);
      if (endpoint.scheme != "http" && endpoint.scheme != "https") {
        const size_t colon = hop.url.find(':');
        return failure("unsupported protocol scheme " +
                       QuoteText(colon == std::string::npos ? std::string_view()
                                                            : std::string_view(hop.url).substr(0, colon)));
      }
      Result<std::optional<ProxyEndpoint>> proxy =
          ProxyForRequest(env_, endpoint.scheme, endpoint.host, endpoint.port);
      if (!proxy.ok()) return failure(proxy.status().message());

      Collector collector(hop, hop_number, original, deadline);
      const Status sent = sender_->SendHop(hop, *proxy, deadline, collector);
      if (!collector.head_seen()) {
        return failure(sent.ok() ? kNoAnswer : CauseOf(sent, deadline));
      }
      if (!collector.head_failure().ok()) return failure(collector.head_failure().message());
      if (collector.follows()) {
        hop = std::move(collector.next());
        continue;
      }
      const bool cut_short = collector.CutShort(hop.method);
      HttpResponse response = collector.TakeResponse();
      if (!collector.body_failure().ok()) {
        response.body_status = collector.body_failure();
      } else if (!sent.ok()) {
        response.body_status = Status::ReadFailed(CauseOf(sent, deadline));
      } else if (cut_short) {
        response.body_status = Status::ReadFailed(std::string(kBodyCutShort));
      }
      return response;
    }
  }

 private:
  // Whatever the library says once the time is up, the cause is the limit.
  static std::string CauseOf(const Status& failure, const Deadline& deadline) {
    return deadline.Expired() ? std::string(kTimeLimitExceeded) : failure.message();
  }

  std::unique_ptr<HopSender> sender_;
  const Env& env_;
};

}  // namespace

Deadline::Deadline(std::chrono::milliseconds limit)
    : unlimited_(limit.count() <= 0), end_(std::chrono::steady_clock::now() + limit) {}

bool Deadline::Expired() const {
  return !unlimited_ && std::chrono::steady_clock::now() >= end_;
}

std::chrono::milliseconds Deadline::Left() const {
  if (unlimited_) return std::chrono::milliseconds(0);
  // Rounded up: a library timer set to the milliseconds left, rounded down,
  // could end its wait just before the deadline, and its failure would then
  // not read as the time limit.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(INT_MAX));
}

ResponseHead ParseHead(std::string_view head) {
  ResponseHead parsed;
  bool first = true;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      parsed.status = ParseStatusLine(line);
      first = false;
      continue;
    }
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty()) continue;
    if ((line.front() == ' ' || line.front() == '\t') && !parsed.headers.empty()) {
      parsed.headers.back().second.append(" ").append(trimmed);
      continue;
    }
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    parsed.headers.emplace_back(std::string(TrimBlanks(trimmed.substr(0, colon))),
                                std::string(TrimBlanks(trimmed.substr(colon + 1))));
  }
  return parsed;
}

std::unique_ptr<Transport> NewHopTransport(std::unique_ptr<HopSender> sender, const Env& env) {
  return std::make_unique<HopTransport>(std::move(sender), env);
}

}  // namespace zandrel
