// Attacks against the real korvila-server process on loopback: parallel password guessing and
// a flood of large ledger commits. Bounded loops; the server stops with the test.

#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace korvila::server::test {
namespace {

using korvila::testing::ServerProcess;

// 64 wrong passwords at once from one address: only the free allowance is checked. The real
// clock moves while the burst runs, so each second that passes may let one more through after
// the back-off (1, 2, 4 ... s); the bound allows for that instead of timing anything.
TEST(Attack, ParallelPasswordGuessing)
{
    // All 64 connections come from one address: lift the per-address connection cap (tested on
    // its own) so that every guess reaches the sign-in check instead of some being turned away.
    ServerProcess::Options options;
    options.extraArgs = {"--max-connections-per-address", "128"};
    TestStore store("");
    ServerProcess server(store.serverOptions(options));
    Client owner{server.port(), ""};
    owner.setUp(server, "pemilik@example.com");

    std::atomic<int> checked{0}, refused{0}, withoutRetryAfter{0};
    std::mutex otherMutex;
    std::vector<int> others;
    auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&] {
            Client c{server.port(), ""};
            // A connection the loaded machine could not take is tried again (up to 3 times).
            Answer a;
            for (int attempt = 0; attempt < 3 && a.status <= 0; ++attempt)
                a = c.call("POST", "/auth/login",
                           Harness::credentials("pemilik@example.com", "a wrong long guess"));
            if (a.status == 401) {
                ++checked;
            } else if (a.status == 429) {
                ++refused;
                withoutRetryAfter += a.retryAfter.empty();
            } else {
                std::lock_guard lock(otherMutex);
                others.push_back(a.status);
            }
        });
    for (auto& t : threads)
        t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int slack = 1 + static_cast<int>(std::ceil(std::log2(seconds + 1)));
    EXPECT_GE(checked.load(), 5);
    EXPECT_LE(checked.load(), 5 + slack) << "burst took " << seconds << " s";
    EXPECT_EQ(checked + refused, 64);
    EXPECT_TRUE(others.empty()) << "other answers, e.g. " << others.front();
    EXPECT_EQ(withoutRetryAfter.load(), 0);
}

// Thirty commits of 2 MiB with an 8 MiB quota: history is trimmed as it goes, and after a
// clean stop the database file stays near the quota instead of growing by 60 MiB.
TEST(Attack, LargeCommitsKeepTheDatabaseBounded)
{
    ServerProcess::Options options;
    options.rateLimits = false;
    options.extraArgs = {"--ledger-quota-kib", "8192", "--quiet"};
    TestStore store("");
    ServerProcess server(store.serverOptions(options));
    Client c{server.port(), ""};
    auto business = c.setUp(server, "besar@example.com");
    constexpr std::size_t ciphertext = 3u * 512u * 1024u; // 2 MiB of base64url
    std::string last;
    for (int revision = 0; revision < 30; ++revision) {
        last = envelope({business, "business-ledger", revision + 1, "document", ciphertext});
        auto a = c.call("POST", "/api/vault/ledger", commitBody(newUuid(), revision, last));
        ASSERT_EQ(a.status, 200) << revision << " " << a;
    }
    auto tooBig = envelope({business, "business-ledger", 31, "document", 5u * 1024u * 1024u});
    auto refused = c.call("POST", "/api/vault/ledger", commitBody(newUuid(), 30, tooBig));
    EXPECT_EQ(refused.status, 507);
    EXPECT_EQ(refused.code(), "STORAGE_QUOTA_EXCEEDED");

    ASSERT_EQ(server.stop(), 0);
    std::uintmax_t bytes = 0;
    // The folder holds the SQLite file only on SQLite; PostgreSQL counts the rows' bytes.
    if (store.postgres()) {
        auto db = store.open();
        bytes = static_cast<std::uintmax_t>(
            count(*db, "SELECT COALESCE(SUM(octet_length(envelope)), 0) FROM ledger_revisions"));
    }
    for (const char* name : {"korvila.sqlite3", "korvila.sqlite3-wal"}) {
        std::error_code ec;
        auto size = std::filesystem::file_size(server.dataDir() / name, ec);
        bytes += ec ? 0 : size;
    }
    std::cout << "database after 30 commits of 2 MiB: " << bytes / 1024 << " KiB" << std::endl;
    EXPECT_LE(bytes, (8u + 2u * 2u + 2u) * 1024u * 1024u);

    server.start();
    c.port = server.port();
    auto login = c.call("POST", "/auth/login", Harness::credentials("besar@example.com", strongPassword));
    c.token = login.str("accessToken");
    auto read = c.call("GET", "/api/vault/ledger");
    EXPECT_EQ(read.body, "{\"revision\":30,\"envelope\":" + last + "}");
}

} // namespace
} // namespace korvila::server::test
