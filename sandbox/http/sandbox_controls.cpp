// The control endpoints under /sandbox/ and the request journal. Control
// requests need no key: the sandbox is a local test server.
#include <httplib.h>

#include "domain/outcome.h"
#include "http/render.h"
#include "http/sandbox.h"
#include "store/json_body.h"
#include "store/records_json.h"

namespace zandrel::sandbox {
namespace {

// The characters are copied into `allocator`, so `text` may be a temporary such as the result of
// FormatTime.
rapidjson::Value Text(std::string_view text, JsonAllocator& allocator) {
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// The request body as JSON where it is JSON, else as text; null when empty.
rapidjson::Value BodyJson(const std::string& body, JsonAllocator& allocator) {
  if (body.empty()) return rapidjson::Value(rapidjson::kNullType);
  // Any kind of JSON value is accepted, so a body of "abc" in quotes becomes the string abc. The
  // result is a copy in the caller's allocator and outlives `parsed`.
  rapidjson::Document parsed(&allocator);
  if (ParseJson(body, parsed).ok()) return rapidjson::Value(parsed, allocator);
  return Text(body, allocator);
}

// The first kJournalBodyBytes of `body`, not splitting a UTF-8 character.
std::string_view CutBody(std::string_view body) {
  // `body` must be longer than kJournalBodyBytes, because body[size] is read first. That byte is
  // the first one left out: while it is a UTF-8 continuation byte, the cut moves back towards the
  // lead byte. A two-byte character at 16383 and 16384 thus moves the cut to 16383 and is dropped
  // whole.
  std::size_t size = kJournalBodyBytes;
  while (size > 0 && (static_cast<unsigned char>(body[size]) & 0xc0) == 0x80) --size;
  return body.substr(0, size);
}

}  // namespace

// Entries never hold the Authorization header: the agent appears by its id.
// The --journal file gets each entry whole; memory keeps the newest
// kJournalEntries with bodies cut to kJournalBodyBytes.
void Sandbox::Journal(const httplib::Request& request, const std::string& body, int status,
                      std::chrono::steady_clock::duration took) {
  rapidjson::Document entry(rapidjson::kObjectType);
  auto& allocator = entry.GetAllocator();
  rapidjson::Value query(rapidjson::kObjectType);
  for (const auto& [name, value] : request.params) {
    // AddMember does not look for duplicates, so this check keeps a repeated parameter at the
    // value met first.
    if (!query.HasMember(name.c_str())) query.AddMember(Text(name, allocator), Text(value, allocator), allocator);
  }
  const bool cut = body.size() > kJournalBodyBytes;
  // The mutex covers the key lookup, the clock and `journal_`; the work before it needs none of
  // the shared state.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = BearerKeyOf(request);
  const Result<const Agent*> agent = world_.Authenticate(key);
  entry.AddMember("time", Text(FormatTime(clock_.Now()), allocator), allocator);
  entry.AddMember("method", Text(request.method, allocator), allocator);
  entry.AddMember("path", Text(request.path, allocator), allocator);
  entry.AddMember("query", query, allocator);
  // A body that will be cut is parsed only when a journal line needs it whole. Otherwise null
  // stands here until the cut text replaces it below.
  entry.AddMember("body", cut && !options_.journal_line ? rapidjson::Value() : BodyJson(body, allocator), allocator);
  entry.AddMember("body_cut", false, allocator);
  entry.AddMember("agent_id", agent.ok() ? Text((*agent)->id, allocator) : rapidjson::Value(), allocator);
  entry.AddMember("status", status, allocator);
  entry.AddMember("duration_ms",
                  static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                  allocator);
  // This must come before the cut, so that the line carries the full body. It runs with the mutex
  // held: a callback that sent a request to this sandbox and waited for the answer would deadlock.
  if (options_.journal_line) options_.journal_line(Serialize(entry));
  if (cut) {
    entry["body"] = Text(CutBody(body), allocator);
    entry["body_cut"] = true;
  }
  journal_.push_back(Serialize(entry));
  if (journal_.size() > kJournalEntries) journal_.pop_front();
}

// Checks the whole body before changing anything, so a refused reset leaves journal, state, clock
// and faults as they were. An empty body means a reset to the start.
Reply Sandbox::Reset(const Call& call) {
  bool keep_state = false;
  std::optional<std::string> to;
  if (!call.body.empty()) {
    Result<rapidjson::Document> body = ParseObject(call.body);
    if (!body.ok()) return ErrorReply(body.status());
    Fields fields(*body);
    keep_state = fields.OptionalBool("keep_state").value_or(false);
    to = fields.OptionalText("to");
    // Without this a misspelt "keep_sate" would be ignored and the state wiped.
    fields.RefuseOthers("a reset");
    if (!fields.ok()) return ErrorReply(fields.status());
    if (to && *to != "start" && *to != "empty") {
      return ErrorReply(kHttpBadRequest, "\"to\" must be \"start\" or \"empty\", not \"" + *to + "\"");
    }
    if (to && keep_state) return ErrorReply(kHttpBadRequest, "\"keep_state\" keeps the state: leave out \"to\"");
  }
  journal_.clear();
  if (!keep_state) {
    // An absent `to` compares unequal to "empty" and so takes the start branch. Neither branch
    // changes `start_`, so a reset to the start still works after one to empty.
    if (to == "empty") {
      world_.Restore({}, options_.random_seed);
      clock_.set_offset(std::chrono::seconds(0));
    } else {
      world_.Restore(start_.state, start_.id_counter);
      clock_.set_offset(start_.clock_offset);
    }
    faults_.Clear();
    // Requests still waiting in a delay fault are let go together with the faults; with keep_state
    // both stay.
    ReleaseHeld();
  }
  rapidjson::Document answer(rapidjson::kObjectType);
  const char* done = keep_state ? "journal" : to == "empty" ? "empty" : "start";
  answer.AddMember("reset", rapidjson::StringRef(done), answer.GetAllocator());
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::Seed(const Call& call) {
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Result<WorldState> fixture = ReadState(*body, clock_.Now());
  if (!fixture.ok()) return ErrorReply(fixture.status());
  rapidjson::Document added(rapidjson::kObjectType);
  // The counts must be taken here, before the fixture is moved into the world. Kinds without
  // records are reported as 0.
  ForEachKind(*fixture, [&](const char* kind, const auto& records) {
    added.AddMember(rapidjson::StringRef(kind), static_cast<std::uint64_t>(records.size()), added.GetAllocator());
  });
  if (Outcome seeded = world_.Seed(std::move(*fixture), clock_.Now()); !seeded.ok()) return ErrorReply(seeded);
  rapidjson::Document answer(rapidjson::kObjectType);
  answer.AddMember("added", added, answer.GetAllocator());
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::ShowState(const Call&) {
  rapidjson::Document answer(rapidjson::kObjectType);
  auto& allocator = answer.GetAllocator();
  answer.AddMember("now", Text(FormatTime(clock_.Now()), allocator), allocator);
  answer.AddMember("offset_seconds", static_cast<std::int64_t>(clock_.offset().count()), allocator);
  rapidjson::Value state = StateJson(world_.state(), Secrets::kLeftOut, allocator);
  // Names and values are moved, not copied, which works because `state` was built with the
  // answer's own allocator.
  for (auto& member : state.GetObject()) answer.AddMember(member.name, member.value, allocator);
  return JsonReply(kHttpOk, answer);
}

Reply Sandbox::ShowRequests(const Call&) {
  std::string body = "[";
  // The entries are JSON already and are joined as text. A length above 1 means that an entry
  // follows the bracket, so a comma is due; an empty journal gives [].
  for (const std::string& entry : journal_) body += (body.size() > 1 ? "," : "") + entry;
  return Reply{kHttpOk, "application/json", body + "]", {}};
}

Reply Sandbox::AddFault(const Call& call) {
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Result<Fault> fault = ReadFault(*body);
  if (!fault.ok()) return ErrorReply(fault.status());
  faults_.Add(*fault);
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
  // Counted before Clear empties the queue.
  answer.AddMember("cleared", static_cast<std::uint64_t>(faults_.faults().size()), answer.GetAllocator());
  faults_.Clear();
  ReleaseHeld();
  return JsonReply(kHttpOk, answer);
}

}  // namespace zandrel::sandbox
