// The sandbox's state in an SQLite database, through SQLite's C interface.
// Each record is one row of the table `records`: its kind, its position in
// creation order, its id and its members as JSON (see records_json.h); the
// table `settings` holds the id counter and the clock offset. With --data
// the database is a file that outlives the sandbox; without, SQLite's
// in-memory database takes the same path.
//
// A file must be empty, or a sandbox database of this schema version
// (PRAGMA application_id and user_version); anything else is refused
// before SQLite opens it, so a foreign file is never modified. The open
// file stays locked (exclusive locking mode) until the sandbox ends, so a
// second sandbox on it refuses to start.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/clock.h"
#include "domain/model.h"
#include "domain/outcome.h"

struct sqlite3;

namespace zandrel::sandbox {

inline constexpr int kSchemaVersion = 1;

struct SavedState {
  WorldState state;
  std::uint64_t id_counter = 0;
  std::chrono::seconds clock_offset{0};
  // Nothing was ever saved: the id counter is still to be chosen.
  bool fresh = true;
};

class StateStore {
 public:
  // `path` empty: an in-memory database.
  static Result<std::unique_ptr<StateStore>> Open(const std::string& path);
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Everything saved so far (nothing in a new database). A database that
  // a sandbox could not have written is refused, naming the first damaged
  // record or setting.
  Result<SavedState> Load();
  // Writes what differs from the database in one transaction; nothing is
  // written when nothing differs. On failure the database is as before.
  Outcome Save(const WorldState& state, std::uint64_t id_counter, std::chrono::seconds clock_offset);

 private:
  explicit StateStore(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
  Outcome Execute(const char* sql);
  Outcome Failure(const std::string& doing) const;

  sqlite3* db_;
  std::string name_;  // the file, for messages
  // What the database holds: per kind, the JSON text of each record by position.
  std::map<std::string, std::vector<std::string>> rows_;
  std::uint64_t saved_counter_ = 0;
  std::int64_t saved_offset_ = 0;
};

}  // namespace zandrel::sandbox
