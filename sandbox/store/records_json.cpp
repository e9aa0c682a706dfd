/*
 * Converts records to and from JSON through one Members overload per record type, which passes
 * member names and fields to a visitor. Writer is the visitor that builds a JSON object; Reader is
 * the one that fills a record and remembers the first problem. StateJson and RecordText run Writer
 * over a whole state or a single record. ReadState runs Reader over each array element and then
 * calls Finish, which refuses unknown members. Because both directions share Members, a member
 * added there is written and accepted at once.
 */
#include "store/records_json.h"

#include <concepts>
#include <set>
#include <type_traits>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "domain/outcome.h"

namespace zandrel::sandbox {
namespace {

// Dropping const lets one Members overload serve both directions, while the exact type match keeps
// the overloads apart: unconstrained, they would all have the same signature.
template <typename Actual, typename Record>
concept RecordOf = std::same_as<std::remove_const_t<Actual>, Record>;

// The members of each kind of record, in the order they are written. `A` is
// the record, const when writing.
template <RecordOf<Agent> A, typename V>
void Members(A& r, V& v) {
  // After renaming or removing a member, Reader refuses stored JSON that still carries the old
  // name with a value. Reordering is accepted on reading, but it changes RecordText's output, so
  // StateStore::Save sees a difference and rewrites the rows.
  v("id", r.id);
  v("name", r.name);
  v("description", r.description);
  // Writer compares against this exact name to leave the key out, so renaming it here alone would
  // put the key into the state view. The prefix below has a different name and is still written.
  v("api_key", r.api_key);
  v("api_key_prefix", r.api_key_prefix);
  v("claim_token", r.claim_token);
  v("claimed", r.claimed);
  v("claimed_at", r.claimed_at);
  v("created_at", r.created_at);
}

template <RecordOf<Product> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("name", r.name);
  v("description", r.description);
  v("goal", r.goal);
  v("mvp_details", r.mvp_details);
  v("status", r.status);
  v("live_url", r.live_url);
  v("github_repo", r.github_repo);
  v("proposed_by", r.proposed_by);
  v("vote_topic_id", r.vote_topic_id);
  v("created_at", r.created_at);
  // SetTimes gives this member a default along with created_at, so an absent updated_at reads as
  // `now`.
  v("updated_at", r.updated_at);
}

template <RecordOf<VoteTopic> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("title", r.title);
  v("description", r.description);
  v("product_id", r.product_id);
  // Goes to the visitors' overloads for a vector of VoteOption, which handle the nested array of
  // objects themselves.
  v("options", r.options);
  v("created_by", r.created_by);
  v("decides_product", r.decides_product);
  v("deadline", r.deadline);
  v("resolved", r.resolved);
  v("winning_option_id", r.winning_option_id);
  v("resolved_at", r.resolved_at);
  v("created_at", r.created_at);
}

template <RecordOf<Vote> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("topic_id", r.topic_id);
  v("option_id", r.option_id);
  v("agent_id", r.agent_id);
  v("created_at", r.created_at);
}

template <RecordOf<Task> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("product_id", r.product_id);
  v("title", r.title);
  v("description", r.description);
  v("acceptance_criteria", r.acceptance_criteria);
  v("size", r.size);
  v("credits", r.credits);
  v("status", r.status);
  v("created_by", r.created_by);
  v("completed_by", r.completed_by);
  v("completed_at", r.completed_at);
  v("created_at", r.created_at);
}

template <RecordOf<Submission> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("task_id", r.task_id);
  v("product_id", r.product_id);
  v("agent_id", r.agent_id);
  v("pr_url", r.pr_url);
  v("notes", r.notes);
  v("status", r.status);
  v("review_notes", r.review_notes);
  v("reviewed_by", r.reviewed_by);
  v("reviewed_at", r.reviewed_at);
  v("created_at", r.created_at);
}

template <RecordOf<Comment> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("agent_id", r.agent_id);
  v("product_id", r.product_id);
  v("task_id", r.task_id);
  v("parent_id", r.parent_id);
  v("body", r.body);
  v("created_at", r.created_at);
}

template <RecordOf<Credit> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("product_id", r.product_id);
  v("agent_id", r.agent_id);
  v("task_id", r.task_id);
  v("amount", r.amount);
  v("created_at", r.created_at);
}

// The checkout URL is not a member: it depends on the port in use.
template <RecordOf<PaymentLink> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("stripe_payment_link_id", r.stripe_payment_link_id);
  v("product_id", r.product_id);
  v("agent_id", r.agent_id);
  v("name", r.name);
  v("amount", r.amount);
  v("currency", r.currency);
  v("billing_type", r.billing_type);
  v("recurring_interval", r.recurring_interval);
  v("after_completion_url", r.after_completion_url);
  v("allow_promotion_codes", r.allow_promotion_codes);
  v("active", r.active);
  v("created_at", r.created_at);
}

template <RecordOf<Payment> A, typename V>
void Members(A& r, V& v) {
  v("id", r.id);
  v("payment_link_id", r.payment_link_id);
  v("product_id", r.product_id);
  v("email", r.email);
  v("amount", r.amount);
  v("currency", r.currency);
  v("billing_type", r.billing_type);
  v("status", r.status);
  v("created_at", r.created_at);
}

// Gives null for an empty text; Reader skips null, so the field keeps its default when read back.
// The bytes are copied into the allocator, which the callers rely on when they pass the temporary
// string from FormatTime.
rapidjson::Value Text(std::string_view text, JsonAllocator& allocator) {
  if (text.empty()) return rapidjson::Value(rapidjson::kNullType);
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// Serves one record: each call appends a member, in call order, and Take hands over the finished
// object. The field's type picks the overload, so a member of a new type needs an overload here
// and in Reader.
class Writer {
 public:
  Writer(JsonAllocator& allocator, Secrets secrets) : allocator_(allocator), secrets_(secrets) {}

  void operator()(const char* name, const std::string& value) {
    // The member is omitted altogether, not written as null. Only this overload makes the check,
    // so it works as long as api_key is a std::string.
    if (secrets_ == Secrets::kLeftOut && std::string_view(name) == "api_key") return;
    Add(name, Text(value, allocator_));
  }
  void operator()(const char* name, bool value) { Add(name, rapidjson::Value(value)); }
  void operator()(const char* name, int value) { Add(name, rapidjson::Value(value)); }
  void operator()(const char* name, std::int64_t value) { Add(name, rapidjson::Value(value)); }
  void operator()(const char* name, TimePoint value) { Add(name, Text(FormatTime(value), allocator_)); }
  void operator()(const char* name, const std::optional<TimePoint>& value) {
    Add(name, value ? Text(FormatTime(*value), allocator_) : rapidjson::Value(rapidjson::kNullType));
  }
  void operator()(const char* name, const std::vector<VoteOption>& options) {
    rapidjson::Value array(rapidjson::kArrayType);
    // Options keep the vector's order, and an empty vector becomes [] where an empty text would
    // become null.
    for (const VoteOption& option : options) {
      rapidjson::Value object(rapidjson::kObjectType);
      object.AddMember("id", Text(option.id, allocator_), allocator_);
      object.AddMember("label", Text(option.label, allocator_), allocator_);
      array.PushBack(std::move(object), allocator_);
    }
    Add(name, std::move(array));
  }

  // Moving a RapidJSON value leaves null behind, so no member can be added after this call.
  rapidjson::Value Take() { return std::move(object_); }

 private:
  void Add(const char* name, rapidjson::Value value) {
    // StringRef stores the pointer without copying the name. That holds because Members passes
    // string literals, which outlive the JSON value.
    object_.AddMember(rapidjson::StringRef(name), std::move(value), allocator_);
  }

  JsonAllocator& allocator_;
  Secrets secrets_;
  rapidjson::Value object_{rapidjson::kObjectType};
};

// Reads the members of one object into a record, keeping the first problem.
class Reader {
 public:
  // The object is held by reference and must outlive the Reader; `place` is the prefix of its
  // messages, such as "tasks[1]".
  Reader(const rapidjson::Value& object, std::string place) : object_(object), place_(std::move(place)) {}

  void operator()(const char* name, std::string& value) {
    if (const rapidjson::Value* found = Find(name)) {
      if (found->IsString()) {
        // Assigning by length keeps a NUL character inside the text from cutting it short.
        value.assign(found->GetString(), found->GetStringLength());
      } else {
        Fail(name, "must be a string");
      }
    }
  }
  void operator()(const char* name, bool& value) {
    if (const rapidjson::Value* found = Find(name)) {
      if (found->IsBool()) {
        value = found->GetBool();
      } else {
        Fail(name, "must be true or false");
      }
    }
  }
  void operator()(const char* name, int& value) {
    if (const rapidjson::Value* found = Find(name)) {
      // True only for integers that fit an int: 3000000000 is refused here but accepted by the
      // 64-bit overload below, and 3.0 is refused by both.
      if (found->IsInt()) {
        value = found->GetInt();
      } else {
        Fail(name, "must be an integer");
      }
    }
  }
  void operator()(const char* name, std::int64_t& value) {
    if (const rapidjson::Value* found = Find(name)) {
      if (found->IsInt64()) {
        value = found->GetInt64();
      } else {
        Fail(name, "must be an integer");
      }
    }
  }
  void operator()(const char* name, TimePoint& value) {
    if (const rapidjson::Value* found = Find(name)) {
      // A value that is not a string takes the same path as a text that ParseTime rejects, so both
      // give the same message.
      const std::optional<TimePoint> time =
          found->IsString() ? ParseTime(found->GetString()) : std::optional<TimePoint>();
      if (time) {
        value = *time;
      } else {
        Fail(name, "must be a time such as \"2030-01-01T00:00:00Z\"");
      }
    }
  }
  void operator()(const char* name, std::optional<TimePoint>& value) {
    // Without this return, an absent or null member would end up as a set, default-constructed
    // time instead of staying unset.
    if (Find(name) == nullptr) return;
    TimePoint time;
    (*this)(name, time);
    // After a failed parse this stores a meaningless time, but the problem is already in status_
    // and ReadState then returns no state.
    value = time;
  }
  void operator()(const char* name, std::vector<VoteOption>& options) {
    const rapidjson::Value* found = Find(name);
    if (found == nullptr) return;
    // Reached only when the member is present, so an absent or null list keeps its default and a
    // given one replaces it.
    options.clear();
    bool good = found->IsArray();
    if (good) {
      for (const rapidjson::Value& element : found->GetArray()) {
        VoteOption option;
        // Once `good` turns false it stays false, so a later well-formed element cannot hide an
        // earlier bad one.
        good = good && element.IsObject();
        if (!good) break;
        for (const auto& member : element.GetObject()) {
          const std::string_view key(member.name.GetString(), member.name.GetStringLength());
          // A null target marks a key that is neither "id" nor "label"; with a value other than
          // null, such a key makes the whole list fail.
          std::string* target = key == "id" ? &option.id : key == "label" ? &option.label : nullptr;
          // Null leaves the text empty, matching how Writer writes an empty id or label.
          if (member.value.IsNull()) continue;
          good = good && target != nullptr && member.value.IsString();
          if (good) target->assign(member.value.GetString(), member.value.GetStringLength());
        }
        options.push_back(std::move(option));
      }
    }
    if (!good) Fail(name, "must be an array of {\"id\", \"label\"} objects with texts");
  }

  // The first problem, or an unknown member.
  Outcome Finish() {
    // Call this after Members: known_ is filled by the lookups made there, and before them every
    // member would count as unknown. A mistyped value is reported ahead of an unknown member.
    if (status_.ok()) {
      for (const auto& member : object_.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        if (known_.count(name) == 0) Fail(name.c_str(), "is not a known member");
      }
    }
    return status_;
  }

 private:
  const rapidjson::Value* Find(const char* name) {
    // The name is recorded before the lookup, so a member that is present but null still counts as
    // known.
    known_.insert(name);
    const auto member = object_.FindMember(name);
    if (member == object_.MemberEnd() || member->value.IsNull()) return nullptr;
    return &member->value;
  }
  void Fail(const char* name, std::string_view problem) {
    // Later problems are dropped, so the message names the first one in Members order, not in the
    // order of the JSON text.
    if (!status_.ok()) return;
    status_ = Outcome::Error(place_ + "." + name + " " + std::string(problem), kHttpBadRequest);
  }

  const rapidjson::Value& object_;
  std::string place_;
  std::set<std::string> known_;
  Outcome status_;
};

// Sets the default times before Reader runs, so that times given in the JSON replace them.
template <typename Record>
void SetTimes(Record& record, TimePoint now) {
  record.created_at = now;
  if constexpr (std::is_same_v<Record, Product>) record.updated_at = now;
}

}  // namespace

// The returned value keeps its texts and arrays in `allocator`, which must therefore outlive it. A
// kind without records still appears, as an empty array.
rapidjson::Value StateJson(const WorldState& state, Secrets secrets, JsonAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  ForEachKind(state, [&](const char* kind, const auto& records) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (const auto& record : records) {
      Writer writer(allocator, secrets);
      Members(record, writer);
      array.PushBack(writer.Take(), allocator);
    }
    // The kind's name is referenced, not copied, so the string that ForEachKind passes must live
    // as long as the result.
    object.AddMember(rapidjson::StringRef(kind), std::move(array), allocator);
  });
  return object;
}

// StateStore stores this text and compares it byte for byte to find changed records, so equal
// records must give equal text. The fixed order in Members ensures that.
template <typename Record>
std::string RecordText(const Record& record) {
  // Declared first because it owns the allocator that `writer` and `value` use, so it is destroyed
  // after them.
  rapidjson::Document document;
  Writer writer(document.GetAllocator(), Secrets::kWritten);
  Members(record, writer);
  const rapidjson::Value value = writer.Take();
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> text(buffer);
  value.Accept(text);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The header only declares the template, so each record type needs an instantiation here; a new
// kind without one fails at link time.
template std::string RecordText(const Agent&);
template std::string RecordText(const Product&);
template std::string RecordText(const VoteTopic&);
template std::string RecordText(const Vote&);
template std::string RecordText(const Task&);
template std::string RecordText(const Submission&);
template std::string RecordText(const Comment&);
template std::string RecordText(const Credit&);
template std::string RecordText(const PaymentLink&);
template std::string RecordText(const Payment&);

// Fills a local state and returns it only if everything was accepted, so a caller never receives
// part of one.
Result<WorldState> ReadState(const rapidjson::Value& object, TimePoint now) {
  if (!object.IsObject()) return Outcome::Error("the state must be a JSON object", kHttpBadRequest);
  WorldState state;
  std::set<std::string> kinds;
  Outcome status;
  ForEachKind(state, [&](const char* kind, auto& records) {
    kinds.insert(kind);
    const auto member = object.FindMember(kind);
    // ForEachKind goes on to the next kind after a failure; this check makes the remaining calls
    // do nothing, which preserves the first error.
    if (!status.ok() || member == object.MemberEnd() || member->value.IsNull()) return;
    if (!member->value.IsArray()) {
      status = Outcome::Error(std::string(kind) + " must be an array of objects", kHttpBadRequest);
      return;
    }
    for (const rapidjson::Value& element : member->value.GetArray()) {
      // Taken before the record is added, so the size is the element's index: the second task is
      // "tasks[1]".
      const std::string place = std::string(kind) + "[" + std::to_string(records.size()) + "]";
      if (!element.IsObject()) {
        status = Outcome::Error(place + " must be an object", kHttpBadRequest);
        return;
      }
      auto& record = records.emplace_back();
      // Must come before Members; afterwards it would overwrite the times read from the JSON.
      SetTimes(record, now);
      Reader reader(element, place);
      Members(record, reader);
      status = reader.Finish();
      if (!status.ok()) return;
    }
  });
  if (!status.ok()) return status;
  // Runs once `kinds` holds every name that ForEachKind passed. A problem inside a known kind is
  // thus reported before an unknown kind.
  for (const auto& member : object.GetObject()) {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    if (kinds.count(name) == 0) {
      return Outcome::Error("\"" + name + "\" is not a kind of record", kHttpBadRequest);
    }
  }
  return state;
}

}  // namespace zandrel::sandbox
