// Three korvila-server processes on one PostgreSQL database, as behind a load balancer: what one
// process decides holds in the others (the revision check, a refresh token's reuse, attempt
// limits), and killing one of them loses no acknowledged revision.

#include "TestSupport.h"
#include "support/ServerProcess.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace korvila::server::test {
namespace {

using korvila::testing::ServerProcess;

class Cluster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestStore::postgresRun())
            GTEST_SKIP() << "several processes share a PostgreSQL database only";
    }
    // Starts three processes on the test's schema.
    void start(bool rateLimits)
    {
        ServerProcess::Options options;
        options.rateLimits = rateLimits;
        options.extraArgs = {"--quiet"};
        for (int i = 0; i < 3; ++i)
            servers_.push_back(std::make_unique<ServerProcess>(store_.serverOptions(options)));
    }
    ServerProcess& server(std::size_t i) { return *servers_[i % servers_.size()]; }

    TestStore store_{""};
    std::vector<std::unique_ptr<ServerProcess>> servers_;
};

TEST_F(Cluster, ConcurrentCommitsOnOneRevisionExactlyOneWinsWhicheverProcessReceivesIt)
{
    start(false);
    Client owner{server(0).port(), ""};
    auto business = owner.setUp(server(0), "banyak@example.com");
    constexpr int writers = 9;
    for (int round = 0; round < 3; ++round) {
        CommitRace race(round);
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                Client c{server(static_cast<std::size_t>(i)).port(), owner.token};
                auto body = commitBody("r" + std::to_string(round) + "-" + std::to_string(i), round,
                                       envelope({business, "business-ledger", round + 1, "document", 20000}));
                auto a = c.call("POST", "/api/vault/ledger", body);
                race.record(a);
            });
        }
        for (auto& t : threads)
            t.join();
        race.expectOneWinnerOf(writers);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        Client c{server(i).port(), owner.token};
        EXPECT_EQ(
            json::Document::parse(c.call("GET", "/api/vault/ledger").body).root().get("revision").asInt64(),
            3);
    }
}

TEST_F(Cluster, ARefreshTokenReusedOnAnotherProcessEndsTheSession)
{
    start(true);
    Client a{server(0).port(), ""};
    a.signIn(server(0), "ulang@example.com");
    auto login = a.call("POST", "/auth/login", Harness::credentials("ulang@example.com", strongPassword));
    ASSERT_EQ(login.status, 200);
    const auto first = "{\"refreshToken\":\"" + login.str("refreshToken") + "\"}";

    Client b{server(1).port(), ""};
    auto rotated = b.call("POST", "/auth/refresh", first);
    ASSERT_EQ(rotated.status, 200) << rotated;
    // The old token again, at a third process: a copy exists, so the whole session ends.
    Client c{server(2).port(), ""};
    auto reuse = c.call("POST", "/auth/refresh", first);
    EXPECT_EQ(reuse.status, 403);
    EXPECT_EQ(reuse.code(), "SESSION_REVOKED");
    EXPECT_EQ(
        a.call("POST", "/auth/refresh", "{\"refreshToken\":\"" + rotated.str("refreshToken") + "\"}").code(),
        "SESSION_REVOKED");
    b.token = rotated.str("accessToken");
    EXPECT_EQ(b.call("GET", "/api/account").code(), "SESSION_REVOKED");
    // The session signed in first (by signIn) is another one and goes on.
    EXPECT_EQ(a.call("GET", "/api/account").status, 200);
}

TEST_F(Cluster, AttemptLimitsAddUpOverTheProcesses)
{
    start(true);
    // Thirty code attempts per client in a quarter of an hour, however they are spread.
    for (int i = 0; i < 30; ++i) {
        Client c{server(static_cast<std::size_t>(i)).port(), ""};
        EXPECT_EQ(c.call("POST", "/auth/verifyCode", "{\"code\":\"KVE1.salah\"}").status, 400) << i;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        Client c{server(i).port(), ""};
        auto refused = c.call("POST", "/auth/verifyCode", "{\"code\":\"KVE1.salah\"}");
        EXPECT_EQ(refused.status, 429) << i;
        EXPECT_EQ(refused.code(), "TOO_MANY_ATTEMPTS");
    }
}

// A stream of commits through one process, killed with SIGKILL in the middle: the others have
// every acknowledged revision and the ledger goes on through them.
TEST_F(Cluster, KillingOneProcessDuringACommitStreamLosesNoAcknowledgedRevision)
{
    start(false);
    Client owner{server(0).port(), ""};
    auto business = owner.setUp(server(0), "mati@example.com");
    CommitStream stream(server(1).port(), owner.token, business);
    const bool stoppedEarly = !stream.reach(20);
    server(1).kill();
    const auto acked = stream.finish();
    ASSERT_FALSE(stoppedEarly) << "the writer stopped before the kill";

    Client survivor{server(2).port(), owner.token};
    auto head = survivor.call("GET", "/api/vault/ledger");
    ASSERT_EQ(head.status, 200) << head;
    auto revision = json::Document::parse(head.body).root().get("revision").asInt64();
    // The commit in flight at the kill may or may not have landed; nothing acknowledged is lost.
    EXPECT_GE(revision, acked);
    EXPECT_LE(revision, acked + 1);
    EXPECT_EQ(survivor
                  .call("POST", "/api/vault/ledger",
                        commitBody("danach", revision, envelope({business, "business-ledger", revision + 1})))
                  .status,
              200);
    auto db = store_.open();
    EXPECT_EQ(count(*db, "SELECT MAX(revision) FROM ledger_revisions"), revision + 1);
}

} // namespace
} // namespace korvila::server::test
