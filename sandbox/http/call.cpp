/*
 * Builds the JSON replies: both forms of ErrorReply end in JsonReply, so errors and results are
 * serialized in the same way.
 */
#include "http/call.h"

#include "http/render.h"

namespace zandrel::sandbox {

Reply JsonReply(int status, const rapidjson::Value& value) {
  return Reply{status, "application/json", Serialize(value), {}};
}

Reply ErrorReply(int status, std::string_view message) {
  // The message is copied with its length, since a string_view need not end in a null character.
  rapidjson::Document document(rapidjson::kObjectType);
  document.AddMember("error",
                     rapidjson::Value(message.data(), static_cast<rapidjson::SizeType>(message.size()),
                                      document.GetAllocator()),
                     document.GetAllocator());
  return JsonReply(status, document);
}

Reply ErrorReply(const Outcome& status) {
  // A code below 400 would make an error look like a success, so it becomes 500.
  return ErrorReply(status.code() >= 400 ? status.code() : 500, status.message());
}

}  // namespace zandrel::sandbox
