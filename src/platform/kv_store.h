#pragma once
// Embedded transactional key-value store in one file, with named tables of text keys and
// byte-string values. Served by SQLite: one SQL table per named table.
//
// A Database is a shared handle: copies use the same connection, which is closed when the last
// copy (or transaction) lets go. A connection and everything made from it is used by one thread
// at a time; separate connections to one file may be used from separate threads and processes.
// Nothing here ever waits for a lock another connection holds: such calls fail at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kavlo::kv {

template <class T>
using Result = std::expected<T, std::string>;
using Bytes = std::vector<uint8_t>;

enum class Access { ReadWrite, ReadOnly };

struct OpenError {
  // Another connection holds the file locked: the file is not known to be damaged.
  bool in_use = false;
  std::string message;
};

namespace detail {
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
using Connection = std::shared_ptr<sqlite3>;
}  // namespace detail

// A table opened inside a read transaction; valid while the transaction lasts.
class ReadTable {
 public:
  // The value stored under key, or nothing when the key is absent.
  [[nodiscard]] Result<std::optional<Bytes>> get(std::string_view key) const;

 private:
  friend class ReadTransaction;
  explicit ReadTable(detail::Statement lookup);
  detail::Statement lookup_;
};

class ReadTransaction {
 public:
  ReadTransaction(ReadTransaction&&) noexcept = default;
  ReadTransaction& operator=(ReadTransaction&&) noexcept = default;
  ~ReadTransaction();

  // Fails when the table does not exist.
  [[nodiscard]] Result<ReadTable> open_table(std::string_view name) const;

 private:
  friend class Database;
  explicit ReadTransaction(detail::Connection connection);
  detail::Connection connection_;
};

// A table opened inside a write transaction; valid while the transaction lasts.
class Table {
 public:
  // Stores value under key, replacing any older value.
  [[nodiscard]] Result<void> insert(std::string_view key, std::span<const uint8_t> value);
  // Whether a value was removed.
  [[nodiscard]] Result<bool> remove(std::string_view key);
  // Every key, in byte order.
  [[nodiscard]] Result<std::vector<std::string>> keys() const;

 private:
  friend class WriteTransaction;
  Table(detail::Connection connection, std::string quoted_name);
  detail::Connection connection_;
  std::string quoted_name_;
};

// Rolled back when destroyed without a successful commit.
class WriteTransaction {
 public:
  WriteTransaction(WriteTransaction&&) noexcept = default;
  WriteTransaction& operator=(WriteTransaction&&) noexcept = default;
  ~WriteTransaction();

  // Creates the table when it is missing.
  [[nodiscard]] Result<Table> open_table(std::string_view name);
  // Makes every change of the transaction durable at once, or none of them.
  [[nodiscard]] Result<void> commit();

 private:
  friend class Database;
  explicit WriteTransaction(detail::Connection connection);
  detail::Connection connection_;
};

class Database {
 public:
  // Creates a new store file; a file already at that path is opened as by open().
  [[nodiscard]] static std::expected<Database, OpenError> create(const std::filesystem::path& file);
  // Opens an existing store file; fails when it is missing, damaged, not a file of this store,
  // cannot be written (ReadWrite), or is locked by another connection.
  [[nodiscard]] static std::expected<Database, OpenError> open(const std::filesystem::path& file, Access access);

  [[nodiscard]] Result<ReadTransaction> begin_read() const;
  // Fails at once when another connection is writing.
  [[nodiscard]] Result<WriteTransaction> begin_write() const;

 private:
  explicit Database(detail::Connection connection);
  detail::Connection connection_;
};

}  // namespace kavlo::kv
