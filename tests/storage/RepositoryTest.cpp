// The storage layer in process. The repository's rules, checked against a
// real store on each engine (SQLite in a temporary directory, PostgreSQL in a
// new database of the tests' cluster), with a clock the test moves by hand
// and the administrator logged in. Then each engine's own side: for SQLite,
// schema upgrades, transactions and content files; for PostgreSQL, schema
// versions, the start line's description, staged contents and their sweep.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "repository/LoginThrottle.h"
#include "repository/Repository.h"
#include "repository/RepositoryPath.h"
#include "storage/StorageTransaction.h"
#include "storage/postgres/PostgresStorage.h"
#include "storage/postgres/PostgresStore.h"
#include "storage/sqlite/PrivateFiles.h"
#include "storage/sqlite/SqliteStorage.h"
#include "storage/sqlite/SqliteStore.h"
#include "support/Engines.h"
#include "support/PostgresCluster.h"

namespace talixdb_test {
namespace {

using namespace talixdb::server;
using Names = std::vector<std::string>;

NewObject folder(const std::string& parent, const std::string& name) { return NewObject{name, parent, "Folder", {}, {}}; }

class RepositoryTest : public ::testing::TestWithParam<Engine> {
 protected:
  static constexpr std::int64_t kTimeout = 60;

  void SetUp() override {
    if (GetParam() == Engine::Postgres)
      store = std::make_unique<PostgresStore>(uri = PostgresCluster::shared().createDatabase(), StoreUse::Serve);
    else
      store = std::make_unique<SqliteStore>(dir.path(), StoreUse::Serve);
    storage = store->connect();
    repository = std::make_unique<Repository>(*storage, kTimeout, [this] { return now; });
    repository->bootstrap("admin-pw");
    repository->login(admin, "root", "admin-pw");
  }

  // A user with a live session.
  Caller loggedIn(const std::string& name) {
    Caller caller;
    repository->createUser(admin, name, name + "-pw");
    repository->login(caller, name, name + "-pw");
    return caller;
  }

  // Stores `bytes` as a new version of parent/name, as an upload would.
  void storeFile(const std::string& parent, const std::string& name, const std::string& bytes) {
    auto content = storage->stageContent();
    content->write(bytes.data(), bytes.size());
    repository->store(admin, parent, {{name, "File", static_cast<long long>(bytes.size()), {}, content.get()}});
  }

  Names children(const std::string& path) { return repository->find(admin, path).childNames; }

  TempDir dir;
  std::string uri;  // of the PostgreSQL database
  std::int64_t now = 1000000;
  std::unique_ptr<Store> store;
  std::unique_ptr<Storage> storage;
  std::unique_ptr<Repository> repository;
  Caller admin;
};

TEST_P(RepositoryTest, TreeRules) {
  EXPECT_EQ(children("/"), (Names{"Repository", "System"}));
  repository->bootstrap("other");  // a second start changes nothing
  EXPECT_EQ(children("/System/Users"), Names{"root"});
  // Paths are lenient in and canonical out.
  EXPECT_EQ(repository->create(admin, folder("//Repository/", "a")), "/Repository/a");
  EXPECT_EQ(repository->find(admin, "Repository//a/").path, "/Repository/a");
  EXPECT_EQ(repository->create(admin, folder("", "top")), "/top");
  storeFile("/Repository", "f", "x");
  for (const NewObject& refused : {folder("/Repository", "a"), folder("/Repository", ""), folder("/Repository", "x/y"),
                                   folder("/Repository/f", "child"), folder("/System/Users", "eve"),
                                   folder("/Repository/missing", "child")})
    EXPECT_THROW(repository->create(admin, refused), Refusal) << refused.parentPath << " " << refused.name;
  EXPECT_EQ(children("/Repository"), (Names{"a", "f"}));
  for (const char* path : {"/", "/Repository", "/System", "/System/Users", "/System/Users/root"})
    EXPECT_FALSE(repository->remove(admin, path)) << path;

  // A move keeps the subtree and refuses cycles, taken names and fixed folders.
  repository->create(admin, folder("/Repository/a", "inner"));
  repository->create(admin, folder("/Repository", "b"));
  repository->create(admin, folder("/Repository/b", "z"));
  EXPECT_THROW(repository->move(admin, "/Repository/a", "/Repository/a/inner/a"), Refusal);
  EXPECT_THROW(repository->move(admin, "/Repository/a", "/Repository/b"), Refusal);
  EXPECT_THROW(repository->move(admin, "/Repository", "/Elsewhere"), Refusal);
  EXPECT_EQ(repository->move(admin, "/Repository/a", "/Repository/b/moved"), "/Repository/b/moved");
  EXPECT_EQ(children("/Repository/b/moved"), Names{"inner"});
  EXPECT_EQ(children("/Repository"), (Names{"f", "b"}));  // children in creation order, moved ones last
  EXPECT_EQ(children("/Repository/b"), (Names{"z", "moved"}));

  // A removal takes the subtree with its contents; a new object of the same name starts empty.
  storeFile("/Repository/b/moved/inner", "g", "payload");
  EXPECT_TRUE(repository->remove(admin, "/Repository/b"));
  EXPECT_THROW(repository->find(admin, "/Repository/b/moved/inner/g"), Refusal);
  EXPECT_FALSE(repository->remove(admin, "/Repository/b"));
  repository->create(admin, folder("/Repository", "b"));
  EXPECT_TRUE(children("/Repository/b").empty());
}

TEST_P(RepositoryTest, PropertiesAreStoredExactlyAndUpdatesReplaceOnlyTheMapsGiven) {
  NewObject object = folder("/Repository", "p");
  object.values = {{std::string("b"), Variant{5, false, {"2"}}},
                   {std::nullopt, Variant{0, true, {"x", "", "y"}}},
                   {std::string("a"), std::nullopt}};
  object.declarations = {{std::string("b"), Variant{5, false, {"User Specified Properties"}}}};
  repository->create(admin, object);
  ObjectView view = repository->find(admin, "/Repository/p");
  ASSERT_EQ(view.values.size(), 3u);
  EXPECT_EQ(view.values[0].key, std::optional<std::string>("b"));
  EXPECT_FALSE(view.values[1].key.has_value());
  EXPECT_EQ(view.values[1].value->items, (Names{"x", "", "y"}));
  EXPECT_TRUE(view.values[1].value->itemList);
  EXPECT_EQ(view.values[1].value->itemType, 0);
  EXPECT_FALSE(view.values[2].value.has_value());
  ASSERT_EQ(view.declarations.size(), 1u);

  view = repository->update(admin, "/Repository/p", PropertyList{{std::string("new"), Variant{5, false, {"1"}}}},
                            std::nullopt);
  ASSERT_EQ(view.values.size(), 1u);
  EXPECT_EQ(*view.values[0].key, "new");
  EXPECT_EQ(*view.declarations.at(0).key, "b");
}

TEST_P(RepositoryTest, QueryFindsReadableNamesContainingTheText) {
  repository->create(admin, folder("/Repository", "pump-1"));
  repository->create(admin, folder("/Repository", "valve"));
  repository->create(admin, folder("/Repository/valve", "pump-2"));
  std::vector<ObjectView> found = repository->query(admin, "pump");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "/Repository/pump-1");
  EXPECT_EQ(found[1].path, "/Repository/valve/pump-2");
  Caller reader = loggedIn("reader");
  EXPECT_TRUE(repository->query(reader, "pump").empty());
}

TEST_P(RepositoryTest, FilesGetVersionsAllOrNothingUploadsAndCheckins) {
  std::string big(2 * kChunkSize + 123, '\0');  // several PostgreSQL chunks
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  storeFile("/Repository", "f", "one");
  now += 10;
  storeFile("/Repository", "f", big);
  EXPECT_EQ(repository->versionNames(admin, "/Repository/f"), (Names{"1", "2"}));
  std::vector<StoredVersion> logs = repository->changeLogs(admin, "/Repository/f");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].created, logs[0].created + 10);
  EXPECT_EQ(logs[1].creator, "root");
  EXPECT_TRUE(repository->find(admin, "/Repository/f").object.isFile);
  // Content opened stays readable after another connection deletes the
  // file, and goes when it is closed.
  Download download = repository->fetch(admin, "/Repository/f");
  EXPECT_EQ(download.size, big.size());
  std::unique_ptr<ContentSource> content = repository->openDownload(download);
  std::unique_ptr<Storage> otherStorage = store->connect();
  Repository other(*otherStorage, kTimeout, [this] { return now; });
  EXPECT_TRUE(other.remove(admin, "/Repository/f"));
  std::string back(big.size() + 1, '\0');
  long got = 0;
  for (long n; (n = content->read(&back[got], back.size() - got)) > 0;) got += n;
  EXPECT_TRUE(back.substr(0, got) == big) << got;
  content.reset();
  EXPECT_THROW(repository->openDownload(download), Refusal);  // gone once closed
  EXPECT_EQ(uri.empty() ? "0" : PostgresSession(uri).run("SELECT count(*) FROM chunks"), "0");  // none left

  // A size mismatch in any file stores none of them.
  auto good = storage->stageContent();
  good->write("good", 4);
  auto bad = storage->stageContent();
  bad->write("bad", 3);
  EXPECT_THROW(repository->store(admin, "/Repository", {{"g", "File", 4, {}, good.get()}, {"b", "File", 99, {}, bad.get()}}),
               Refusal);
  EXPECT_TRUE(children("/Repository").empty());
  // A folder is neither overwritten nor downloaded.
  repository->create(admin, folder("/Repository", "dir"));
  EXPECT_THROW(storeFile("/Repository", "dir", "x"), Refusal);
  EXPECT_THROW(repository->fetch(admin, "/Repository/dir"), Refusal);
  EXPECT_THROW(repository->versionNames(admin, "/Repository/dir"), Refusal);

  // Check-in comments go to the change log; a recursive checkout covers what is below.
  storeFile("/Repository", "f", "x");
  EXPECT_TRUE(repository->checkout(admin, "/Repository/f", false));
  EXPECT_TRUE(repository->isCheckedOut(admin, "/Repository/f"));
  EXPECT_TRUE(repository->isCheckinEnabled(admin, "/Repository/f"));
  EXPECT_TRUE(repository->checkin(admin, "/Repository/f", "reviewed", false));
  EXPECT_FALSE(repository->isCheckedOut(admin, "/Repository/f"));
  EXPECT_EQ(repository->changeLogs(admin, "/Repository/f").back().comment, "reviewed");
  repository->create(admin, folder("/Repository", "a"));
  repository->create(admin, folder("/Repository/a", "b"));
  repository->checkout(admin, "/Repository/a", true);
  EXPECT_TRUE(repository->isCheckedOut(admin, "/Repository/a/b"));
  repository->checkin(admin, "/Repository/a", "", false);
  EXPECT_FALSE(repository->isCheckedOut(admin, "/Repository/a"));
  EXPECT_TRUE(repository->isCheckedOut(admin, "/Repository/a/b"));
}

class RepositoryAccess : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repository->create(admin, folder("/Repository", "a"));
    repository->create(admin, folder("/Repository/a", "b"));
    repository->create(admin, folder("/Repository/a/b", "c"));
    user = loggedIn("ann");
  }
  bool has(const std::string& path, const std::string& permission, const std::string& member = "ann") {
    return repository->hasPermission(admin, path, permission, member);
  }
  Caller user;
};

TEST_P(RepositoryAccess, EntriesAreInheritedAndTheNearestDecides) {
  EXPECT_THROW(repository->find(user, "/Repository/a"), Refusal);  // nothing without an entry
  EXPECT_FALSE(has("/Repository/a", "read"));
  repository->addPermission(admin, "/Repository/a", "read", "ann");
  EXPECT_TRUE(has("/Repository/a/b/c", "read"));
  EXPECT_FALSE(has("/Repository/a/b/c", "write"));
  EXPECT_EQ(repository->find(user, "/Repository/a/b/c").allowedActions, Names{"read"});
  EXPECT_THROW(repository->create(user, folder("/Repository/a/b", "x")), Refusal);

  repository->addPermission(admin, "/Repository/a", "fullControl", "ann");
  repository->addPermission(admin, "/Repository/a/b", "read", "ann");
  EXPECT_TRUE(has("/Repository/a", "fullControl"));
  EXPECT_FALSE(has("/Repository/a/b/c", "write"));
  repository->removePermission(admin, "/Repository/a/b", "read", "ann");
  EXPECT_TRUE(has("/Repository/a/b/c", "write"));
  EXPECT_THROW(repository->addPermission(admin, "/Repository/a", "Read", "ann"), Refusal);  // no such permission
  // The administrator is always allowed, whatever the entries say.
  repository->addPermission(admin, "/Repository/a", "read", "root");
  EXPECT_TRUE(has("/Repository/a/b/c", "fullControl", "root"));
}

TEST_P(RepositoryAccess, WriteAllowsCreatingAndDeletingAndGrantingNeedsFullControl) {
  repository->addPermission(admin, "/Repository/a", "write", "ann");
  EXPECT_EQ(repository->find(user, "/Repository/a/b").allowedActions, (Names{"read", "write", "delete"}));
  EXPECT_EQ(repository->create(user, folder("/Repository/a", "mine")), "/Repository/a/mine");
  loggedIn("bob");
  EXPECT_THROW(repository->addPermission(user, "/Repository/a", "read", "bob"), Refusal);
  EXPECT_TRUE(repository->remove(user, "/Repository/a/b"));
  EXPECT_THROW(repository->remove(user, "/Repository/a"), Refusal);  // needs write on /Repository
  repository->addPermission(admin, "/Repository/a", "fullControl", "ann");
  EXPECT_TRUE(repository->addPermission(user, "/Repository/a/mine", "read", "bob"));
}

// An entry for a name that is no user would pass to a user made later under it.
TEST_P(RepositoryAccess, EntriesNameAUserOrAGroupAndDieWithTheUser) {
  EXPECT_THROW(repository->addPermission(admin, "/Repository/a", "read", "ghost"), Refusal);
  EXPECT_TRUE(repository->addPermission(admin, "/Repository/a", "read", "users"));
  EXPECT_TRUE(repository->addPermission(admin, "/Repository/a", "read", "administrators"));
  EXPECT_THROW(repository->createUser(admin, "users", "pw"), Refusal);
  Caller ghost = loggedIn("ghost");
  EXPECT_THROW(repository->find(ghost, "/Repository/a"), Refusal);
  EXPECT_EQ(repository->groups(user, "root"), (Names{"administrators", "users"}));
  EXPECT_EQ(repository->groups(user, "ann"), Names{"users"});
  EXPECT_THROW(repository->groups(user, "nobody"), Refusal);

  EXPECT_THROW(repository->createUser(user, "other", "pw"), Refusal);  // the administrator's alone
  EXPECT_THROW(repository->remove(user, "/System/Users/ann"), Refusal);
  EXPECT_THROW(repository->createUser(admin, "ann", "again"), Refusal);
  EXPECT_THROW(repository->createUser(admin, "", "pw"), Refusal);
  repository->addPermission(admin, "/Repository/a", "read", "ann");
  EXPECT_TRUE(repository->remove(admin, "/System/Users/ann"));
  EXPECT_FALSE(repository->isLoggedIn("ann"));
  EXPECT_THROW(repository->find(user, "/Repository/a"), Refusal);
  Caller again = loggedIn("ann");  // a new ann starts without rights
  EXPECT_THROW(repository->find(again, "/Repository/a"), Refusal);
}

TEST_P(RepositoryTest, SessionsExpireWhenIdleAndEndByLoginLogoutOrInvalidation) {
  Caller sam = loggedIn("sam");
  for (int i = 0; i < 3; ++i) {  // each request refreshes the session
    now += kTimeout - 1;
    repository->requireSession(sam);
  }
  // A use is stored only when the stored one is older than the refresh
  // interval, so a session may outlive its timeout by that much.
  now += kTimeout + sessionRefreshInterval(kTimeout);
  EXPECT_TRUE(repository->isLoggedIn("sam"));
  now += 1;
  EXPECT_FALSE(repository->isLoggedIn("sam"));
  EXPECT_THROW(repository->requireSession(sam), Refusal);
  EXPECT_EQ(repository->sessionId(sam), "");
  repository->login(admin, "root", "admin-pw");  // idle as long as sam

  Caller one, two;
  repository->login(one, "sam", "sam-pw");
  repository->login(two, "sam", "sam-pw");
  EXPECT_EQ(one.session.size(), 32u);
  EXPECT_NE(one.session, two.session);
  repository->logout(one);  // sessions of one user are independent
  EXPECT_TRUE(repository->isLoggedIn("sam"));
  const std::string old = two.session;
  repository->login(two, "root", "admin-pw");  // a login ends the caller's previous session
  EXPECT_EQ(repository->authenticate(old), "");
  EXPECT_FALSE(repository->isLoggedIn("sam"));
  EXPECT_EQ(repository->authenticate(two.session), "root");

  Caller tom = loggedIn("tom");
  repository->login(sam, "sam", "sam-pw");
  EXPECT_FALSE(repository->invalidate(tom, sam.session));  // not tom's
  EXPECT_TRUE(repository->isLoggedIn("sam"));
  EXPECT_TRUE(repository->invalidate(admin, sam.session));
  EXPECT_FALSE(repository->isLoggedIn("sam"));
  EXPECT_TRUE(repository->invalidate(tom, tom.session));
}

// A reading session reads; every change refuses it, and it ends only itself.
// The library's one-login-per-user check (isLoggedIn) does not count it.
TEST_P(RepositoryTest, AReadingSessionReadsChangesNothingAndLocksNobodyOut) {
  repository->create(admin, folder("/Repository", "a"));
  storeFile("/Repository/a", "f", "bytes");
  Caller reader, other;
  repository->login(reader, "root", "admin-pw", SessionKind::Reading);
  repository->login(other, "root", "admin-pw", SessionKind::Reading);
  EXPECT_EQ(children("/Repository/a"), Names{"f"});
  EXPECT_EQ(repository->find(reader, "/Repository/a").childNames, Names{"f"});
  EXPECT_EQ(repository->versionNames(reader, "/Repository/a/f").size(), 1u);
  repository->logout(admin);
  EXPECT_FALSE(repository->isLoggedIn("root"));
  const std::function<void()> changes[] = {
      [&] { repository->create(reader, folder("/Repository", "b")); },
      [&] { repository->remove(reader, "/Repository/a"); },
      [&] { repository->update(reader, "/Repository/a", PropertyList{}, std::nullopt); },
      [&] { repository->move(reader, "/Repository/a", "/Repository/c"); },
      [&] { repository->store(reader, "/Repository/a", {}); },
      [&] { repository->checkout(reader, "/Repository/a/f", false); },
      [&] { repository->checkin(reader, "/Repository/a/f", "", false); },
      [&] { repository->setCheckinPolicy(reader, "/Repository/a", "none", false); },
      [&] { repository->createUser(reader, "eve", "pw"); },
      [&] { repository->addPermission(reader, "/Repository/a", "read", "root"); },
      [&] { repository->removePermission(reader, "/Repository/a", "read", "root"); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "a reading session changed something";
    } catch (const Refusal& refusal) {
      EXPECT_NE(std::string(refusal.what()).find("read-only session"), std::string::npos) << refusal.what();
    }
  }
  EXPECT_FALSE(repository->invalidate(reader, other.session));
  EXPECT_TRUE(repository->invalidate(reader, reader.session));
  repository->logout(other);
  EXPECT_EQ(repository->authenticate(other.session), "");
}

TEST_P(RepositoryTest, AnUnstoredUseStillKeepsTheSessionForTheTimeout) {
  const std::int64_t interval = sessionRefreshInterval(kTimeout);
  ASSERT_GT(interval, 1);
  Caller caller = loggedIn("sam");
  now += interval - 1;
  repository->requireSession(caller);
  now += kTimeout;
  EXPECT_TRUE(repository->isLoggedIn("sam"));
  now += interval + 1;
  EXPECT_FALSE(repository->isLoggedIn("sam"));
}

// With its session stored recently, a reading request writes nothing: it
// is served while another transaction holds the store for writing.
TEST_P(RepositoryTest, ReadingRequestsDoNotWaitForAWriter) {
  std::unique_ptr<Storage> other = store->connect();
  StorageTransaction writing(*other);
  other->addObject(other->rootId(), "pending", "Folder", false);
  now += 1;
  EXPECT_EQ(repository->find(admin, "/Repository").path, "/Repository");
  EXPECT_THROW(repository->find(admin, "/pending"), Refusal);
}

// So that the time of a refusal does not tell whether the user exists.
TEST_P(RepositoryTest, UnknownUserCostsTheSamePasswordCheckAsAWrongPassword) {
  std::vector<std::string> checked;
  Repository counting(*storage, kTimeout, [this] { return now; },
                      [&checked](const std::string& password, const std::string& hash) {
                        checked.push_back(hash);
                        return verifyPassword(password, hash);
                      });
  Caller caller;
  EXPECT_THROW(counting.login(caller, "root", "wrong"), Refusal);
  EXPECT_THROW(counting.login(caller, "nobody", "wrong"), Refusal);
  EXPECT_EQ(caller.session, "");
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_EQ(checked[1].rfind("$6$", 0), 0u);  // a SHA-512 crypt hash of the same cost
  EXPECT_EQ(checked[1].size(), checked[0].size());
}

INSTANTIATE_TEST_SUITE_P(Engines, RepositoryTest, kBothEngines, EngineParamName());
INSTANTIATE_TEST_SUITE_P(Engines, RepositoryAccess, kBothEngines, EngineParamName());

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

// What a transaction rolls back is not seen, and its content file goes; the
// sweep a store runs at start removes what an interrupted upload left and keeps
// referenced contents; a removed object's content file goes when the removal commits.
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
  std::ofstream(dir.path() + "/blobs/incoming-0123.part") << "half";
  std::ofstream(dir.path() + "/blobs/0123.blob") << "never committed";
  storage.removeUnreferencedContent();
  EXPECT_EQ(contentFiles(), 1u);
  StorageTransaction remove(storage);
  storage.removeObject(id);
  EXPECT_EQ(contentFiles(), 1u);
  remove.commit();
  EXPECT_EQ(contentFiles(), 0u);
}

// Schema 1 kept session ids in the clear: upgrading drops those sessions;
// schema 3 adds reading sessions. A store of a newer schema is refused.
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
    EXPECT_FALSE(storage.latestSessionUse("root", 0).has_value());
    storage.addSession(StoredSession{"key", "root", 5, SessionKind::Reading});
    EXPECT_EQ(storage.session("key")->kind, SessionKind::Reading);
    EXPECT_FALSE(storage.latestSessionUse("root", 0).has_value());
  }
  run("PRAGMA user_version = 99");
  EXPECT_THROW(SqliteStorage storage(dir.path()), StorageFailure);
}

// The delays double from the first failure past the free ones up to the cap,
// hold for the user at any address but the ones it logged in from, and end
// with a quiet while; the memory they take is bounded.
TEST(LoginThrottle, DelaysDoubleToTheCapSpareKnownAddressesAndFade) {
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  ThrottleLimits limits;
  limits.maxEntries = 3;
  LoginThrottle throttle(limits, [&] { return now; });
  throttle.succeeded("ann", "10.0.0.1");
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 13; ++i) delays.push_back(throttle.failed("ann", "10.0.0.9").seconds);
  EXPECT_EQ(delays, (std::vector<std::int64_t>{0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60}));
  EXPECT_EQ(throttle.wait("ann", "10.0.0.7"), 60);
  EXPECT_EQ(throttle.wait("ann", "10.0.0.1"), 0);
  EXPECT_EQ(throttle.wait("bob", "10.0.0.9"), 4);  // the address's own: its 13th failure
  EXPECT_EQ(throttle.wait("bob", "10.0.0.8"), 0);
  now += std::chrono::seconds(30);
  EXPECT_EQ(throttle.wait("ann", "10.0.0.7"), 30);
  now += std::chrono::minutes(16);
  EXPECT_EQ(throttle.wait("ann", "10.0.0.7"), 0);
  EXPECT_EQ(throttle.failed("ann", "10.0.0.9").seconds, 0);  // counted afresh
  for (const char* user : {"u1", "u2", "u3"}) {
    now += std::chrono::seconds(1);
    throttle.failed(user, "10.0.0.5");
  }
  EXPECT_EQ(throttle.failed("ann", "10.0.0.9").failures, 1);  // pushed out by the newer names
}

// Directories made above a store let others pass but never write, whatever
// the umask; the store's own is private.
TEST(PrivateFiles, DirectoriesMadeAboveTheStoreAreNeverOpenForWriting) {
  TempDir dir;
  const mode_t saved = umask(0);
  makePrivateDirectory(dir.path() + "/a/b/store");
  umask(saved);
  EXPECT_EQ(std::filesystem::status(dir.path() + "/a").permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(std::filesystem::status(dir.path() + "/a/b").permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(std::filesystem::status(dir.path() + "/a/b/store").permissions(), std::filesystem::perms(0700));
}

// Every small call reaches the database at most four times, however deep its
// path: a user's call, with the user's access granted at the top.
TEST(PostgresStorage, SmallCallsTakeAtMostFourRoundTripsAtAnyDepth) {
  PostgresStore store(PostgresCluster::shared().createDatabase(), StoreUse::Serve);
  std::unique_ptr<Storage> storage = store.connect();
  Repository repository(*storage, 600);
  repository.bootstrap("admin-pw");
  Caller admin, ann;
  repository.login(admin, "root", "admin-pw");
  repository.createUser(admin, "ann", "ann-pw");
  repository.addPermission(admin, "/Repository", "write", "ann");
  std::string deep = "/Repository";
  for (int depth = 2; depth < 7; ++depth) deep = repository.create(admin, folder(deep, "d" + std::to_string(depth)));
  const std::string bytes(1000, 'b');
  std::unique_ptr<StagedContent> staged;  // given up after the reply (and the count)
  auto upload = [&](const std::string& parent) {
    staged = repository.stageContent();
    staged->write(bytes.data(), bytes.size());
    repository.store(ann, parent, {{"f", "File", 1000, {}, staged.get()}});
  };
  auto download = [&](const std::string& path) {
    std::unique_ptr<ContentSource> content = repository.openDownload(repository.fetch(ann, path));
    std::string back(2000, '\0');
    EXPECT_EQ(content->read(back.data(), back.size()), 1000);
  };
  struct Call {
    const char* name;
    std::function<void(const std::string& parent)> run;
  };
  const Call calls[] = {
      {"login", [&](const std::string&) { repository.login(ann, "ann", "ann-pw"); }},
      {"create", [&](const std::string& parent) { repository.create(ann, folder(parent, "n")); }},
      {"find", [&](const std::string& parent) { repository.find(ann, parent + "/n"); }},
      {"children", [&](const std::string& parent) { repository.children(ann, parent); }},
      {"upload", upload},
      {"upload again", upload},
      {"download", [&](const std::string& parent) { download(parent + "/f"); }},
      {"delete", [&](const std::string& parent) { repository.remove(ann, parent + "/n"); }},
  };
  // The first round prepares each statement on the connection.
  const std::string warmUp = repository.create(admin, folder("/Repository", "w"));
  for (const std::string& parent : {warmUp, std::string("/Repository"), deep}) {
    for (const Call& call : calls) {
      const std::uint64_t before = postgresRoundTrips();
      call.run(parent);
      const std::uint64_t trips = postgresRoundTrips() - before;
      staged.reset();
      if (parent == warmUp) continue;
      EXPECT_LE(trips, 4u) << call.name << " below " << parent;
      std::printf("%-14s depth %zu: %llu round trips\n", call.name, splitPath(parent).size() + 1,
                  static_cast<unsigned long long>(trips));
    }
  }
}

// A download of several chunks reads on through a new connection when its
// own ends between two chunks.
TEST(PostgresStorage, ChunkReadsGoOnAfterTheirConnectionEnds) {
  const std::string uri = PostgresCluster::shared().createDatabase();
  PostgresStore store(uri, StoreUse::Serve);
  std::unique_ptr<Storage> storage = store.connect();
  Repository repository(*storage, 600);
  repository.bootstrap("admin-pw");
  Caller admin;
  repository.login(admin, "root", "admin-pw");
  std::string bytes(3 * kChunkSize + 7, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>('a' + i / kChunkSize);
  auto staged = repository.stageContent();
  ASSERT_TRUE(staged->write(bytes.data(), bytes.size()));
  repository.store(admin, "/Repository", {{"f", "File", static_cast<long long>(bytes.size()), {}, staged.get()}});
  staged.reset();
  std::unique_ptr<ContentSource> content = repository.openDownload(repository.fetch(admin, "/Repository/f"));
  std::string back(bytes.size(), '\0');
  ASSERT_EQ(content->read(back.data(), kChunkSize), static_cast<long>(kChunkSize));
  PostgresSession(uri).run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                           "WHERE application_name = 'talixdb-server'");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (std::size_t at = kChunkSize; at < bytes.size();) {
    const long count = content->read(&back[at], bytes.size() - at);
    ASSERT_GT(count, 0);
    at += static_cast<std::size_t>(count);
  }
  EXPECT_TRUE(back == bytes);
}

// The sweep of staged contents; a store's description without its password,
// stores of schemas 1 and 2 upgraded and one of a newer schema refused.
TEST(PostgresStorage, SweepKeepsLiveStagingAndRemovesWhatALostConnectionStaged) {
  const std::string uri = PostgresCluster::shared().createDatabase();
  PostgresStore store(uri, StoreUse::Serve);
  EXPECT_EQ(store.description().find("secret"), std::string::npos);
  EXPECT_NE(store.description().find("(PostgreSQL)"), std::string::npos);
  EXPECT_EQ(describePostgresUri("postgresql://ann:secret@db.example:5433/repo"),
            "database repo on db.example port 5433 as user ann");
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
  const auto locks = [&] {  // the advisory locks the sweeping connection holds
    return sweeper.run("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()", {});
  };
  // A discard that fails gives its lock up all the same (then the next sweep removes).
  database.run("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE 'refused'; END$$");
  database.run("CREATE TRIGGER refuse BEFORE DELETE ON chunks FOR EACH ROW EXECUTE FUNCTION refuse()");
  bool refused = false;
  for (int attempt = 0; attempt < 200 && !refused; ++attempt) {
    try {
      sweepStagedContents(sweeper);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } catch (const StorageFailure& failure) {
      refused = true;
      EXPECT_EQ(failure.summary(), "database error");  // what a client reads; the log gets the statement too
      EXPECT_NE(std::string(failure.what()).find("refused"), std::string::npos) << failure.what();
    }
  }
  EXPECT_TRUE(refused && locks().text(0, 0) == "0");
  database.run("DROP TRIGGER refuse ON chunks");
  for (int attempt = 0; attempt < 200 && sweepStagedContents(sweeper) == 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(database.run("SELECT count(*) FROM staging"), "0");
  EXPECT_EQ(database.run("SELECT count(*) FROM chunks"), "0");
  EXPECT_EQ(locks().text(0, 0), "0");  // the sweep holds no lock of what it removed
  // Its connection ended while idle: the next round opens it again.
  database.run("SELECT pg_terminate_backend(" + keep + ")");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sweepStagedContents(sweeper), 0);
  // The connection opens again; the upload it lost fails rather than landing half.
  {
    StorageTransaction transaction(storage);
    ObjectId id = storage.addObject(storage.rootId(), "f", "File", true);
    staged->finish();
    EXPECT_THROW(storage.addVersion(id, *staged, "root", 1), StorageFailure);
  }
  // Stores of schemas 1 and 2 are upgraded: the sessions of schema 1 are
  // full ones, and schema 3 checks no foreign key but has its check function.
  for (const std::string from : {"1", "2"}) {
    database.run("DROP FUNCTION talixdb_changed()");
    database.run("ALTER TABLE objects ADD FOREIGN KEY(parent) REFERENCES objects(id) ON DELETE CASCADE");
    if (from == "1") database.run("ALTER TABLE sessions DROP COLUMN reading");
    database.run("UPDATE talixdb_schema SET version = " + from);
    database.run("INSERT INTO sessions(key, user_name, last_seen) VALUES('old" + from + "', 'root', 5)");
    PostgresStore upgraded(uri, StoreUse::Administer);
    PostgresStorage upgradedStorage(uri);
    StorageTransaction transaction(upgradedStorage);
    EXPECT_EQ(upgradedStorage.session("old" + from)->kind, SessionKind::Full);
    EXPECT_EQ(database.run("SELECT version FROM talixdb_schema"), "3");
    EXPECT_EQ(database.run("SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND conrelid = 'objects'::regclass"),
              "0");
    EXPECT_EQ(database.run("SELECT to_regproc('talixdb_changed') IS NOT NULL"), "t");
  }
  database.run("UPDATE talixdb_schema SET version = 99");
  try {
    PostgresStore newer(uri, StoreUse::Serve);
    FAIL() << "a newer schema was accepted";
  } catch (const StorageFailure& failure) {
    EXPECT_STREQ(failure.what(), "the store was written by a newer server (schema 99)");
  }
}

}  // namespace
}  // namespace talixdb_test
