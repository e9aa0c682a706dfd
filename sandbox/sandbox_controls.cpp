// The control endpoints under /sandbox/ and the request journal. Control
// requests need no key: the sandbox is a local test server.
#include <httplib.h>

#include "http_status.h"
#include "json_body.h"
#include "records_json.h"
#include "render.h"
#include "sandbox.h"

namespace zandrel::sandbox {
namespace {

// The characters are copied into the allocator's memory, so the value stays good after `text` is
// gone.
rapidjson::Value Text(std::string_view text, JsonAllocator& allocator) {
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// The request body as JSON where it is JSON, else as text; null when empty.
rapidjson::Value BodyJson(const std::string& body, JsonAllocator& allocator) {
  if (body.empty()) return rapidjson::Value(rapidjson::kNullType);
  // Parsing into the caller's allocator keeps the values in the same pool as the journal entry
  // they end up in.
  rapidjson::Document parsed(&allocator);
  parsed.Parse<rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
  // For example, {"a":1} is journalled as an object, while a form body such as email=x fails to
  // parse and becomes a string.
  if (!parsed.HasParseError()) return rapidjson::Value(parsed, allocator);
  return Text(body, allocator);
}

}  // namespace

// Entries never hold the Authorization header: the agent appears by its id.
void Sandbox::Journal(const httplib::Request& request, const std::string& body, int status,
                      std::chrono::steady_clock::duration took) {
  rapidjson::Document entry(rapidjson::kObjectType);
  auto& allocator = entry.GetAllocator();
  rapidjson::Value query(rapidjson::kObjectType);
  for (const auto& [name, value] : request.params) {
    // A parameter that is repeated keeps its first value: a=1&a=2 is journalled as a = 1, so the
    // object has no duplicate names.
    if (!query.HasMember(name.c_str())) query.AddMember(Text(name, allocator), Text(value, allocator), allocator);
  }
  // Work on local data is done by now; the rest reads the platform and clock and changes the
  // journal. The mutex is not recursive, so the caller must not hold it.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = BearerKeyOf(request);
  // A missing or unknown key is no failure here; it just leaves agent_id null.
  const Result<const Agent*> agent = platform_.Authenticate(key);
  entry.AddMember("time", Text(FormatTime(clock_.Now()), allocator), allocator);
  entry.AddMember("method", Text(request.method, allocator), allocator);
  entry.AddMember("path", Text(request.path, allocator), allocator);
  entry.AddMember("query", query, allocator);
  entry.AddMember("body", BodyJson(body, allocator), allocator);
  entry.AddMember("agent_id", agent.ok() ? Text((*agent)->id, allocator) : rapidjson::Value(), allocator);
  entry.AddMember("status", status, allocator);
  // The cast truncates, so 1.9 ms is written as 1.
  entry.AddMember("duration_ms",
                  static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                  allocator);
  journal_.push_back(Serialize(entry));
  // This runs with mutex_ still held, so the callback must not do anything that takes the same
  // mutex.
  if (options_.journal_line) options_.journal_line(journal_.back());
}

// Clears the journal, and unless keep_state is true also the platform state, the clock offset and
// the faults; an empty body resets everything. This handler and those below take no lock although
// Journal guards the same members with mutex_, so they count on the caller to hold it.
Reply Sandbox::Reset(const Call& call) {
  bool keep_state = false;
  if (!call.body.empty()) {
    Result<rapidjson::Document> body = ParseObject(call.body);
    if (!body.ok()) return ErrorReply(body.status());
    Fields fields(*body);
    keep_state = fields.OptionalBool("keep_state").value_or(false);
    // A mistyped keep_state reads as false, which would mean a full reset, so the error must be
    // returned before the first Clear.
    if (!fields.ok()) return ErrorReply(fields.status());
  }
  journal_.clear();
  if (!keep_state) {
    platform_.Restore({}, 0);
    clock_.set_offset(std::chrono::seconds(0));
    faults_.Clear();
  }
  rapidjson::Document answer(rapidjson::kObjectType);
  answer.AddMember("reset", rapidjson::StringRef(keep_state ? "journal" : "all"), answer.GetAllocator());
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::Seed(const Call& call) {
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Result<PlatformState> fixture = ReadState(*body, clock_.Now());
  if (!fixture.ok()) return ErrorReply(fixture.status());
  // The counts are taken before the fixture is moved into the platform; if seeding fails they are
  // dropped with the error reply.
  rapidjson::Document added(rapidjson::kObjectType);
  ForEachKind(*fixture, [&](const char* kind, const auto& records) {
    added.AddMember(rapidjson::StringRef(kind), static_cast<std::uint64_t>(records.size()), added.GetAllocator());
  });
  if (Status seeded = platform_.Seed(std::move(*fixture), clock_.Now()); !seeded.ok()) return ErrorReply(seeded);
  rapidjson::Document answer(rapidjson::kObjectType);
  answer.AddMember("added", added, answer.GetAllocator());
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::ShowState(const Call&) {
  rapidjson::Document answer(rapidjson::kObjectType);
  auto& allocator = answer.GetAllocator();
  answer.AddMember("now", Text(FormatTime(clock_.Now()), allocator), allocator);
  answer.AddMember("offset_seconds", static_cast<std::int64_t>(clock_.offset().count()), allocator);
  rapidjson::Value state = StateJson(platform_.state(), Secrets::kLeftOut, allocator);
  // Moves each kind to the top level, beside "now" and "offset_seconds". Both objects use one
  // allocator, so nothing needs copying.
  for (auto& member : state.GetObject()) answer.AddMember(member.name, member.value, allocator);
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::ShowRequests(const Call&) {
  std::string body = "[";
  // Entries are already JSON text and are only joined. The body is one character long just before
  // the first entry, so that one gets no comma; an empty journal gives [].
  for (const std::string& entry : journal_) body += (body.size() > 1 ? "," : "") + entry;
  return Reply{kHttpOk, "application/json", body + "]", {}};
}

Reply Sandbox::AddFault(const Call& call) {
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Result<Fault> fault = ReadFault(*body);
  if (!fault.ok()) return ErrorReply(fault.status());
  faults_.Add(*fault);
  // This document only lends its allocator; the reply is the fault's own JSON.
  rapidjson::Document answer;
  return JsonReply(kHttpCreated, FaultJson(*fault, answer.GetAllocator()));
}

Reply Sandbox::ShowFaults(const Call&) {
  rapidjson::Document answer(rapidjson::kArrayType);
  auto& allocator = answer.GetAllocator();
  for (const Fault& fault : faults_.faults()) answer.PushBack(FaultJson(fault, allocator), allocator);
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::ClearFaults(const Call&) {
  rapidjson::Document answer(rapidjson::kObjectType);
  // The count has to be read before Clear empties the list.
  answer.AddMember("cleared", static_cast<std::uint64_t>(faults_.faults().size()), answer.GetAllocator());
  faults_.Clear();
  return JsonReply(kHttpOk, answer);
}

}  // namespace zandrel::sandbox
