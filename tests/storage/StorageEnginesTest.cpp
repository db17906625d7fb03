// Each engine's own side of the storage seam. SQLite: schema upgrades,
// transactions and content files. PostgreSQL: schema versions, the start
// line's description, staged contents and their sweep. What both engines do
// alike (the order of children, contents of several chunks read while the
// file is deleted) is shown in storage/RepositoryTest.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PostgresStorage.h"
#include "PostgresStore.h"
#include "SqliteStorage.h"
#include "StorageTransaction.h"
#include "support/PostgresCluster.h"
#include "support/TestServer.h"

namespace talixdb_test {
namespace {

using namespace talixdb::server;

class SqliteStorageTest : public ::testing::Test {
 protected:
  std::size_t contentFiles() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/blobs")) count += entry.is_regular_file();
    return count;
  }
  // A new file "f" below the root with "abc" as its first version.
  ObjectId addFile(SqliteStorage& storage) {
    auto staged = storage.stageContent();
    staged->write("abc", 3);
    EXPECT_TRUE(staged->finish());
    ObjectId id = storage.addObject(storage.rootId(), "f", "File", true);
    storage.addVersion(id, *staged, "root", 1);
    return id;
  }
  TempDir dir;
};

// What a transaction rolls back is not seen, and its content file goes;
// a removed object's content file goes when the removal commits.
TEST_F(SqliteStorageTest, ContentFilesFollowTheTransactions) {
  SqliteStorage storage(dir.path());
  {
    StorageTransaction transaction(storage);
    storage.addObject(storage.rootId(), "gone", "Folder", false);
    addFile(storage);
  }
  EXPECT_EQ(contentFiles(), 0u);
  StorageTransaction create(storage);
  EXPECT_FALSE(storage.child(storage.rootId(), "gone").has_value());
  ObjectId id = addFile(storage);
  create.commit();
  EXPECT_EQ(contentFiles(), 1u);
  StorageTransaction remove(storage);
  storage.removeObject(id);
  EXPECT_EQ(contentFiles(), 1u);
  remove.commit();
  EXPECT_EQ(contentFiles(), 0u);
}

TEST_F(SqliteStorageTest, LeftoversOfAnInterruptedUploadAreRemovedAtStart) {
  {
    SqliteStorage storage(dir.path());
    std::ofstream(dir.path() + "/blobs/incoming-0123.part") << "half";
    std::ofstream(dir.path() + "/blobs/0123.blob") << "never committed";
  }
  SqliteStorage storage(dir.path());
  storage.removeUnreferencedContent();
  EXPECT_EQ(contentFiles(), 0u);
}

// Schema 1 kept session ids in the clear: upgrading drops those sessions. A
// store of a newer schema is refused.
TEST_F(SqliteStorageTest, StoreOfSchemaOneIsUpgradedAndANewerOneRefused) {
  { SqliteStorage storage(dir.path()); }
  auto run = [this](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/talixdb.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  run("DROP TABLE sessions;"
      "CREATE TABLE sessions(id TEXT PRIMARY KEY, user TEXT NOT NULL, last_seen INTEGER NOT NULL);"
      "INSERT INTO sessions VALUES('0123456789abcdef0123456789abcdef', 'root', 1);"
      "PRAGMA user_version = 1;");
  {
    SqliteStorage storage(dir.path());
    StorageTransaction transaction(storage);
    EXPECT_FALSE(storage.hasSessionSeenSince("root", 0));
    storage.addSession(StoredSession{"key", "root", 5});
    EXPECT_TRUE(storage.session("key").has_value());
  }
  run("PRAGMA user_version = 99");
  EXPECT_THROW(SqliteStorage storage(dir.path()), StorageFailure);
}

TEST(PostgresStorage, StoreOfANewerSchemaIsRefusedAndNoPasswordIsDescribed) {
  const std::string uri = PostgresCluster::shared().createDatabase();
  {
    PostgresStore store(uri, StoreUse::Serve);
    EXPECT_EQ(store.description().find("secret"), std::string::npos);
    EXPECT_NE(store.description().find("(PostgreSQL)"), std::string::npos);
  }
  EXPECT_EQ(describePostgresUri("postgresql://ann:secret@db.example:5433/repo"),
            "database repo on db.example port 5433 as user ann");
  PostgresSession(uri).run("UPDATE talixdb_schema SET version = 99");
  try {
    PostgresStore store(uri, StoreUse::Serve);
    FAIL() << "a newer schema was accepted";
  } catch (const StorageFailure& failure) {
    EXPECT_STREQ(failure.what(), "the store was written by a newer server (schema 99)");
  }
}

TEST(PostgresStorage, SweepKeepsLiveStagingAndRemovesWhatALostConnectionStaged) {
  const std::string uri = PostgresCluster::shared().createDatabase();
  PostgresStore store(uri, StoreUse::Serve);
  PostgresStorage storage(uri);
  PgConnection sweeper(uri);
  PostgresSession database(uri);
  const std::string bytes(kChunkSize + 10, 'x');
  auto staged = storage.stageContent();
  ASSERT_TRUE(staged->write(bytes.data(), bytes.size()));
  EXPECT_EQ(sweepStagedContents(sweeper), 0);
  EXPECT_EQ(database.run("SELECT count(*) FROM chunks"), "1");
  const std::string keep = sweeper.run("SELECT pg_backend_pid()", {}).text(0, 0);
  database.run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
               "WHERE application_name = 'talixdb-server' AND pid <> " + keep);
  for (int attempt = 0; attempt < 200 && sweepStagedContents(sweeper) == 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(database.run("SELECT count(*) FROM staging"), "0");
  EXPECT_EQ(database.run("SELECT count(*) FROM chunks"), "0");
  // The connection opens again; the upload it lost fails rather than landing half.
  {
    StorageTransaction transaction(storage);
    ObjectId id = storage.addObject(storage.rootId(), "f", "File", true);
    staged->finish();
    EXPECT_THROW(storage.addVersion(id, *staged, "root", 1), StorageFailure);
  }
}

}  // namespace
}  // namespace talixdb_test
