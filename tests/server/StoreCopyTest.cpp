// Moving a service's data: an SQLite service with accounts, sessions, a business, its enrollment,
// ledger history and archives copied into an empty database (PostgreSQL in the PostgreSQL run,
// another SQLite file otherwise), checked table by table, and refused on a target with data.

#include "StoreCopy.h"

#include "TestSupport.h"

#include <filesystem>

namespace korvila::server::test {
namespace {

TEST(StoreCopy, CopiesEveryTableAndTheTargetServesIt)
{
    Harness source(Harness::Options{.sqlite = true});
    auto maya = source.signUp("maya@example.com");
    const std::string business = source.withBusiness(maya);
    ASSERT_EQ(
        source.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business) + "}", maya.access).status,
        200);
    for (std::int64_t r = 0; r < 3; ++r) {
        ASSERT_EQ(source
                      .post("/api/vault/ledger",
                            commitBody(newUuid(), r, envelope({business, "business-ledger", r + 1})),
                            maya.access)
                      .status,
                  200);
    }
    ASSERT_EQ(source
                  .post("/api/vault/archives", archiveBody("2026-01", archiveEnvelope(business, "2026-01")),
                        maya.access)
                  .status,
              201);
    source.signUp("wayan@example.com");
    const std::string ledger = source.get("/api/vault/ledger", maya.access).body;

    const std::string dir = tempDir();
    {
        TestStore target(dir);
        auto to = target.open();
        const auto copied = copyStore(source.db(), *to);
        std::map<std::string, std::int64_t> rows;
        for (const CopiedTable& t : copied) {
            rows[t.name] = t.rows;
            EXPECT_EQ(t.sha256.size(), 64u) << t.name;
        }
        EXPECT_EQ(rows["accounts"], 2);
        EXPECT_EQ(rows["businesses"], 1);
        EXPECT_EQ(rows["enrollments"], 1);
        EXPECT_EQ(rows["ledger_archives"], 1);
        EXPECT_GE(rows["ledger_revisions"], 1);
        EXPECT_GE(rows["sessions"], 2);
        for (const char* table : {"accounts", "sessions", "refresh_tokens", "access_tokens", "businesses",
                                  "enrollments", "ledger_revisions", "ledger_archives", "email_codes"}) {
            EXPECT_EQ(count(*to, std::string("SELECT COUNT(*) FROM ") + table),
                      count(source.db(), std::string("SELECT COUNT(*) FROM ") + table))
                << table;
        }

        // The copied service answers the same ledger to the same token, and new rows continue
        // after the copied ids.
        SystemClock clock;
        Service service(*to, nullptr, clock,
                        ServiceOptions{Argon2Cost{64, 1, 1}, true, defaultLedgerQuotaBytes});
        HttpOptions http;
        http.port = 0;
        http.logRequests = false;
        HttpServer server(service, http);
        const int port = server.bind();
        std::thread running([&] { server.run(); });
        EXPECT_EQ(callService(port, "GET", "/api/vault/ledger", "", maya.access).body, ledger);
        EXPECT_EQ(callService(port, "GET", "/api/vault/archives", "", maya.access).status, 200);
        server.stop();
        running.join();
        {
            auto tx = to->write();
            auto added = tx.prepare("INSERT INTO accounts (email_key, email, password_hash, created_at) "
                                    "VALUES ('baru', 'baru@example.com', 'x', 1) RETURNING id");
            ASSERT_TRUE(added.step());
            EXPECT_GT(added.integer(0), count(source.db(), "SELECT MAX(id) FROM accounts"));
        }

        // A target that holds data is refused before anything is written.
        EXPECT_THROW(
            {
                try {
                    copyStore(source.db(), *to);
                } catch (const StoreError& e) {
                    EXPECT_STREQ(e.what(), "target not empty: accounts");
                    throw;
                }
            },
            StoreError);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace korvila::server::test
