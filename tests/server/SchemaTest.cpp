// The database schema: a new database, upgrades from earlier versions with data in them, and a
// database written by a newer server.

#include "TestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace korvila::server::test {
namespace {

class Schema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (TestStore::postgresRun())
            GTEST_SKIP() << "upgrades of SQLite files";
    }
    std::string dir_ = tempDir();
    std::unique_ptr<Database> db_ = std::make_unique<SqliteDatabase>(dir_ + "/korvila.sqlite3");

    ~Schema() override
    {
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    void exec(const std::string& sql)
    {
        auto tx = db_->write();
        tx.conn().exec(sql);
        tx.commit();
    }
};

TEST_F(Schema, UpgradesAFirstVersionDatabaseWithItsData)
{
    // The first version: today's schema without the columns the second one added and the
    // archives the third one added.
    Service::migrate(*db_);
    exec("ALTER TABLE accounts DROP COLUMN contested; ALTER TABLE ledger_revisions DROP COLUMN bytes; "
         "DROP TABLE ledger_archives; PRAGMA user_version = 1;");
    exec(R"sql(
INSERT INTO accounts (id, email_key, email, password_hash, verified, created_at) VALUES
    (1, 'two@example.com', 'two@example.com', 'h1', 0, 0),
    (2, 'one@example.com', 'one@example.com', 'h1', 0, 0),
    (3, 'done@example.com', 'done@example.com', 'h1', 1, 0);
INSERT INTO email_codes (code_hash, account_id, kind, password_hash, expires_at) VALUES
    ('c1', 1, 'verify', 'h1', 9), ('c2', 1, 'verify', 'h2', 9),
    ('c3', 2, 'verify', 'h1', 9), ('c4', 2, 'verify', 'h1', 9),
    ('c5', 3, 'verify', 'h1', 9), ('c6', 3, 'verify', 'h2', 9);
INSERT INTO businesses (id, account_id, name, created_at) VALUES ('b', 3, 'Toko', 0);
INSERT INTO ledger_revisions (business_id, revision, request_id, envelope, created_at) VALUES
    ('b', 1, 'r1', 'abc', 0), ('b', 2, 'r2', '{"é":1}', 0);
)sql");

    Service::migrate(*db_);
    EXPECT_EQ(count(*db_, "PRAGMA user_version"), 3);
    // A pending address with codes for two passwords is contested; one password, or an
    // account already verified, is not.
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM accounts WHERE contested = 1"), 1);
    EXPECT_EQ(count(*db_, "SELECT id FROM accounts WHERE contested = 1"), 1);
    // Sizes in bytes, not characters.
    EXPECT_EQ(count(*db_, "SELECT bytes FROM ledger_revisions WHERE revision = 1"), 3);
    EXPECT_EQ(count(*db_, "SELECT bytes FROM ledger_revisions WHERE revision = 2"), 8); // 7 characters

    // The archives' table is there, empty, and takes a month once per business.
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM ledger_archives"), 0);
    exec("INSERT INTO ledger_archives (business_id, month, envelope, bytes, created_at) VALUES "
         "('b', '2026-01', 'e', 1, 0)");
    EXPECT_THROW(exec("INSERT INTO ledger_archives (business_id, month, envelope, bytes, created_at) VALUES "
                      "('b', '2026-01', 'f', 1, 0)"),
                 StoreError);

    // Migrating again changes nothing.
    Service::migrate(*db_);
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM accounts WHERE contested = 1"), 1);
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM ledger_archives"), 1);
}

TEST_F(Schema, UpgradesASecondVersionDatabaseKeepingItsLedger)
{
    Service::migrate(*db_);
    exec("DROP TABLE ledger_archives; PRAGMA user_version = 2;");
    exec(R"sql(
INSERT INTO accounts (id, email_key, email, password_hash, verified, created_at) VALUES
    (1, 'one@example.com', 'one@example.com', 'h1', 1, 0);
INSERT INTO businesses (id, account_id, name, created_at) VALUES ('b', 1, 'Toko', 0);
INSERT INTO ledger_revisions (business_id, revision, request_id, envelope, created_at, bytes) VALUES
    ('b', 1, 'r1', 'abc', 0, 3);
)sql");
    Service::migrate(*db_);
    EXPECT_EQ(count(*db_, "PRAGMA user_version"), 3);
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM ledger_revisions"), 1);
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM ledger_archives"), 0);
}

TEST_F(Schema, ANewerDatabaseIsRefusedUntouched)
{
    Service::migrate(*db_);
    exec("PRAGMA user_version = 4");
    EXPECT_THROW(Service::migrate(*db_), StoreError);
    EXPECT_EQ(count(*db_, "PRAGMA user_version"), 4);
}

// Several processes starting at once on one new PostgreSQL database: one creates the schema, the
// others wait for it and find it current; a schema from a newer server is refused untouched.
TEST(PostgresSchema, ProcessesStartingAtOnceMigrateOnce)
{
    if (!TestStore::postgresRun())
        GTEST_SKIP() << "PostgreSQL only";
    TestStore store(tempDir());
    std::vector<std::thread> starters;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            try {
                auto db = store.open();
                Service::migrate(*db);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    for (auto& t : starters)
        t.join();
    EXPECT_EQ(failures, 0);
    auto db = store.open();
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM schema_version"), 1);
    EXPECT_EQ(count(*db, "SELECT MAX(version) FROM schema_version"), 3);

    {
        auto tx = db->write();
        tx.conn().exec("UPDATE schema_version SET version = 4");
        tx.commit();
    }
    EXPECT_THROW(Service::migrate(*db), StoreError);
    EXPECT_EQ(count(*db, "SELECT MAX(version) FROM schema_version"), 4);
}

} // namespace
} // namespace korvila::server::test
