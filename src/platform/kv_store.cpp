/*
 * Keeps one shared SQLite connection per Database; transactions and tables copy the same
 * shared_ptr, so the connection closes only when the last of them is gone. create and open connect
 * without waiting for locks, then check the file's application id and format version before any
 * use, and a writer also lowers the sync level. Transactions are BEGIN or BEGIN IMMEDIATE ended by
 * COMMIT, and the destructors roll back whatever is still open. Errors carry SQLite's message, and
 * open errors also tell whether the cause was a lock conflict.
 */
#include "platform/kv_store.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace kavlo::kv {
namespace {

using detail::Connection;
using detail::Statement;

// Marks files made by this store, so that another program's SQLite file is not taken for one.
constexpr int kApplicationId = 0x4B564C4F;  // "KVLO"
// Stored as user_version; check_store_file refuses a file holding any other value.
constexpr int kFormatVersion = 1;

// Keeps the extended code, so callers test its primary code through the low byte, as open does for
// SQLITE_CANTOPEN.
struct Failure {
  int code = SQLITE_OK;
  std::string message;
};

std::string message_of(sqlite3* db, int code) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(code); }

Failure failure(sqlite3* db, int code) { return {code, message_of(db, code)}; }

// Extended result codes are switched on in connect, so the low byte is the primary code: for
// example, SQLITE_BUSY_SNAPSHOT masks to SQLITE_BUSY.
bool is_lock_conflict(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

OpenError open_error(const Failure& f) { return {is_lock_conflict(f.code), f.message}; }

// Doubles every quote inside the name, so the whole name is read as one identifier: a"b becomes
// "a""b".
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

[[nodiscard]] Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so sql need not end in a zero byte.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return std::unexpected(message_of(db, rc));
  return statement;
}

// Runs statements that return no rows the caller needs.
std::optional<Failure> run(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(db, rc);
  return std::nullopt;
}

// Reads column 0 of the first row only; a statement that yields no row fails with SQLITE_DONE as
// its code.
[[nodiscard]] std::expected<int64_t, Failure> query_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return std::unexpected(failure(db, rc));
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW) return std::unexpected(failure(db, rc));
  return sqlite3_column_int64(raw, 0);
}

[[nodiscard]] std::expected<Connection, Failure> connect(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  // The handle is owned before rc is checked, because SQLite can return a connection even when
  // opening fails and it must still be closed; the failure message is taken from that handle.
  Connection connection(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) return std::unexpected(failure(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  // Never wait for another connection's lock; the caller hears at once that the file is busy.
  // The locking mode stays the shared default, so this process and others can open the file
  // again while it is open here.
  sqlite3_busy_timeout(raw, 0);
  return connection;
}

// Reads the header and the schema, so that a damaged or foreign file fails here and not later.
std::optional<Failure> check_store_file(sqlite3* db, Access access) {
  if (auto tables = query_int(db, "SELECT count(*) FROM sqlite_schema"); !tables) return tables.error();
  const auto id = query_int(db, "PRAGMA application_id");
  if (!id) return id.error();
  // A new, empty file reads application_id 0 and is refused here, which is why create runs
  // set_up_new_file first.
  if (*id != kApplicationId) return Failure{SQLITE_NOTADB, "not a database of this store"};
  const auto version = query_int(db, "PRAGMA user_version");
  if (!version) return version.error();
  if (*version != kFormatVersion) return Failure{SQLITE_NOTADB, fmt::format("unsupported store version {}", *version)};
  // SQLite may open a write-protected file read-only even when ReadWrite was asked for; that
  // caller is refused here instead of failing at its first write.
  if (access == Access::ReadWrite && sqlite3_db_readonly(db, "main") == 1)
    return Failure{SQLITE_READONLY, "the database file is read-only"};
  return std::nullopt;
}

std::optional<Failure> set_up_new_file(sqlite3* db) {
  const auto pages = query_int(db, "PRAGMA page_count");
  if (!pages) return pages.error();
  // Only a file with no pages is set up, so create on an existing store leaves its header alone
  // and then checks it like any other file.
  if (*pages > 0) return std::nullopt;
  const std::string header =
      fmt::format("PRAGMA application_id = {}; PRAGMA user_version = {};", kApplicationId, kFormatVersion);
  if (auto f = run(db, header.c_str())) return f;
  // Write-ahead logging lets other connections read while one writes.
  return run(db, "PRAGMA journal_mode = WAL");
}

std::optional<Failure> set_up_writer(sqlite3* db) {
  // A disposable cache: commits stay atomic, the last ones may be lost on power failure.
  return run(db, "PRAGMA synchronous = NORMAL");
}

// Connects, checks, and sets up a writer, in that order; a connection that fails a step is closed
// when it is dropped on return.
[[nodiscard]] std::expected<Connection, Failure> open_checked(const std::string& name, int flags, Access access) {
  auto connection = connect(name, flags);
  if (!connection) return connection;
  if (auto f = check_store_file(connection->get(), access)) return std::unexpected(*f);
  if (access == Access::ReadWrite) {
    if (auto f = set_up_writer(connection->get())) return std::unexpected(*f);
  }
  return connection;
}

// A URI that opens the file without locking or shared memory, for folders where those cannot
// be created (a write-ahead-logged file in a read-only folder).
std::string immutable_uri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (const unsigned char c : file.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      // Every byte outside the unreserved set is percent-encoded, including each byte of a
      // non-ASCII character: a space becomes %20 and a '?' becomes %3F, so it cannot start the
      // query part.
      uri += fmt::format("%{:02X}", c);
    }
  }
  // immutable=1 makes SQLite assume the file cannot change, so it takes no locks; open uses this
  // URI only for ReadOnly access.
  return uri + "?immutable=1";
}

// Rolls back a transaction let go without a commit; a committed or moved-from one holds nothing.
void roll_back_unfinished(const Connection& connection) {
  // Autocommit is off only while a transaction is open; a failing rollback is ignored, since a
  // destructor has no way to report it.
  if (connection && !sqlite3_get_autocommit(connection.get())) run(connection.get(), "ROLLBACK");
}

}  // namespace

namespace detail {
void StatementDeleter::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
}  // namespace detail

// ---- Database ----

Database::Database(Connection connection) : connection_(std::move(connection)) {}

std::expected<Database, OpenError> Database::create(const std::filesystem::path& file) {
  auto connection = connect(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) return std::unexpected(open_error(connection.error()));
  if (auto f = set_up_new_file(connection->get())) return std::unexpected(open_error(*f));
  if (auto f = check_store_file(connection->get(), Access::ReadWrite)) return std::unexpected(open_error(*f));
  if (auto f = set_up_writer(connection->get())) return std::unexpected(open_error(*f));
  return Database(std::move(*connection));
}

std::expected<Database, OpenError> Database::open(const std::filesystem::path& file, Access access) {
  const int flags = access == Access::ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  auto connection = open_checked(file.string(), flags, access);
  std::error_code ignored;
  // A ReadOnly open that failed with CANTOPEN although the file exists is retried through the
  // immutable URI; an error from exists counts as the file being missing.
  if (!connection && access == Access::ReadOnly && (connection.error().code & 0xff) == SQLITE_CANTOPEN &&
      std::filesystem::exists(file, ignored)) {
    connection = open_checked(immutable_uri(file), flags | SQLITE_OPEN_URI, access);
  }
  if (!connection) return std::unexpected(open_error(connection.error()));
  return Database(std::move(*connection));
}

Result<ReadTransaction> Database::begin_read() const {
  // A plain BEGIN is deferred, so no lock is taken until the first read.
  if (auto f = run(connection_.get(), "BEGIN")) return std::unexpected(f->message);
  // The transaction holds its own copy of the connection, so the connection stays open even if the
  // Database goes first.
  return ReadTransaction(connection_);
}

Result<WriteTransaction> Database::begin_write() const {
  // IMMEDIATE takes the write lock now, so with the zero busy timeout a second writer fails here
  // with SQLITE_BUSY, not halfway through its changes.
  if (auto f = run(connection_.get(), "BEGIN IMMEDIATE")) return std::unexpected(f->message);
  return WriteTransaction(connection_);
}

// ---- Reading ----

ReadTransaction::ReadTransaction(Connection connection) : connection_(std::move(connection)) {}

ReadTransaction::~ReadTransaction() { roll_back_unfinished(connection_); }

Result<ReadTable> ReadTransaction::open_table(std::string_view name) const {
  // Preparing fails when the table is missing, which is how open_table fails for an absent table;
  // the prepared lookup is reused by every get.
  auto lookup = prepare(connection_.get(), fmt::format("SELECT value FROM {} WHERE key = ?1", quote_identifier(name)));
  if (!lookup) return std::unexpected(lookup.error());
  return ReadTable(std::move(*lookup));
}

ReadTable::ReadTable(Statement lookup) : lookup_(std::move(lookup)) {}

Result<std::optional<Bytes>> ReadTable::get(std::string_view key) const {
  sqlite3_stmt* st = lookup_.get();
  // Resets first because an earlier get may have stopped at an error without a reset;
  // SQLITE_TRANSIENT copies the key, which the caller's view need not keep alive.
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return std::optional<Bytes>();
  if (rc != SQLITE_ROW) return std::unexpected(message_of(sqlite3_db_handle(st), rc));
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
  const int size = sqlite3_column_bytes(st, 0);
  // The blob is copied before the reset that follows, which invalidates data; a NULL or empty
  // value gives an empty Bytes.
  Bytes value(data, data + size);
  sqlite3_reset(st);
  return std::optional<Bytes>(std::move(value));
}

// ---- Writing ----

WriteTransaction::WriteTransaction(Connection connection) : connection_(std::move(connection)) {}

WriteTransaction::~WriteTransaction() { roll_back_unfinished(connection_); }

Result<Table> WriteTransaction::open_table(std::string_view name) {
  std::string quoted = quote_identifier(name);
  auto create = prepare(connection_.get(),
                        fmt::format("CREATE TABLE IF NOT EXISTS {} (key TEXT PRIMARY KEY, value BLOB)", quoted));
  if (!create) return std::unexpected(create.error());
  // The CREATE runs inside this transaction, so a table made here disappears again if the
  // transaction is rolled back.
  const int rc = sqlite3_step(create->get());
  if (rc != SQLITE_DONE) return std::unexpected(message_of(connection_.get(), rc));
  return Table(connection_, std::move(quoted));
}

Result<void> WriteTransaction::commit() {
  // A failed COMMIT keeps connection_, so the destructor still rolls back whatever is left open.
  if (auto f = run(connection_.get(), "COMMIT")) return std::unexpected(f->message);
  // Done: the destructor must not touch a later transaction on the same connection.
  connection_.reset();
  return {};
}

Table::Table(Connection connection, std::string quoted_name)
    : connection_(std::move(connection)), quoted_name_(std::move(quoted_name)) {}

Result<void> Table::insert(std::string_view key, std::span<const uint8_t> value) {
  auto st =
      prepare(connection_.get(), fmt::format("INSERT OR REPLACE INTO {} (key, value) VALUES (?1, ?2)", quoted_name_));
  if (!st) return std::unexpected(st.error());
  // SQLITE_STATIC is enough because key and value are only read by the step below, and the
  // statement is finalized on return.
  sqlite3_bind_text(st->get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_blob64(st->get(), 2, value.data(), value.size(), SQLITE_STATIC);
  const int rc = sqlite3_step(st->get());
  if (rc != SQLITE_DONE) return std::unexpected(message_of(connection_.get(), rc));
  return {};
}

Result<bool> Table::remove(std::string_view key) {
  auto st = prepare(connection_.get(), fmt::format("DELETE FROM {} WHERE key = ?1", quoted_name_));
  if (!st) return std::unexpected(st.error());
  sqlite3_bind_text(st->get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st->get());
  if (rc != SQLITE_DONE) return std::unexpected(message_of(connection_.get(), rc));
  // Counts the rows changed by the last statement on this connection: 1 when the key was removed,
  // 0 when it was absent, since key is the primary key.
  return sqlite3_changes(connection_.get()) > 0;
}

Result<std::vector<std::string>> Table::keys() const {
  auto st = prepare(connection_.get(), fmt::format("SELECT key FROM {} ORDER BY key", quoted_name_));
  if (!st) return std::unexpected(st.error());
  std::vector<std::string> keys;
  int rc;
  // Keys compare with the default binary collation, that is, in byte order; a NULL key gives an
  // empty string.
  while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
    keys.emplace_back(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st->get(), 0)));
  }
  // A step that ends on anything other than SQLITE_DONE discards the keys read so far and returns
  // the error.
  if (rc != SQLITE_DONE) return std::unexpected(message_of(connection_.get(), rc));
  return keys;
}

}  // namespace kavlo::kv
