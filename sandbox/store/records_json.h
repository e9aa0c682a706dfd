// The sandbox's records as JSON objects, member for member, and back. One
// description of each record's members serves the database (one row per
// record), the GET /sandbox/state view and the fixtures of --seed and POST
// /sandbox/seed. Empty texts and unset times are written as null; times are
// RFC 3339 in UTC.
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "domain/clock.h"
#include "domain/model.h"
#include "domain/outcome.h"

namespace zandrel::sandbox {

using JsonAllocator = rapidjson::MemoryPoolAllocator<>;

// Whether agents' API keys are written (the database) or left out (the
// state view, which shows only their prefix).
enum class Secrets { kWritten, kLeftOut };

// {"agents": [...], "products": [...], ...}: one array per kind.
rapidjson::Value StateJson(const WorldState& state, Secrets secrets, JsonAllocator& allocator);

// One record as compact JSON text, secrets included.
template <typename Record>
std::string RecordText(const Record& record);

// Reads an object of the StateJson form. Kinds and members that are absent
// or null keep their defaults (times default to `now`); unknown kinds and
// members and mistyped values are refused with 400, naming the place
// ("tasks[1].size must be a string").
Result<WorldState> ReadState(const rapidjson::Value& object, TimePoint now);

}  // namespace zandrel::sandbox
