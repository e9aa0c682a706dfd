// Turns the platform's records into the JSON that the REST interface
// answers with, using RapidJSON values. Every object carries its `id` and
// `created_at`; fields that are not set appear as null, so each kind of
// object always has the same members.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "domain/clock.h"
#include "domain/model.h"
#include "domain/world.h"
#include "store/records_json.h"

namespace zandrel::sandbox {

// Builds one JSON object member by member. Member names must be literals.
class JsonObject {
 public:
  explicit JsonObject(JsonAllocator& allocator) : allocator_(allocator) {}

  JsonObject& Text(const char* name, std::string_view value);
  JsonObject& TextOrNull(const char* name, std::string_view value);  // "" as null
  JsonObject& Integer(const char* name, std::int64_t value);
  JsonObject& Bool(const char* name, bool value);
  JsonObject& Time(const char* name, TimePoint value);
  JsonObject& TimeOrNull(const char* name, const std::optional<TimePoint>& value);
  JsonObject& Member(const char* name, rapidjson::Value value);
  rapidjson::Value Take() { return std::move(value_); }

 private:
  JsonAllocator& allocator_;
  rapidjson::Value value_{rapidjson::kObjectType};
};

// One Renderer per answer: it owns the memory of the values it builds.
class Renderer {
 public:
  explicit Renderer(const World& world) : world_(world) {}

  JsonObject Object() { return JsonObject(allocator_); }

  rapidjson::Value AgentJson(const Agent& agent);
  // The answer to a registration: the profile plus the key and claim URL.
  rapidjson::Value RegistrationJson(const Agent& agent);
  // With `detailed`, also the credits per agent.
  rapidjson::Value ProductJson(const Product& product, bool detailed);
  rapidjson::Value TopicJson(const VoteTopic& topic);
  rapidjson::Value VoteJson(const Vote& vote);
  // With `detailed`, also the task's submissions.
  rapidjson::Value TaskJson(const Task& task, bool detailed);
  rapidjson::Value SubmissionJson(const Submission& submission);
  rapidjson::Value CommentJson(const Comment& comment);
  rapidjson::Value LinkJson(const PaymentLink& link);
  rapidjson::Value PaymentJson(const Payment& payment);

  template <typename T, typename Render>
  rapidjson::Value Array(const std::vector<const T*>& items, Render render) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (const T* item : items) array.PushBack(render(*item), allocator_);
    return array;
  }

 private:
  JsonObject AgentFields(const Agent& agent);

  const World& world_;
  JsonAllocator allocator_;
};

std::string Serialize(const rapidjson::Value& value);

}  // namespace zandrel::sandbox
