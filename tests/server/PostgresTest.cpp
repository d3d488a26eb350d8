// The libpq layer: SQLite-style placeholders turned into PostgreSQL's, parameters and rows, and
// failures that name their SQLSTATE, against the throw-away cluster the test run starts
// (scripts/pg-cluster.sh; its URI comes in KORVILA_TEST_POSTGRES).
#include "Postgres.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace korvila::server;

// ? and ?N become $N outside quoted strings, quoted identifiers and line comments. A bare ? is
// numbered in order of appearance, and ?N keeps its number and may repeat.
TEST(PostgresPlaceholders, SqliteFormsBecomeNumberedParameters)
{
    struct Case
    {
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"INSERT INTO t VALUES (?, ?, ?)", "INSERT INTO t VALUES ($1, $2, $3)"},
        {"DELETE FROM t WHERE a = ?1 AND b < ?2 OR a = ?1",
         "DELETE FROM t WHERE a = $1 AND b < $2 OR a = $1"},
        {"SELECT '?', \"odd?name\" FROM t WHERE x = ?", "SELECT '?', \"odd?name\" FROM t WHERE x = $1"},
        {"SELECT 'it''s ?' WHERE y = ?", "SELECT 'it''s ?' WHERE y = $1"},
        {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2"},
        {"SELECT ?12", "SELECT $12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pg::postgresPlaceholders(c.sql), c.expected) << c.sql;
    }
    // Mixing bare and numbered forms in one statement throws StoreError, as does ?0, because
    // PostgreSQL parameters start at $1.
    for (const char* refused : {"SELECT ?1, ?", "SELECT ?, ?2", "SELECT ?0"}) {
        EXPECT_THROW(pg::postgresPlaceholders(refused), StoreError) << refused;
    }
}

// Gives each test a connection whose search_path points at a schema made for this process, holding
// one empty probe table.
class PostgresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* uri = std::getenv("KORVILA_TEST_POSTGRES");
        // Without the URI, every test in the fixture is skipped rather than failed.
        if (!uri || !*uri) {
            GTEST_SKIP() << "KORVILA_TEST_POSTGRES is not set: run through ctest, which starts the cluster";
        }
        // A schema of this test process's own: ctest runs tests side by side on one database.
        schema_ = "probe" + std::to_string(::getpid());
        // Dropping first clears a schema left by an earlier process that had the same pid.
        pg::Connection(uri).exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
        // The search_path is appended with &, so the given URI must already have a query part; %3D
        // is the encoded = of -csearch_path=schema.
        uri_ = std::string(uri) + "&options=-csearch_path%3D" + schema_;
        conn_ = std::make_unique<pg::Connection>(uri_);
        conn_->exec("CREATE TABLE probe (id BIGINT PRIMARY KEY, name TEXT, body TEXT)");
    }
    void TearDown() override
    {
        // conn_ is set only once SetUp got past the skip and the schema was made, so a skipped
        // test drops nothing; it is reset first so its session is closed before the schema is
        // dropped.
        if (conn_) {
            conn_.reset();
            pg::Connection(std::getenv("KORVILA_TEST_POSTGRES")).exec("DROP SCHEMA " + schema_ + " CASCADE");
        }
    }

    std::string schema_, uri_;
    std::unique_ptr<pg::Connection> conn_;
};

TEST_F(PostgresTest, ParametersAndRowsRoundTrip)
{
    // One mebibyte of text checks that large parameters and values pass through whole.
    const std::string big(1 << 20, 'x');
    conn_->prepare("INSERT INTO probe (id, name, body) VALUES (?, ?, ?)")
        .bind(1, std::int64_t{9007199254740991})
        .bind(2, std::string_view("nama ' \"; DROP TABLE probe; --"))
        .bind(3, big)
        .run();
    // ?2 appears twice, so the single NULL fills both name and body; id -7 sorts first in the
    // select below.
    conn_->prepare("INSERT INTO probe (id, name, body) VALUES (?1, ?2, ?2)").bind(1, -7).bindNull(2).run();

    auto st = conn_->prepare("SELECT id, name, body FROM probe ORDER BY id");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), -7);
    EXPECT_TRUE(st.isNull(1));
    EXPECT_TRUE(st.isNull(2));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), 9007199254740991);
    EXPECT_EQ(st.text(1), "nama ' \"; DROP TABLE probe; --");
    EXPECT_EQ(st.text(2), big);
    EXPECT_FALSE(st.step());

    // Only the row with id -7 matches, so changes() reports 1.
    auto removed = conn_->prepare("DELETE FROM probe WHERE id < ?");
    removed.bind(1, 0);
    removed.run();
    EXPECT_EQ(removed.changes(), 1);
}

TEST_F(PostgresTest, FailuresNameTheirState)
{
    conn_->prepare("INSERT INTO probe (id) VALUES (?)").bind(1, 1).run();
    try {
        conn_->prepare("INSERT INTO probe (id) VALUES (?)").bind(1, 1).run();
        FAIL() << "a second row with the same key was stored";
    } catch (const pg::PgError& e) {
        EXPECT_TRUE(e.uniqueViolation()) << e.sqlState();
    }
    try {
        conn_->exec("SELECT * FROM no_such_table");
        FAIL() << "a missing table was read";
    } catch (const pg::PgError& e) {
        // 42P01 is PostgreSQL's state for an undefined table.
        EXPECT_EQ(e.sqlState(), "42P01");
    }
    // A refused connection says why without repeating the URI's password.
    try {
        // A socket directory that does not exist makes the connection fail before any login, and
        // the password in the URI must not reach the message.
        pg::Connection("postgresql://korvila:rahasia-sekali@/no_such_database?host=/nonexistent");
        FAIL() << "connected to a missing server";
    } catch (const pg::PgError& e) {
        EXPECT_EQ(e.sqlState(), "08001");
        EXPECT_EQ(std::string(e.what()).find("rahasia-sekali"), std::string::npos) << e.what();
    }
}

// Two writers race for one key inside transactions: the second waits for the first and then
// loses with a unique violation; the first's row is the one stored.
TEST_F(PostgresTest, OfTwoTransactionsOnOneKeyExactlyOneWins)
{
    // A second session on the same schema, so the two transactions meet on one table.
    pg::Connection other(uri_);
    conn_->exec("BEGIN");
    other.exec("BEGIN");
    conn_->prepare("INSERT INTO probe (id, name) VALUES (?, ?)")
        .bind(1, 5)
        .bind(2, std::string_view("a"))
        .run();
    bool lost = false;
    // The second insert blocks on the first transaction's uncommitted key, so it runs on its own
    // thread while the main thread commits.
    std::thread second([&] {
        try {
            other.prepare("INSERT INTO probe (id, name) VALUES (?, ?)")
                .bind(1, 5)
                .bind(2, std::string_view("b"))
                .run();
        } catch (const pg::PgError& e) {
            lost = e.uniqueViolation();
        }
    });
    // The pause lets the second insert reach the lock before the commit; if it arrives later it
    // still fails with a unique violation.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    conn_->exec("COMMIT");
    second.join();
    // The failed insert aborted the other transaction, so it is rolled back before the connection
    // is used again or destroyed.
    other.exec("ROLLBACK");
    EXPECT_TRUE(lost);
    auto st = conn_->prepare("SELECT name FROM probe WHERE id = 5");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "a");
}

} // namespace
