/*
 * Test scaffolding for the account client. The fixture's constructor fills a path-to-handler route
 * map that the scriptable peer consults on every request, so a test can swap a route at any time.
 * makeClient builds clients whose store key comes from the peer's address and whose clock reads
 * the fixture's `now`. The task helpers run coroutines to completion under a fixed limit and turn
 * AccountFailure into its code. The body helpers build the JSON the routes answer with.
 */
#pragma once
// Shared pieces of the account tests: a fixture with a scriptable peer, a memory secure store and
// a clock the test moves, plus helpers for token and profile bodies.

#include "TestPeer.h"
#include "account/AccountClient.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"

#include <gtest/gtest.h>
#include <map>

namespace korvila::test {

// The time limit handed to runTask by both task helpers below.
inline constexpr auto kTaskLimit = std::chrono::seconds(8);

// The code of the AccountFailure the task ends with; "(none)" when it succeeds.
template <typename T> std::string failureOf(QCoro::Task<T> task)
{
    // Only AccountFailure is caught and turned into its code; any other exception thrown by the
    // task still propagates to the test.
    try {
        runTask(std::move(task), kTaskLimit);
    } catch (const AccountFailure& failure) {
        return failure.code();
    }
    return "(none)";
}

template <typename T> T run(QCoro::Task<T> task)
{
    return runTask(std::move(task), kTaskLimit);
}

// `expiresIn` and `type` are pasted in as raw JSON, so `type` must carry its own quotes; the
// defaults give "tokenType":"Bearer","expiresIn":3600.
inline QByteArray tokenBody(const QByteArray& access, const QByteArray& refresh,
                            const QByteArray& expiresIn = "3600", const QByteArray& type = "\"Bearer\"")
{
    return "{\"tokenType\":" + type + ",\"accessToken\":\"" + access + "\",\"refreshToken\":\"" + refresh +
           "\",\"expiresIn\":" + expiresIn + "}";
}

inline const QByteArray kBusinessId = "3f2a9c4e-7b1d-4e8a-9c2f-0a1b2c3d4e5f";

// `business` is pasted in as raw JSON, so passing "null" yields a profile with no business.
inline QByteArray profileBody(const QByteArray& business =
                                  "{\"id\":\"3f2a9c4e-7b1d-4e8a-9c2f-0a1b2c3d4e5f\",\"name\":\"Pangkalan "
                                  "Sari\",\"vaultProvisioned\":true}")
{
    return "{\"email\":\"owner@example.test\",\"business\":" + business + "}";
}

// A JSON object of exactly `size` bytes: `prefix` members followed by a padding string.
inline QByteArray objectOfSize(qsizetype size, const QByteArray& prefix)
{
    // Example: prefix "\"a\":1" makes a 14-byte head; with the 2-byte tail, a size of 20 leaves 4
    // 'x' bytes of padding. `size` is assumed to be at least head plus tail.
    const QByteArray head = "{" + prefix + ",\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

class PeerTest : public ::testing::Test
{
protected:
    using Route = std::function<PeerReply(const PeerRequest&)>;

    // Default routes: a login always hands out access-1/refresh-1, and each refresh hands out the
    // next number, so the first refresh yields access-2/refresh-2.
    PeerTest()
    {
        ensureCoreApplication();
        routes["/auth/login"] = [](const PeerRequest&) {
            return PeerReply::json(200, tokenBody("access-1", "refresh-1"));
        };
        routes["/auth/refresh"] = [this](const PeerRequest&) {
            ++refreshes;
            const QByteArray n = QByteArray::number(refreshes + 1);
            return PeerReply::json(200, tokenBody("access-" + n, "refresh-" + n));
        };
        routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, profileBody()); };
        // The handler looks `routes` up through `this` on every request, so routes replaced later
        // in a test take effect at once; an unknown path gets a 404 with an empty body.
        peer = std::make_unique<TestPeer>([this](const PeerRequest& request) {
            const auto it = routes.find(request.path);
            return it == routes.end() ? PeerReply::json(404, {}) : it->second(request);
        });
    }

    // An empty `address` means the peer's own. The store key is derived from the client's base
    // text for the target. The clock returns `now`, so a test moves time just by assigning to
    // `now`.
    std::unique_ptr<AccountClient> makeClient(const QString& address = {},
                                              std::chrono::milliseconds limit = std::chrono::seconds(3))
    {
        const QString target = address.isEmpty() ? peer->address() : address;
        auto sessionStore =
            std::make_shared<SecureAccountSessionStore>(store, AccountClient::baseText(QUrl(target)));
        AccountClient::Options options;
        options.exchangeLimit = limit;
        options.clock = [this] { return now; };
        return std::make_unique<AccountClient>(target, sessionStore, options);
    }

    // Reads the record under the key for the peer's address plus "/", the form the client's base
    // address takes. It dereferences `peer`, so it cannot be used after the peer is reset.
    std::optional<QString> record() const
    {
        return store->peek(SecureAccountSessionStore::keyFor(peer->address() + "/"));
    }

    std::map<QByteArray, Route> routes;
    std::unique_ptr<TestPeer> peer;
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    // A fixed starting instant, so the expiry times written into records come out the same on
    // every run.
    AccountInstant now =
        AccountInstant(std::chrono::sys_days(std::chrono::year(2026) / 12 / 16)) + std::chrono::hours(9);
    // Counts calls to the default refresh route; the route also uses it to number the tokens it
    // returns.
    int refreshes = 0;
};

} // namespace korvila::test
