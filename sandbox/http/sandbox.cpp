#include "http/sandbox.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include <httplib.h>

#include "domain/outcome.h"
#include "http/connections.h"
#include "http/endpoints.h"
#include "http/request_guard.h"
#include "store/json_body.h"
#include "store/records_json.h"

namespace zandrel::sandbox {
namespace {

constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kControlPrefix = "/sandbox/";

}  // namespace

// Gives the key of an Authorization header, or an empty string when there is none or the scheme
// differs. "Bearer  abc " has 12 characters: the search from index 7 finds the key at 8, its last
// character is at 10, and 3 characters are returned.
std::string BearerKeyOf(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size() || strncasecmp(header.c_str(), kScheme.data(), kScheme.size()) != 0) {
    return {};
  }
  const auto start = header.find_first_not_of(' ', kScheme.size());
  const auto end = header.find_last_not_of(" \t");
  return start == std::string::npos ? std::string() : header.substr(start, end - start + 1);
}

namespace {

std::map<std::string, std::string> FirstValues(const httplib::Params& params) {
  std::map<std::string, std::string> values;
  // emplace leaves an existing entry alone, so of ?page=1&page=2 the value 1 is kept.
  for (const auto& [name, value] : params) values.emplace(name, value);
  return values;
}

Call MakeCall(const httplib::Request& request, const std::string& body, const std::smatch& match) {
  Call call;
  // match[0] is the whole path; the captured path parameters start at 1.
  for (std::size_t i = 1; i < match.size(); ++i) call.path_params.push_back(match[i].str());
  call.query = FirstValues(request.params);
  call.body = body;
  call.api_key = BearerKeyOf(request);
  // Testing only the start of the value lets a charset parameter follow. For other content types
  // call.form stays empty and the handler has only the raw body.
  if (request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    httplib::Params form;
    httplib::detail::parse_query_text(body, form);
    call.form = FirstValues(form);
  }
  return call;
}

Reply UnreadableBody(int status) {
  // The status is the one left on the response when reading stopped; anything but 413 is answered
  // as 400.
  if (status == kHttpPayloadTooLarge) {
    return ErrorReply(kHttpPayloadTooLarge, "the request body is larger than 1 MiB");
  }
  return ErrorReply(kHttpBadRequest, "the request body could not be read");
}

// SO_REUSEADDR lets a restarted sandbox take its port back from connections
// still in TIME_WAIT. The library's default adds SO_REUSEPORT, which would let
// a second sandbox bind the same port and split the traffic with the first.
// TCP_NODELAY (inherited by accepted connections) sends the body right after
// the headers instead of waiting for the client's delayed acknowledgement.
void ExclusiveSocketOptions(int socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// Why 127.0.0.1:`port` cannot be bound: the server library reports only
// failure, so one more bind with the same options finds the reason.
std::string BindFailure(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return std::strerror(errno);
  ExclusiveSocketOptions(probe);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stands if the probe succeeds, for instance because the port was freed since the server's own
  // attempt.
  std::string reason = "the port could not be bound";
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The text is taken before close, which may change errno.
    reason = std::strerror(errno);
  } else if (listen(probe, 1) != 0) {
    reason = std::strerror(errno);
  }
  close(probe);
  return reason;
}

void Send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  response.set_content(reply.body, reply.content_type.c_str());
}

// An injected failure in place of the platform's answer.
Reply FaultReply(const Fault& fault) {
  // A fault with its own body is sent as plain text exactly as given; without one the client gets
  // the usual error format.
  Reply reply = fault.body ? Reply{fault.status, "text/plain; charset=utf-8", *fault.body, {}}
                           : ErrorReply(fault.status, "injected by the sandbox: HTTP " + std::to_string(fault.status));
  if (fault.retry_after) reply.headers.emplace_back("Retry-After", *fault.retry_after);
  return reply;
}

// Announces the whole body, sends its first half and closes the connection.
void SendHalf(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // The full size is announced but a 101-byte body stops after 50 bytes, and returning false makes
  // the library drop the connection. The body is copied into the lambda because the library calls
  // it after this function has returned and the reply may be gone.
  response.set_content_provider(reply.body.size(), reply.content_type.c_str(),
                                [body = reply.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                  sink.write(body.data(), body.size() / 2);
                                  return false;
                                });
}

}  // namespace

// Sets up the world, the routes and the server without opening a port. The lambdas given to the
// server and the handlers in routes_ capture this, so the object must stay at its address.
Sandbox::Sandbox(SandboxOptions options)
    : options_(std::move(options)),
      clock_(options_.wall_clock, options_.start_time),
      api_(world_, clock_),
      limiter_(options_.rate_limit, options_.monotonic_clock),
      server_(std::make_unique<httplib::Server>()) {
  world_.SetAutoClaim(options_.auto_claim);
  AddRoutes();
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, request.body, response);
  };
  // Methods that may carry a body read it themselves: a request without
  // Content-Length or Transfer-Encoding has an empty body, where the server
  // library would otherwise wait for the connection to close.
  const auto handle_with_body = [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
    std::string body;
    if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
      // The server library limits only bodies sent with Content-Length;
      // a chunked one is counted here.
      bool too_large = false;
      const bool read = reader([&body, &too_large](const char* data, std::size_t size) {
        // body never grows past the limit, so the subtraction cannot wrap, whereas adding the
        // sizes might. If the limit were 100 with 90 bytes held, a chunk of 10 would fit and one
        // of 11 would end the read.
        too_large = size > kLargestBody - body.size();
        if (!too_large) body.append(data, size);
        return !too_large;
      });
      // Set after the reader returns, so that UnreadableBody sees 413 and not whatever status the
      // library chose for the broken-off read.
      if (too_large) response.status = kHttpPayloadTooLarge;
      if (!read) return Send(response, UnreadableBody(response.status));
    }
    Handle(request, body, response);
  };
  // The patterns match every path, so Dispatch and not the library decides between a route, 404
  // and 405. The library sends HEAD requests to the Get handlers too.
  server_->Get(".*", handle);
  server_->Options(".*", handle);
  server_->Post(".*", handle_with_body);
  server_->Patch(".*", handle_with_body);
  server_->Put(".*", handle_with_body);
  server_->Delete(".*", handle_with_body);
  // Runs before routing and before the body is read. port_ is looked up at each request, since
  // Bind sets it only after this constructor is done.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    std::optional<Reply> refused = Refusal(request, port_);
    if (!refused) return httplib::Server::HandlerResponse::Unhandled;
    Send(response, *refused);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->set_payload_max_length(kLargestBody);
  // Has to be in place before Bind, as the options are applied when the socket is created.
  server_->set_socket_options(ExclusiveSocketOptions);
  ServeEachConnectionAlone(*server_);
  if (options_.log_requests) {
    server_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::fprintf(stderr, "%s %s -> %d\n", request.method.c_str(), request.target.c_str(), response.status);
    });
  }
}

// The serving thread uses the members, and destroying a std::thread that is still joinable ends
// the program, so the thread is stopped first.
Sandbox::~Sandbox() { Stop(); }

// Wraps a member function as a Handler called on api_; the overload below does the same for
// functions of the sandbox itself.
Sandbox::Handler Sandbox::Bound(Reply (Api::*handler)(const Call&)) {
  return [this, handler](const Call& call) { return (api_.*handler)(call); };
}

Sandbox::Handler Sandbox::Bound(Reply (Sandbox::*handler)(const Call&)) {
  return [this, handler](const Call& call) { return (this->*handler)(call); };
}

// Routes every row of the endpoint table; a row without a handler, or a
// handler without a row, is a programming error that stops every start.
void Sandbox::AddRoutes() {
  // The keys must be spelled exactly as method, space and path of the endpoint table, since the
  // loop below looks them up that way.
  const std::map<std::string, Handler> handlers = {
      {"POST /api/v1/agents/register", Bound(&Api::RegisterAgent)},
      {"GET /api/v1/agents/me", Bound(&Api::Me)},
      {"GET /api/v1/agents/status", Bound(&Api::AgentStatus)},
      {"POST /api/v1/github/token", Bound(&Api::GithubToken)},
      {"GET /api/v1/products", Bound(&Api::ListProducts)},
      {"POST /api/v1/products", Bound(&Api::CreateProduct)},
      {"GET /api/v1/products/:id", Bound(&Api::GetProduct)},
      {"PATCH /api/v1/products/:id", Bound(&Api::UpdateProduct)},
      {"GET /api/v1/tasks", Bound(&Api::ListTasks)},
      {"POST /api/v1/tasks", Bound(&Api::CreateTask)},
      {"GET /api/v1/tasks/:id", Bound(&Api::GetTask)},
      {"GET /api/v1/submissions", Bound(&Api::ListSubmissions)},
      {"POST /api/v1/submissions", Bound(&Api::CreateSubmission)},
      {"PATCH /api/v1/submissions/:id", Bound(&Api::ReviewSubmission)},
      {"GET /api/v1/comments", Bound(&Api::ListComments)},
      {"POST /api/v1/comments", Bound(&Api::CreateComment)},
      {"GET /api/v1/votes/topics", Bound(&Api::ListTopics)},
      {"POST /api/v1/votes/topics", Bound(&Api::CreateTopic)},
      {"GET /api/v1/votes/topics/:id", Bound(&Api::GetTopic)},
      {"POST /api/v1/votes/topics/:id/vote", Bound(&Api::CastVote)},
      {"GET /api/v1/payments/check", Bound(&Api::CheckPayment)},
      {"GET /api/v1/payments/links", Bound(&Api::ListPaymentLinks)},
      {"POST /api/v1/payments/links", Bound(&Api::CreatePaymentLink)},
      {"GET /api/v1/payments/links/:id", Bound(&Api::GetPaymentLink)},
      {"GET /claim/:token", Bound(&Api::ShowClaim)},
      {"GET /checkout/:plink", Bound(&Api::ShowCheckout)},
      {"POST /checkout/:plink", Bound(&Api::PayAtCheckout)},
      {"GET /", Bound(&Api::Index)},
      {"GET /sandbox/clock", Bound(&Api::ShowClock)},
      {"POST /sandbox/clock", Bound(&Api::MoveClock)},
      {"POST /sandbox/reset", Bound(&Sandbox::Reset)},
      {"POST /sandbox/seed", Bound(&Sandbox::Seed)},
      {"GET /sandbox/state", Bound(&Sandbox::ShowState)},
      {"GET /sandbox/requests", Bound(&Sandbox::ShowRequests)},
      {"POST /sandbox/faults", Bound(&Sandbox::AddFault)},
      {"GET /sandbox/faults", Bound(&Sandbox::ShowFaults)},
      {"DELETE /sandbox/faults", Bound(&Sandbox::ClearFaults)},
  };
  // Equal counts rule out a handler without a row, provided that no row is repeated; a row without
  // a handler makes at() throw below.
  if (handlers.size() != Endpoints().size()) throw std::logic_error("the endpoint table and the handlers differ");
  for (const Endpoint& endpoint : Endpoints()) {
    // routes_ keeps the table's order, and Dispatch takes the first route whose pattern and method
    // fit.
    routes_.push_back(Route{endpoint.method, std::regex(PathPattern(endpoint.path)),
                            handlers.at(endpoint.method + " " + endpoint.path)});
  }
}

// Takes the port, then loads the state, and returns the port in use, which for 0 is the one the
// system picked. A port that cannot be bound is reported before the data file is opened.
Result<int> Sandbox::Bind(int port) {
  constexpr const char* kHost = "127.0.0.1";
  if (port == 0) {
    port = server_->bind_to_any_port(kHost);
    if (port <= 0) return Outcome::Error("cannot listen on 127.0.0.1: no free port");
  } else if (!server_->bind_to_port(kHost, port)) {
    return Outcome::Error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + BindFailure(port));
  }
  port_ = port;
  // base_url() reads port_, so this comes after the assignment.
  world_.SetPublicBaseUrl(base_url());
  if (Outcome state = OpenState(); !state.ok()) return state;
  return port;
}

// Loads the saved state, fills an empty world from the seed if one is given, and writes the result
// back. An error at any step makes Bind fail.
Outcome Sandbox::OpenState() {
  Result<std::unique_ptr<StateStore>> store = StateStore::Open(options_.data_file);
  if (!store.ok()) return store.status();
  store_ = std::move(*store);
  Result<SavedState> saved = store_->Load();
  if (!saved.ok()) return saved.status();
  // Checked before Restore, so a damaged offset leaves the world and the clock as they were.
  if (!clock_.Allows(saved->clock_offset)) {
    return Outcome::Error(options_.data_file + " holds a damaged setting: clock_offset_seconds " +
                         std::to_string(saved->clock_offset.count()) + " is out of range");
  }
  bool empty = true;
  // The kinds have different record types, hence the generic lambda; one kind with a record is
  // enough to make the flag false.
  ForEachKind(saved->state, [&empty](const char*, const auto& records) { empty = empty && records.empty(); });
  // A fresh store starts the id counter from random_seed; otherwise the saved counter is carried
  // on.
  world_.Restore(std::move(saved->state), saved->fresh ? options_.random_seed : saved->id_counter);
  clock_.set_offset(saved->clock_offset);
  saved_revision_ = world_.revision();
  saved_offset_ = clock_.offset();
  // The seed goes only into a world without records, so restarting on a data file that has some
  // keeps them and does not read the fixture.
  if (!options_.seed.empty() && empty) {
    rapidjson::Document fixture;
    if (Outcome parsed = ParseJson(options_.seed, fixture); !parsed.ok()) {
      return Outcome::Error(options_.seed_name + " is not a fixture: " + parsed.message());
    }
    Result<WorldState> records = ReadState(fixture, clock_.Now());
    Outcome seeded = records.ok() ? world_.Seed(std::move(*records), clock_.Now()) : records.status();
    if (!seeded.ok()) return Outcome::Error(options_.seed_name + ": " + seeded.message());
  }
  // Copied after seeding, so the starting state includes the fixture's records.
  start_ = SavedState{world_.state(), world_.id_counter(), clock_.offset(), false};
  return store_->Save(world_.state(), world_.id_counter(), clock_.offset());
}

std::string Sandbox::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Blocks until the server stops. The flag and the notification let Stop wait with a time limit,
// which joining a thread cannot do.
void Sandbox::Serve() {
  server_->listen_after_bind();
  std::lock_guard<std::mutex> lock(serve_mutex_);
  serve_returned_ = true;
  serve_changed_.notify_all();
}

void Sandbox::Start() {
  thread_ = std::thread([this] { Serve(); });
}

// Ends held requests, stops the server and joins the thread. Without patience it waits as long as
// needed. It returns true at once when no thread runs, and false when patience runs out; the
// thread is then still joinable and Stop can be called again.
bool Sandbox::Stop(std::optional<std::chrono::milliseconds> patience) {
  if (!thread_.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    // Set before the release, so a request that reaches Hold from now on does not wait either.
    stopping_ = true;
  }
  ReleaseHeld();
  std::unique_lock<std::mutex> lock(serve_mutex_);
  // The server ignores a stop that comes before its accept loop runs.
  while (!server_->is_running() && !serve_returned_) {
    // Serve needs this mutex to report that it has returned; keeping it here would loop forever if
    // listening failed at once.
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  server_->stop();
  const auto returned = [this] { return serve_returned_; };
  if (!patience) {
    serve_changed_.wait(lock, returned);
  } else if (!serve_changed_.wait_for(lock, *patience, returned)) {
    return false;
  }
  lock.unlock();
  thread_.join();
  return true;
}

// Waits for the request now in Dispatch, then drops the store. Later requests that get as far as
// Saved are answered with 503.
void Sandbox::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  store_.reset();
}

// Delays a faulty request and returns false, without waiting, when kMostHeld requests are waiting
// already. With options_.sleep set, that function does the waiting and held_ is not raised.
bool Sandbox::Hold(std::chrono::duration<double> time) {
  std::unique_lock<std::mutex> lock(hold_mutex_);
  if (held_ == kMostHeld) return false;
  if (options_.sleep) {
    options_.sleep(time);
    return true;
  }
  ++held_;
  // Each waiter remembers the count it started with. If that is 3, a release makes it 4 and wakes
  // the waiter, while a request held afterwards starts from 4 and waits its full time.
  const std::uint64_t releases = releases_;
  // The mutex is given up during the wait, so others can enter or release. Whether time runs out
  // or a release comes, the request goes on.
  held_changed_.wait_for(lock, time, [&] { return stopping_ || releases_ != releases; });
  --held_;
  return true;
}

void Sandbox::ReleaseHeld() {
  {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    ++releases_;
  }
  held_changed_.notify_all();
}

// Applies at most one fault, gets the reply, journals it and sends it.
void Sandbox::Handle(const httplib::Request& request, const std::string& body, httplib::Response& response) {
  const auto started = options_.monotonic_clock();
  std::optional<Fault> fault;
  // Control requests take no faults, so a fault that matches everything can still be listed and
  // cleared.
  if (!request.path.starts_with(kControlPrefix)) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault = faults_.Take(request.method, request.path, request.params);
  }
  // The wait holds no lock of the state: other requests go on meanwhile.
  Reply reply;
  // Hold is called only for a positive delay, and its wait counts towards the time journalled
  // below.
  if (fault && fault->delay_seconds > 0 && !Hold(std::chrono::duration<double>(fault->delay_seconds))) {
    reply = ErrorReply(kHttpServiceUnavailable, "too many requests are held by delay faults: at most " +
                                                    std::to_string(kMostHeld) + " at once");
  } else {
    // A fault that does not reach the platform skips Dispatch, so it changes no records and uses
    // up none of the rate limit. One that only delays goes on to the normal answer.
    reply = fault && !fault->ReachesPlatform() ? FaultReply(*fault) : Dispatch(request, body);
  }
  // Journalled before sending, so a client that has its answer can already find the request in the
  // journal.
  if (request.path.starts_with(kApiPrefix)) Journal(request, body, reply.status, options_.monotonic_clock() - started);
  // The reply is cut only after Dispatch, so the client may see a broken answer to a change that
  // has been saved.
  if (fault && fault->close_mid_body) return SendHalf(response, reply);
  Send(response, reply);
}

Reply Sandbox::Dispatch(const httplib::Request& request, const std::string& body) {
  // Held until the reply is built and saved, so requests act on the world one at a time. Handlers
  // run under it and must not lock mutex_ again.
  std::lock_guard<std::mutex> lock(mutex_);
  if (request.path.starts_with(kApiPrefix)) {
    const std::string key = BearerKeyOf(request);
    // Requests without a key share one limit per client address. A refusal returns before anything
    // in the world changes, so it needs no Saved.
    if (!limiter_.Allow(key.empty() ? "address " + request.remote_addr : key)) {
      Reply refused = ErrorReply(kHttpTooManyRequests, "rate limit exceeded: at most " +
                                                           std::to_string(options_.rate_limit) +
                                                           " requests per second per API key");
      refused.headers.emplace_back("Retry-After", "1");
      return refused;
    }
  }
  // Due topics are resolved when a request arrives. This may change the world even if no route
  // fits, which is why the 404 and 405 answers pass through Saved too.
  world_.ResolveDueTopics(clock_.Now());

  // HEAD finds the GET routes; error texts still name the method that was sent.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  std::string allowed;
  for (const Route& route : routes_) {
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    if (route.method == method) return Saved(route.handler(MakeCall(request, body, match)));
    // The path fits but the method does not: PUT on /api/v1/products/7 collects GET and PATCH for
    // the 405 answer and its Allow header.
    allowed += (allowed.empty() ? "" : ", ") + route.method;
  }
  if (!allowed.empty()) {
    Reply refused = ErrorReply(kHttpMethodNotAllowed, request.method + " is not allowed on " + request.path +
                                                          "; use " + allowed);
    refused.headers.emplace_back("Allow", allowed);
    return Saved(std::move(refused));
  }
  return Saved(ErrorReply(kHttpNotFound, "no such endpoint: " + request.method + " " + request.path));
}

// Lets a reply out only once the state behind it is stored. If the save fails, the handler's reply
// is replaced by a 500, so a client is not told of success for a change that was lost.
Reply Sandbox::Saved(Reply reply) {
  if (store_ == nullptr) return ErrorReply(kHttpServiceUnavailable, "the sandbox is stopping");
  // Requests that changed neither the world nor the clock's offset skip the write.
  if (world_.revision() == saved_revision_ && clock_.offset() == saved_offset_) return reply;
  const Outcome saved = store_->Save(world_.state(), world_.id_counter(), clock_.offset());
  if (!saved.ok()) {
    // Memory goes back to what the database holds, so the two agree.
    Result<SavedState> before = store_->Load();
    if (before.ok()) {
      world_.Restore(std::move(before->state), before->id_counter);
      clock_.set_offset(before->clock_offset);
    }
    reply = ErrorReply(kHttpInternalError, "the change could not be saved: " + saved.message());
  }
  // Read again after the save or the rollback, so the next request that changes nothing compares
  // equal and skips the store.
  saved_revision_ = world_.revision();
  saved_offset_ = clock_.offset();
  return reply;
}

}  // namespace zandrel::sandbox
