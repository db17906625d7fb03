// The PostgreSQL side of the storage seam: schema versions, the start
// line's description, staged contents and their sweep. Contents of several
// chunks read while the file is deleted: storage/RepositoryTest.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PostgresStorage.h"
#include "PostgresStore.h"
#include "StorageTransaction.h"
#include "support/PostgresCluster.h"

namespace talixdb_test {
namespace {

using namespace talixdb::server;

class PostgresStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { uri = PostgresCluster::shared().createDatabase(); }
  std::string uri;
};

TEST_F(PostgresStorageTest, StoreOfANewerSchemaIsRefusedAndNoPasswordIsDescribed) {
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

TEST_F(PostgresStorageTest, SweepKeepsLiveStagingAndRemovesWhatALostConnectionStaged) {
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
