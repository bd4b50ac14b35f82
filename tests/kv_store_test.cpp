/*
 * Tests the key-value store through its database, transaction and table handles. Each test makes a
 * fresh store file in a temporary directory, writes through a write transaction, commits, then
 * reads back through a read transaction, sometimes on a second connection to the same file.
 * Together they check key order, which writes other connections can see, when tables exist, the
 * single-writer lock and failures to open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kv_store.h"
#include "support/temp_dir.h"

namespace kavlo::kv {
namespace {

std::span<const uint8_t> bytes(std::string_view text) {
  // The view shares text's storage, so it is valid only while that lives; callers pass temporaries
  // that last to the end of the insert call.
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Every failure (no read transaction, no table, a failed get, or an absent key) becomes nullopt,
// so tests compare against either nullopt or the stored text.
std::optional<std::string> lookup(const Database& db, std::string_view table, std::string_view key) {
  auto txn = db.begin_read();
  if (!txn) return std::nullopt;
  auto t = txn->open_table(table);
  if (!t) return std::nullopt;
  auto value = t->get(key);
  if (!value || !*value) return std::nullopt;
  return std::string((*value)->begin(), (*value)->end());
}

// Members initialise in declaration order: dir exists before file is built from its path, and file
// before db is created in it.
struct Store {
  TempDir dir;
  std::filesystem::path file = dir.path() / "store.db";
  Database db = *Database::create(file);
};

TEST(KvStore, KeysAreWalkedInByteOrderAndStoredLiterally) {
  Store s;
  auto txn = s.db.begin_write();
  ASSERT_TRUE(txn);
  auto table = txn->open_table("na\"me");
  ASSERT_TRUE(table) << table.error();
  // "b" is inserted twice, so six inserts leave five keys: the second insert replaces the first.
  const std::vector<std::string> keys = {"b", "'); DROP TABLE x; --", "B", "\xC3\xA9", "a", "b"};
  for (const auto& key : keys) ASSERT_TRUE(table->insert(key, bytes(key + "!")));
  // Byte order puts "'" (0x27) before "B" (0x42) before "a" and "b"; the key starting with byte
  // 0xC3, above every ASCII byte, sorts last.
  EXPECT_EQ(*table->keys(), (std::vector<std::string>{"'); DROP TABLE x; --", "B", "a", "b", "\xC3\xA9"}));
  EXPECT_EQ(table->remove("a"), true);
  // remove reports whether the key was present, so a repeat returns false.
  EXPECT_EQ(table->remove("a"), false);
  ASSERT_TRUE(txn->commit());
  EXPECT_EQ(lookup(s.db, "na\"me", "'); DROP TABLE x; --"), "'); DROP TABLE x; --!");
  EXPECT_EQ(lookup(s.db, "na\"me", "a"), std::nullopt);
}

TEST(KvStore, OnlyCommittedWritesReachOtherConnections) {
  Store s;
  auto other = Database::open(s.file, Access::ReadOnly);
  ASSERT_TRUE(other) << other.error().message;
  {
    auto txn = s.db.begin_write();
    ASSERT_TRUE(txn);
    ASSERT_TRUE(txn->open_table("t")->insert("abandoned", bytes("x")));
  }
  auto txn = s.db.begin_write();
  ASSERT_TRUE(txn) << txn.error();
  auto table = txn->open_table("t");
  ASSERT_TRUE(table->insert("kept", bytes("value")));
  ASSERT_TRUE(table->insert("kept", bytes("newer")));
  // Before commit, the read-only connection still sees no "kept".
  EXPECT_EQ(lookup(*other, "t", "kept"), std::nullopt);
  ASSERT_TRUE(txn->commit());
  EXPECT_EQ(lookup(*other, "t", "kept"), "newer");
  EXPECT_EQ(lookup(*other, "t", "abandoned"), std::nullopt);
}

TEST(KvStore, ReadingAMissingTableFailsWritingCreatesIt) {
  Store s;
  {
    auto read = s.db.begin_read();
    ASSERT_TRUE(read);
    // A read transaction cannot create a table, so opening a never-written one fails.
    EXPECT_FALSE(read->open_table("t"));
  }
  {
    auto write = s.db.begin_write();
    ASSERT_TRUE(write);
    ASSERT_TRUE(write->open_table("t"));
    ASSERT_TRUE(write->commit());
  }
  auto read = s.db.begin_read();
  ASSERT_TRUE(read);
  auto table = read->open_table("t");
  ASSERT_TRUE(table);
  const auto absent = table->get("absent");
  ASSERT_TRUE(absent);
  // get succeeds on an absent key but holds no value.
  EXPECT_FALSE(*absent);
}

TEST(KvStore, SecondWriterFailsAtOnce) {
  Store s;
  auto other = Database::open(s.file, Access::ReadWrite);
  ASSERT_TRUE(other);
  auto first = s.db.begin_write();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->open_table("t"));
  auto second = other->begin_write();
  // The first connection holds the write transaction, so the second fails immediately rather than
  // waiting.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "database is locked");
}

TEST(KvStore, OpeningWhatIsNoStoreFails) {
  TempDir dir;
  // The three paths are a missing file, a file in a missing folder, and a directory; each must
  // fail as not a store, not as in use.
  for (const auto& path : {dir.path() / "missing.db", dir.path() / "no" / "folder.db", dir.path()}) {
    const auto opened = Database::open(path, Access::ReadWrite);
    ASSERT_FALSE(opened) << path;
    EXPECT_FALSE(opened.error().in_use);
    EXPECT_FALSE(opened.error().message.empty());
  }
  EXPECT_FALSE(Database::create(dir.path() / "no" / "folder.db"));
}

}  // namespace
}  // namespace kavlo::kv
