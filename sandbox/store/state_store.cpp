/*
 * Keeps the sandbox's state in SQLite and writes only the records whose JSON text changed. Open
 * checks the file, takes the lock, creates the schema in a new database and turns on write-ahead
 * logging. Load turns the rows into one JSON document for ReadState and remembers each row's text
 * in rows_. Save compares the new texts with rows_, writes the differences in one transaction and
 * updates rows_ after the commit. On an existing database Load must come before the first Save,
 * because Save finds changed and surplus rows through rows_ alone.
 */
#include "store/state_store.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>

#include <rapidjson/document.h>

#include "store/json_body.h"
#include "store/records_json.h"

namespace zandrel::sandbox {
namespace {

// "zdsb" in the database header marks the file as the sandbox's.
constexpr std::uint32_t kApplicationId = 0x7a647362;
// The length of the header at the start of every SQLite database file; the fields read below lie
// at fixed offsets in it.
constexpr std::size_t kHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes

// SQLite stores header integers with the highest byte first: 7a 64 73 62 gives 0x7a647362. Each
// byte is widened to 32 unsigned bits first, so the shift by 24 cannot overflow a signed int.
std::uint32_t BigEndian(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// Reads the header of `path` without SQLite, which could otherwise write to
// a file that is not ours (recovering its journal, for one).
Outcome CheckHeader(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Outcome::OK();  // a new file
  std::array<unsigned char, kHeaderSize> header{};
  file.read(reinterpret_cast<char*>(header.data()), header.size());
  const std::streamsize size = file.gcount();
  if (size == 0) return Outcome::OK();  // an empty file becomes a new database
  const std::string not_ours = path + " is not a zandrel-sandbox database; it was left unchanged";
  // The length is tested first, so a short file is refused before its missing bytes are looked at.
  // Offset 68 holds the application id.
  if (size < static_cast<std::streamsize>(kHeaderSize) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
      BigEndian(&header[68]) != kApplicationId) {
    return Outcome::Error(not_ours);
  }
  // Offset 60 holds user_version. It is compared only once the application id has matched, so the
  // message can call the file a sandbox database.
  const std::uint32_t version = BigEndian(&header[60]);
  if (version != kSchemaVersion) {
    return Outcome::Error(path + " holds a sandbox database of schema version " + std::to_string(version) +
                         ", but this zandrel-sandbox reads version " + std::to_string(kSchemaVersion) +
                         "; it was left unchanged");
  }
  return Outcome::OK();
}

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // If preparing fails, statement_ is null. Run then returns false and finalizing does nothing, so
  // callers may check get() or just the result of Run.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  void Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string need not live
    // until Run. Parameter indexes start at 1.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  // One step of a statement that returns no rows, then ready for the next binding.
  bool Run() {
    const bool done = statement_ != nullptr && sqlite3_step(statement_) == SQLITE_DONE;
    // The reset ends the statement, so it does not stay active when Save commits. It keeps the old
    // bindings, so callers bind each parameter again.
    sqlite3_reset(statement_);
    return done;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// A column's text; nullopt when it holds another type (NULL included).
std::optional<std::string> TextColumn(sqlite3_stmt* statement, int column) {
  // The type is checked before the text is fetched because sqlite3_column_text would convert a
  // number to text and hide the mismatch.
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The primary key on kind and position is what lets INSERT OR REPLACE in Save overwrite the record
// at a position instead of adding a second row.
constexpr const char* kSchema =
    "CREATE TABLE records ("
    " kind TEXT NOT NULL, position INTEGER NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL,"
    " PRIMARY KEY (kind, position));"
    "CREATE TABLE settings (name TEXT PRIMARY KEY, value INTEGER NOT NULL);";

}  // namespace

// The order matters: header check, open, lock, schema, commit, then journal mode. An early return
// destroys `store`, which closes the connection and so rolls back an unfinished transaction.
Result<std::unique_ptr<StateStore>> StateStore::Open(const std::string& path) {
  const bool in_memory = path.empty();
  if (!in_memory) {
    if (Outcome header = CheckHeader(path); !header.ok()) return header;
  }
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(in_memory ? ":memory:" : path.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Built before the result is checked, because SQLite usually returns a handle even when opening
  // fails, and that handle supplies the message and must still be closed.
  std::unique_ptr<StateStore> store(new StateStore(db, in_memory ? "the in-memory database" : path));
  if (opened != SQLITE_OK) return store->Failure("opening");

  // Exclusive locking mode keeps the lock of the first transaction until
  // the sandbox ends; a second sandbox gets SQLITE_BUSY at once.
  if (Outcome mode = store->Execute("PRAGMA locking_mode=EXCLUSIVE"); !mode.ok()) return mode;
  // Takes the lock before the version is read, so two sandboxes starting on the same new file
  // cannot both create the schema.
  if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (sqlite3_errcode(db) == SQLITE_BUSY) {
      return Outcome::Error(path + " is in use by another zandrel-sandbox (the database is locked)");
    }
    return store->Failure("locking");
  }
  // Stays -1 if the version cannot be read, which keeps that failure apart from 0, the value in a
  // new database.
  int version = -1;
  {
    // The inner block finalizes this statement before the commit and the journal switch; SQLite
    // refuses to enter write-ahead logging while another statement is reading.
    Statement read(db, "PRAGMA user_version");
    if (read.get() != nullptr && sqlite3_step(read.get()) == SQLITE_ROW) version = sqlite3_column_int(read.get(), 0);
  }
  if (version < 0) return store->Failure("reading");
  if (version == 0) {
    // A new database: the schema and its marks go in before the switch to
    // write-ahead logging, so they are in the main file's header.
    const std::string marks = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                              "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (Outcome schema = store->Execute(kSchema); !schema.ok()) return schema;
    if (Outcome marked = store->Execute(marks.c_str()); !marked.ok()) return marked;
  }
  if (Outcome committed = store->Execute("COMMIT"); !committed.ok()) return committed;
  // Write-ahead logging commits with one sync; FULL makes each commit
  // durable before the answer goes out.
  if (Outcome journal = store->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"); !journal.ok()) {
    return journal;
  }
  return store;
}

// SQLite refuses to close a connection that has unfinalized statements; here they are all locals
// of Open, Load and Save, gone by this point.
StateStore::~StateStore() { sqlite3_close(db_); }

Outcome StateStore::Execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Failure("writing");
  return Outcome::OK();
}

// SQLite's message describes the latest call on the connection, so call this directly after the
// failing one. A null handle means SQLite could not allocate the connection.
Outcome StateStore::Failure(const std::string& doing) const {
  return Outcome::Error(doing + " " + name_ + " failed: " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
}

Result<SavedState> StateStore::Load() {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  // Filled again below with the stored texts, so that the next Save compares against what the
  // database really holds.
  rows_.clear();
  const std::string damaged = name_ + " holds a damaged ";
  // Save numbers the records of a kind from 0 without gaps, so reading them by position makes each
  // index in rows_ equal the row's position.
  Statement rows(db_, "SELECT kind, position, id, data FROM records ORDER BY kind, position");
  if (rows.get() == nullptr) return Failure("reading");
  int step;
  while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
    const std::optional<std::string> kind = TextColumn(rows.get(), 0);
    const std::optional<std::string> id = TextColumn(rows.get(), 2);
    const std::optional<std::string> data = TextColumn(rows.get(), 3);
    const std::string record_name = "record " + kind.value_or("(no kind)") + " at position " +
                                    std::to_string(sqlite3_column_int64(rows.get(), 1)) + " (id " +
                                    id.value_or("none") + ")";
    if (!kind || !id || !data || sqlite3_column_type(rows.get(), 1) != SQLITE_INTEGER) {
      return Outcome::Error(damaged + record_name + ": a column is not of its type");
    }
    // Parses into the outer document's memory pool, so the record's data lives as long as
    // `document`.
    rapidjson::Document record(&allocator);
    if (Outcome parsed = ParseJson(*data, record); !parsed.ok()) {
      return Outcome::Error(damaged + record_name + ": " + parsed.message());
    }
    if (!record.IsObject()) return Outcome::Error(damaged + record_name + ": not a JSON object");
    if (!document.HasMember(kind->c_str())) {
      document.AddMember(rapidjson::Value(kind->c_str(), allocator), rapidjson::Value(rapidjson::kArrayType),
                         allocator);
    }
    document[kind->c_str()].PushBack(rapidjson::Value(record, allocator), allocator);
    // The stored text is kept as it is, not written anew, so a row whose text differs from
    // RecordText's current output is replaced at the next Save.
    rows_[*kind].push_back(*data);
  }
  // The loop also ends on an error; only SQLITE_DONE means that every row was read.
  if (step != SQLITE_DONE) return Failure("reading");

  // Passing a default time instead of the current one makes the result independent of when the
  // database is loaded.
  Result<WorldState> state = ReadState(document, TimePoint{});
  if (!state.ok()) return Outcome::Error(damaged + "record: " + state.status().message());
  SavedState saved;
  saved.state = std::move(*state);
  Statement settings(db_, "SELECT name, value FROM settings");
  if (settings.get() == nullptr) return Failure("reading");
  while ((step = sqlite3_step(settings.get())) == SQLITE_ROW) {
    const std::string name = TextColumn(settings.get(), 0).value_or("");
    if (sqlite3_column_type(settings.get(), 1) != SQLITE_INTEGER) {
      return Outcome::Error(damaged + "setting " + (name.empty() ? "(no name)" : name) + ": not an integer");
    }
    const std::int64_t value = sqlite3_column_int64(settings.get(), 1);
    if (name == "id_counter") {
      saved.id_counter = static_cast<std::uint64_t>(value);
      // Save writes id_counter in every transaction, so finding it shows that a Save has
      // committed. Settings with other names are skipped.
      saved.fresh = false;
    }
    if (name == "clock_offset_seconds") saved.clock_offset = std::chrono::seconds(value);
  }
  if (step != SQLITE_DONE) return Failure("reading");
  saved_counter_ = saved.id_counter;
  saved_offset_ = saved.clock_offset.count();
  return saved;
}

// Works on whole texts: each record is turned into JSON first, and the database is touched only if
// something differs.
Outcome StateStore::Save(const WorldState& state, std::uint64_t id_counter, std::chrono::seconds clock_offset) {
  std::map<std::string, std::vector<std::string>> rows;
  ForEachKind(state, [&](const char* kind, const auto& records) {
    // Creates an entry even for a kind without records. In a new database rows_ has no kinds yet,
    // so the first Save goes ahead and stores the counter.
    std::vector<std::string>& texts = rows[kind];
    for (const auto& record : records) texts.push_back(RecordText(record));
  });
  const std::int64_t offset = clock_offset.count();
  if (rows == rows_ && id_counter == saved_counter_ && offset == saved_offset_) return Outcome::OK();

  // Takes the write lock at the start, so a lock problem shows here and not halfway through the
  // updates.
  if (Outcome begun = Execute("BEGIN IMMEDIATE"); !begun.ok()) return begun;
  Statement upsert(db_, "INSERT OR REPLACE INTO records (kind, position, id, data) VALUES (?1, ?2, ?3, ?4)");
  Statement remove(db_, "DELETE FROM records WHERE kind = ?1 AND position >= ?2");
  Statement setting(db_, "INSERT OR REPLACE INTO settings (name, value) VALUES (?1, ?2)");
  // ForEachKind cannot be stopped from inside the lambda, so this flag makes the remaining kinds
  // and settings do nothing after a failure.
  bool written = true;
  ForEachKind(state, [&](const char* kind, const auto& records) {
    const std::vector<std::string>& texts = rows[kind];
    const std::vector<std::string>& before = rows_[kind];
    for (std::size_t i = 0; i < texts.size() && written; ++i) {
      // With stored texts a, b, c and new texts a, x, position 0 is skipped, position 1 is
      // replaced, and the delete below removes position 2.
      if (i < before.size() && before[i] == texts[i]) continue;
      upsert.Bind(1, kind);
      upsert.Bind(2, static_cast<std::int64_t>(i));
      upsert.Bind(3, records[i].id);
      upsert.Bind(4, texts[i]);
      written = upsert.Run();
    }
    if (written && before.size() > texts.size()) {
      remove.Bind(1, kind);
      remove.Bind(2, static_cast<std::int64_t>(texts.size()));
      written = remove.Run();
    }
  });
  // The counter's bits are kept as they are in SQLite's signed integer.
  const std::pair<const char*, std::int64_t> settings[] = {
      {"id_counter", static_cast<std::int64_t>(id_counter)}, {"clock_offset_seconds", offset}};
  // Both settings are written in each transaction, even if only a record changed. A counter of
  // 2^63 is stored as the lowest negative integer, and Load's cast restores it.
  for (const auto& [name, value] : settings) {
    if (!written) break;
    setting.Bind(1, name);
    setting.Bind(2, value);
    written = setting.Run();
  }
  if (!written || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The message is taken before the rollback, which would replace it.
    Outcome failure = Failure("saving to");
    // The result is ignored: after some errors SQLite has already rolled back by itself, and this
    // then fails without effect.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
  }
  // Updated only after the commit. After a failure these fields still describe the database, so
  // the next Save finds the same differences and tries them again.
  rows_ = std::move(rows);
  saved_counter_ = id_counter;
  saved_offset_ = offset;
  return Outcome::OK();
}

}  // namespace zandrel::sandbox
