// The client's own rules, driven through a scriptable peer: when tokens are refreshed and how
// one refresh is shared, what ends a session, the remembered record, the storage failures, and
// the generation races (late answers after a new sign-in, a sign-out or close()).

#include "AccountTestSupport.h"
#include "account/AccountGateway.h"
#include "support/LogCapture.h"

#include <QCryptographicHash>

using namespace korvila;
using namespace korvila::test;
using namespace std::chrono_literals;

namespace {

// The fixture shared by the client tests: sign-in helpers and the expiry of the first tokens,
// measured from the clock's value at construction.
class ClientTest : public PeerTest
{
protected:
    // Signs in through the default routes, which also fetch the profile once, so the client holds
    // access-1/refresh-1 valid for 3600 s from `start`.
    std::unique_ptr<AccountClient> signedIn(bool remember)
    {
        auto client = makeClient();
        run(client->signIn("owner@example.test", "secret", remember));
        return client;
    }
    // Expiry of the tokens handed out by the first login (the clock stands still until moved).
    AccountInstant firstExpiry() const { return start + 3600s; }

    // The base class is constructed first, so `now` already holds its starting value when this
    // copy is taken.
    const AccountInstant start = now;
};

// Checks the refresh window: 20 s before expiry the old token is still used, and 10 s before
// expiry a refresh happens first.
TEST_F(ClientTest, BearerCallRefreshesOnlyWithinFifteenSecondsOfExpiry)
{
    auto client = signedIn(false);
    now = firstExpiry() - 20s;
    run(client->account());
    EXPECT_EQ(peer->count("/auth/refresh"), 0);
    EXPECT_EQ(peer->requests().last().headers.value("authorization"), "Bearer access-1");

    now = firstExpiry() - 10s;
    run(client->account());
    ASSERT_EQ(peer->count("/auth/refresh"), 1);
    // The refresh is the second-to-last request and carries the old refresh token; the account
    // call that follows it uses the new access token.
    EXPECT_EQ(peer->requests().at(peer->requests().size() - 2).body, R"({"refreshToken":"refresh-1"})");
    EXPECT_EQ(peer->requests().last().headers.value("authorization"), "Bearer access-2");
    // The new tokens count from the moment of the refresh.
    now = firstExpiry() + 3000s;
    // The refresh ran at expiry−10 s, so the new tokens last until expiry+3590 s; at expiry+3000 s
    // they still have 590 s left, and no second refresh is sent.
    run(client->account());
    EXPECT_EQ(peer->count("/auth/refresh"), 1);
}

TEST_F(ClientTest, ConcurrentBearerCallsShareOneRefresh)
{
    auto client = signedIn(true);
    // The refresh answer is held until release(), so both calls below start while the refresh is
    // still outstanding.
    routes["/auth/refresh"] = [this](const PeerRequest&) {
        ++refreshes;
        PeerReply reply = PeerReply::json(200, tokenBody("access-2", "refresh-2"));
        reply.mode = PeerReply::Mode::Hold;
        return reply;
    };
    routes["/api/vault/ledger"] = [](const PeerRequest&) {
        return PeerReply::json(200, R"({"revision":0})");
    };
    // One second before expiry falls inside the refresh window, so both calls need new tokens.
    now = firstExpiry() - 1s;
    auto first = client->account();
    auto second = client->readLedger();
    // Only one held request proves the second call waited on the first call's refresh instead of
    // sending its own.
    ASSERT_TRUE(waitUntil([&] { return peer->heldCount() == 1; }));
    peer->release();
    EXPECT_EQ(run(std::move(first)).email(), "owner@example.test");
    EXPECT_EQ(run(std::move(second)).find("revision")->asInt64(), 0);
    EXPECT_EQ(peer->count("/auth/refresh"), 1);
    // The refreshed tokens are what the record now holds.
    ASSERT_TRUE(record().has_value());
    EXPECT_TRUE(record()->contains("\"access\":\"access-2\""));
}

// Any failure to refresh, here a connection failure, signs the client out and removes the
// remembered record.
TEST_F(ClientTest, FailedRefreshEndsTheSessionAndDeletesTheRecord)
{
    auto client = signedIn(true);
    ASSERT_TRUE(record().has_value());
    // The service goes away: the refresh cannot reach it.
    const QString address = peer->address();
    peer.reset();
    now = firstExpiry();
    auto task = client->account();
    // At exactly the expiry instant a refresh is required, and it cannot connect.
    EXPECT_EQ(failureOf(std::move(task)), "SERVER_UNREACHABLE");
    EXPECT_FALSE(client->signedIn());
    EXPECT_FALSE(store->peek(SecureAccountSessionStore::keyFor(address + "/")).has_value());
    // Once signed out, a later call fails on its own without needing the network.
    EXPECT_EQ(failureOf(client->account()), "AUTHENTICATION_REQUIRED");
}

TEST_F(ClientTest, RefusedTokenEndsTheSessionWithoutRefreshOrRetry)
{
    // Both statuses run through the same steps. The counter and the account route are reset each
    // round because the previous round replaced the route.
    for (const int status : {401, 403}) {
        refreshes = 0;
        routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, profileBody()); };
        auto client = signedIn(true);
        ASSERT_TRUE(record().has_value());
        // Taken after sign-in, which itself fetches the profile once.
        const int accountCalls = peer->count("/api/account");
        routes["/api/account"] = [status](const PeerRequest&) { return PeerReply::json(status, {}); };
        EXPECT_EQ(failureOf(client->account()),
                  status == 401 ? "AUTHENTICATION_REQUIRED" : "SESSION_REVOKED");
        // Exactly one more account request and no refresh show the refused token was neither
        // retried nor refreshed.
        EXPECT_EQ(peer->count("/api/account"), accountCalls + 1);
        EXPECT_EQ(refreshes, 0);
        EXPECT_FALSE(client->signedIn());
        EXPECT_FALSE(record().has_value());
    }
}

// A remembered session lives in the store, not in the client: a later client over the same store
// resumes it without a password.
TEST_F(ClientTest, RememberedSessionSurvivesARestart)
{
    {
        auto client = signedIn(true);
        EXPECT_TRUE(client->remember());
    }
    ASSERT_TRUE(record().has_value());
    const QString base = peer->address() + "/";
    // The exact record format: version 1, the base address with its trailing slash, both tokens,
    // and `start` + 3600 s written with microseconds and a Z suffix.
    EXPECT_EQ(
        *record(),
        R"({"v":1,"server":")" + base +
            R"(","access":"access-1","refresh":"refresh-1","expiresAt":"2026-12-16T10:00:00.000000Z"})");
    // The store key is a fixed prefix plus the hex SHA-256 of the base address, and it is the only
    // key written.
    const QByteArray digest = QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(store->keys(), QStringList{"korvila_session_v1_" + QString::fromLatin1(digest)});

    // A new client over the same store: no password, the stored token is used.
    auto restarted = makeClient();
    const auto profile = run(restarted->restoreSession());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->email(), "owner@example.test");
    // The login count stays 1, from the first client: restoring reuses the stored access token.
    EXPECT_EQ(peer->count("/auth/login"), 1);
    EXPECT_EQ(peer->requests().last().headers.value("authorization"), "Bearer access-1");
    EXPECT_TRUE(restarted->remember());

    // Restored after expiry: refreshed first, and the record follows the new tokens.
    auto late = makeClient();
    now = firstExpiry() + 1h;
    ASSERT_TRUE(run(late->restoreSession()).has_value());
    EXPECT_EQ(peer->count("/auth/refresh"), 1);
    // The default refresh route hands out refresh-2, and the record is rewritten with it.
    EXPECT_TRUE(record()->contains("\"refresh\":\"refresh-2\""));
}

TEST_F(ClientTest, SignInWithoutRememberLeavesNoRecordAlsoAfterRefresh)
{
    // A record left over from earlier sits under the same key; signing in without remember must
    // remove it.
    run(store->write(SecureAccountSessionStore::keyFor(peer->address() + "/"), "old record"));
    auto client = signedIn(false);
    EXPECT_FALSE(record().has_value());
    now = firstExpiry();
    // At the expiry instant this call refreshes, and the new tokens must not be written to the
    // store either.
    run(client->account());
    EXPECT_EQ(peer->count("/auth/refresh"), 1);
    EXPECT_FALSE(record().has_value());
    auto restarted = makeClient();
    EXPECT_FALSE(run(restarted->restoreSession()).has_value());
}

// Runs each case through restoreSession. Fractional seconds with six digits, three digits or none
// are accepted. Extra or duplicate members, another version, an offset instead of Z, an unreadable
// time, another server, a server without its "/", an empty access token and non-JSON are refused.
// So is a record longer than 65536 characters.
TEST_F(ClientTest, InvalidRecordsAreDeleted)
{
    const QString base = peer->address() + "/";
    const QString good = R"({"v":1,"server":")" + base +
                         R"(","access":"a","refresh":"r","expiresAt":"2026-12-16T10:00:00.000Z"})";
    const QString tail = R"(","access":"a","refresh":"r","expiresAt":"2026-12-16T10:00:00Z"})";
    const struct
    {
        QString text;
        const char* expected;
    } cases[] = {
        {good, "(none)"},
        {R"({"v":1,"server":")" + base + tail, "(none)"},
        {R"({"v":1,"server":")" + base +
             R"(","access":"a","refresh":"r","expiresAt":"2026-12-16T10:00:00.000Z","x":1})",
         "SAVED_SESSION_INVALID"},
        {R"({"v":2,"server":")" + base + tail, "SAVED_SESSION_INVALID"},
        {R"({"v":1,"server":")" + base +
             R"(","access":"a","refresh":"r","expiresAt":"2026-12-16T10:00:00.000+00:00"})",
         "SAVED_SESSION_INVALID"},
        {R"({"v":1,"server":")" + base + R"(","access":"a","refresh":"r","expiresAt":"yesterdayZ"})",
         "SAVED_SESSION_INVALID"},
        {R"({"v":1,"server":"https://other.example/)" + tail, "SAVED_SESSION_INVALID"},
        {R"({"v":1,"server":")" + peer->address() + tail, "SAVED_SESSION_INVALID"}, // without the "/"
        {R"({"v":1,"server":")" + base + R"(","access":"","refresh":"r","expiresAt":"2026-12-16T10:00:00Z"})",
         "SAVED_SESSION_INVALID"},
        {R"({"v":1,"v":1,"server":")" + base + R"(","access":"a","expiresAt":"2026-12-16T10:00:00Z"})",
         "SAVED_SESSION_INVALID"},
        {"not json", "SAVED_SESSION_INVALID"},
        {good.left(good.size() - 1) + QString(65536 - good.size(), ' ') + "}", "(none)"},
        {good.left(good.size() - 1) + QString(65537 - good.size(), ' ') + "}", "SAVED_SESSION_INVALID"},
    };
    const QString key = SecureAccountSessionStore::keyFor(base);
    // Each case gets a fresh client. A refused record is deleted and leaves the client signed out;
    // an accepted one stays in the store and signs the client in.
    for (const auto& c : cases) {
        run(store->write(key, c.text));
        auto client = makeClient();
        EXPECT_EQ(failureOf(client->restoreSession()), c.expected) << c.text.left(200).toStdString();
        EXPECT_EQ(store->peek(key).has_value(), std::string(c.expected) == "(none)");
        EXPECT_EQ(client->signedIn(), std::string(c.expected) == "(none)");
    }
}

TEST_F(ClientTest, FailingSecureStoreKeepsTheClientSignedOut)
{
    // With every store call failing, sign-in, restore and local sign-out all report
    // SECURE_STORAGE_UNAVAILABLE, whether or not the session is remembered.
    store->setFailing(true);
    for (const bool remember : {false, true}) {
        auto client = makeClient();
        EXPECT_EQ(failureOf(client->signIn("owner@example.test", "secret", remember)),
                  "SECURE_STORAGE_UNAVAILABLE");
        EXPECT_FALSE(client->signedIn());
        EXPECT_EQ(failureOf(client->restoreSession()), "SECURE_STORAGE_UNAVAILABLE");
        EXPECT_EQ(failureOf(client->signOutLocal()), "SECURE_STORAGE_UNAVAILABLE");
    }
    // The old record is cleared before the login request, so nothing was sent.
    EXPECT_EQ(peer->count("/auth/login"), 0);

    // A store that fails only when the session is written after a successful login.
    store->setFailing(false);
    // The profile fetch turns the store to failing, so the login succeeds but writing the session
    // afterwards fails, and the client must still end signed out.
    routes["/api/account"] = [this](const PeerRequest&) {
        store->setFailing(true);
        return PeerReply::json(200, profileBody());
    };
    auto client = makeClient();
    EXPECT_EQ(failureOf(client->signIn("owner@example.test", "secret", true)), "SECURE_STORAGE_UNAVAILABLE");
    EXPECT_FALSE(client->signedIn());
}

TEST_F(ClientTest, AccountFailureDuringSignInSignsOut)
{
    // A profile without the business member is an invalid reply; the sign-in then undoes itself
    // and leaves no record.
    routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, R"({"email":"x"})"); };
    auto client = makeClient();
    EXPECT_EQ(failureOf(client->signIn("owner@example.test", "secret", true)), "INVALID_SERVER_RESPONSE");
    EXPECT_FALSE(client->signedIn());
    EXPECT_FALSE(record().has_value());
}

TEST_F(ClientTest, AFailedCallLogsItsCodeButNoAddressOrPassword)
{
    // Collects the log output of everything in this test.
    LogCapture log;
    routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, R"({"email":"x"})"); };
    auto client = makeClient();
    EXPECT_EQ(failureOf(client->signIn("owner@example.test", "rahasia-sekali", true)),
              "INVALID_SERVER_RESPONSE");
    store->setFailing(true);
    EXPECT_EQ(failureOf(client->restoreSession()), "SECURE_STORAGE_UNAVAILABLE");

    const QString text = log.text();
    EXPECT_TRUE(text.contains("korvila.account: account call failed: INVALID_SERVER_RESPONSE"))
        << text.toStdString();
    // The store's own failure code appears in the log, while the caller sees
    // SECURE_STORAGE_UNAVAILABLE.
    EXPECT_TRUE(text.contains("korvila.account: remembered session read failed: SECURE_STORE_FAILED"));
    // Neither the email nor the password from the failed sign-in may appear anywhere in the log.
    EXPECT_FALSE(text.contains("owner@example.test"));
    EXPECT_FALSE(text.contains("rahasia-sekali"));
}

TEST_F(ClientTest, LaterSignInWinsOverAnEarlierOneStillWaiting)
{
    int logins = 0;
    // The counter is captured by reference. Only the first login is held, and each login's access
    // token carries its number.
    routes["/auth/login"] = [&](const PeerRequest&) {
        ++logins;
        PeerReply reply = PeerReply::json(200, tokenBody("access-" + QByteArray::number(logins), "refresh"));
        if (logins == 1) {
            reply.mode = PeerReply::Mode::Hold;
        }
        return reply;
    };
    auto client = makeClient();
    auto first = client->signIn("first@example.test", "pw", true);
    ASSERT_TRUE(waitUntil([&] { return peer->heldCount() == 1; }));
    // The second sign-in finishes while the first login's answer is still held.
    run(client->signIn("second@example.test", "pw", true));
    peer->release();
    // The first answer arrives after the second sign-in and is refused, so it cannot replace the
    // second session's tokens.
    EXPECT_EQ(failureOf(std::move(first)), "SESSION_CHANGED");
    run(client->account());
    EXPECT_EQ(peer->requests().last().headers.value("authorization"), "Bearer access-2");
    EXPECT_TRUE(record()->contains("\"access\":\"access-2\""));
}

TEST_F(ClientTest, SignOutWhileARefreshWaitsKeepsTheRecordDeleted)
{
    auto client = signedIn(true);
    routes["/auth/refresh"] = [](const PeerRequest&) {
        // This refresh answer is held until release().
        return PeerReply{200, tokenBody("access-late", "refresh-late"), {}, PeerReply::Mode::Hold};
    };
    now = firstExpiry() - 5s;
    auto waiting = client->account();
    ASSERT_TRUE(waitUntil([&] { return peer->heldCount() == 1; }));
    // The local sign-out completes and deletes the record while the refresh is still waiting.
    run(client->signOutLocal());
    EXPECT_FALSE(record().has_value());
    peer->release();
    // The late refresh answer belongs to the ended session: the call fails, and the record is not
    // written back.
    EXPECT_EQ(failureOf(std::move(waiting)), "SESSION_CHANGED");
    EXPECT_FALSE(record().has_value());
    EXPECT_FALSE(client->signedIn());
    EXPECT_FALSE(client->remember());
}

TEST_F(ClientTest, CloseAbortsWaitingRequestsAndEndsTheClient)
{
    auto client = signedIn(false);
    // Silent replies give no answer, so both calls below are still waiting when close() runs.
    routes["/api/vault/ledger"] = [](const PeerRequest&) {
        return PeerReply{200, "{}", {}, PeerReply::Mode::Silent};
    };
    routes["/auth/register"] = [](const PeerRequest&) {
        return PeerReply{200, {}, {}, PeerReply::Mode::Silent};
    };
    auto bearer = client->readLedger();
    auto plain = client->registerAccount("a@example.test", "pw");
    ASSERT_TRUE(waitUntil(
        [&] { return peer->count("/auth/register") == 1 && peer->count("/api/vault/ledger") == 1; }));
    client->close();
    // The bearer call ends with SESSION_CHANGED and the plain call with CLIENT_CLOSED.
    EXPECT_EQ(failureOf(std::move(bearer)), "SESSION_CHANGED");
    EXPECT_EQ(failureOf(std::move(plain)), "CLIENT_CLOSED");

    EXPECT_TRUE(client->closed());
    EXPECT_EQ(failureOf(client->forgotPassword("a@example.test")), "CLIENT_CLOSED");
    EXPECT_EQ(failureOf(client->restoreSession()), "CLIENT_CLOSED");
    // close() also signed the client out, so a bearer call reports AUTHENTICATION_REQUIRED rather
    // than CLIENT_CLOSED.
    EXPECT_EQ(failureOf(client->account()), "AUTHENTICATION_REQUIRED");
    EXPECT_EQ(failureOf(client->signIn("owner@example.test", "secret", false)), "SESSION_CHANGED");
    // Still the single login from signedIn: the sign-in after close() sent nothing.
    EXPECT_EQ(peer->count("/auth/login"), 1);
}

TEST_F(ClientTest, DestroyedClientLeavesWaitingCallersWithAFailure)
{
    auto client = signedIn(false);
    routes["/api/account"] = [](const PeerRequest&) {
        return PeerReply{200, {}, {}, PeerReply::Mode::Silent};
    };
    auto waiting = client->account();
    // Two account requests: one from sign-in and the silent one now waiting.
    ASSERT_TRUE(waitUntil([&] { return peer->count("/api/account") == 2; }));
    // Destroying the client still gives the waiting caller a failure.
    client.reset();
    EXPECT_EQ(failureOf(std::move(waiting)), "SESSION_CHANGED");
}

TEST_F(ClientTest, SignOutAllEndsTheLocalSessionWhateverTheServiceSays)
{
    routes["/api/account/logout-all"] = [](const PeerRequest&) { return PeerReply::json(204, {}); };
    auto client = signedIn(true);
    // The logout-all call carries the current bearer token and an empty body.
    run(client->signOutAll());
    EXPECT_EQ(peer->requests().last().headers.value("authorization"), "Bearer access-1");
    EXPECT_EQ(peer->requests().last().headers.value("content-length"), "0");
    EXPECT_FALSE(client->signedIn());
    EXPECT_FALSE(record().has_value());

    // A server error is reported to the caller, but the local session and its record are gone all
    // the same.
    routes["/api/account/logout-all"] = [](const PeerRequest&) { return PeerReply::json(500, {}); };
    client = signedIn(true);
    EXPECT_EQ(failureOf(client->signOutAll()), "SERVICE_UNAVAILABLE");
    EXPECT_FALSE(client->signedIn());
    EXPECT_FALSE(record().has_value());
}

TEST_F(ClientTest, ResetPasswordSignsOutAndSetupReturnsAFreshProfile)
{
    routes["/auth/resetPassword"] = [](const PeerRequest&) { return PeerReply::json(200, {}); };
    // Setting up the business swaps the account route, so the profile fetched right after it
    // includes the business.
    routes["/api/account/business"] = [this](const PeerRequest&) {
        routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, profileBody()); };
        return PeerReply::json(201, "{}");
    };
    // Until the setup, the profile has no business.
    routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, profileBody("null")); };
    auto client = signedIn(true);
    const AccountProfile profile = run(client->setupBusiness("  Pangkalan Sari  "));
    // The name is trimmed before it is sent; the setup request is second-to-last, followed by the
    // profile fetch.
    EXPECT_EQ(peer->requests().at(peer->requests().size() - 2).body, R"({"name":"Pangkalan Sari"})");
    ASSERT_TRUE(profile.business().has_value());
    EXPECT_EQ(profile.business()->name(), "Pangkalan Sari");

    // The email is trimmed while the reset code is sent exactly as given, spaces included. A reset
    // also signs the client out and deletes the record.
    run(client->resetPassword(" owner@example.test ", " KVR1.code ", "new secret"));
    EXPECT_EQ(peer->requests().last().body,
              R"({"email":"owner@example.test","resetCode":" KVR1.code ","newPassword":"new secret"})");
    EXPECT_FALSE(client->signedIn());
    EXPECT_FALSE(record().has_value());
}

// The month is part of the archive's path, so only "YYYY-MM" is ever sent; the service's codes
// count on the archive paths only.
TEST_F(ClientTest, ArchiveMonthsAreCheckedBeforeAnyRequest)
{
    // Every route answers with an error code in its body. The archive paths map 409 and 404 to
    // their archive codes, while the same body on the ledger path yields ACCOUNT_CONFLICT.
    routes["/api/vault/archives"] = [](const PeerRequest&) {
        return PeerReply::json(409, R"({"code":"ARCHIVE_CONFLICT"})");
    };
    routes["/api/vault/archives/2026-12"] = [](const PeerRequest&) {
        return PeerReply::json(404, R"({"code":"ARCHIVE_NOT_FOUND"})");
    };
    routes["/api/vault/ledger"] = [](const PeerRequest&) {
        return PeerReply::json(409, R"({"code":"ARCHIVE_CONFLICT"})");
    };
    auto client = signedIn(false);
    const int before = static_cast<int>(peer->requests().size());
    // Refused months: out-of-range months, a one-digit month, a two-digit year, a trailing
    // newline, path or query characters, an empty text and full-width digits.
    for (const QString month : {"2026-13", "2026-00", "2026-1", "26-01", "2026-01\n", "../ledger",
                                "2026-01/x", "2026-01?a=1", "", "２０２６-01"}) {
        EXPECT_EQ(failureOf(client->readArchive(month)), "INPUT_NOT_ACCEPTED") << month.toStdString();
        EXPECT_EQ(failureOf(client->writeArchive(month, R"({"v":1})")), "INPUT_NOT_ACCEPTED")
            << month.toStdString();
    }
    // None of the refused months produced a request.
    EXPECT_EQ(static_cast<int>(peer->requests().size()), before);

    EXPECT_EQ(failureOf(client->readArchive("2026-12")), "ARCHIVE_NOT_FOUND");
    EXPECT_EQ(peer->requests().last().method, "GET");
    EXPECT_EQ(failureOf(client->writeArchive("2026-12", R"({"v":1})")), "ARCHIVE_CONFLICT");
    // The envelope is embedded as JSON next to the month, not as a string.
    EXPECT_EQ(peer->requests().last().body, R"({"month":"2026-12","envelope":{"v":1}})");
    EXPECT_EQ(failureOf(client->readLedger()), "ACCOUNT_CONFLICT");
}

// https is accepted for any host, with an optional port and a bare trailing slash. http is
// accepted only for loopback hosts. A path, query, fragment, user info, another scheme or a
// missing scheme or host is refused.
TEST(AccountAddress, Rule)
{
    const struct
    {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://korvila.example", true},
        {"https://korvila.example/", true},
        {"https://korvila.example:8443", true},
        {"http://localhost", true},
        {"http://LOCALHOST:8080", true},
        {"http://127.0.0.1:8787/", true},
        {"http://[::1]:9000", true},
        {"http://korvila.example", false},
        {"http://10.0.0.2", false},
        {"https://korvila.example/api", false},
        {"https://korvila.example/?x=1", false},
        {"https://korvila.example/#top", false},
        {"https://user@korvila.example", false},
        {"https://user:pw@korvila.example", false},
        {"ftp://korvila.example", false},
        {"korvila.example", false},
        {"https://", false},
        {"", false},
    };
    ensureCoreApplication();
    for (const auto& c : cases) {
        EXPECT_EQ(AccountClient::validateEndpoint(QUrl(c.address, QUrl::StrictMode)), c.accepted)
            << c.address;
        std::string code = "(none)";
        // The constructor runs the same check and throws INVALID_SERVER_ADDRESS for a refused
        // address; an accepted one constructs even with a null store.
        try {
            AccountClient client(c.address, nullptr);
        } catch (const AccountFailure& failure) {
            code = failure.code();
        }
        EXPECT_EQ(code, c.accepted ? "(none)" : "INVALID_SERVER_ADDRESS") << c.address;
    }
    // The host is lowercased and a trailing slash is added.
    AccountClient client("http://LOCALHOST:8080", nullptr);
    EXPECT_EQ(client.baseAddress(), "http://localhost:8080/");
}

TEST(AccountGateway, UnconfiguredAndBuiltGateways)
{
    ensureCoreApplication();
    auto store = std::make_shared<MemorySecureStore>();
    // An empty address gives the unconfigured gateway. Restore yields nothing, sign-out and close
    // do nothing, and every other call fails with INVALID_SERVER_ADDRESS.
    auto none = gatewayFor("", store);
    ASSERT_TRUE(std::dynamic_pointer_cast<UnconfiguredGateway>(none));
    EXPECT_FALSE(run(none->restore()).has_value());
    run(none->signOut());
    none->close();
    EXPECT_EQ(failureOf(none->signIn("a@example.test", "pw", true)), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->registerAccount("a@example.test", "pw")), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->resend("a@example.test")), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->verify("KVE1.x")), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->forgot("a@example.test")), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->reset("a@example.test", "KVR1.x", "pw")), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->setup("Sari")), "INVALID_SERVER_ADDRESS");
    EXPECT_EQ(failureOf(none->account()), "INVALID_SERVER_ADDRESS");
    // The unconfigured gateway never touches the store.
    EXPECT_EQ(store->callCount(), 0);

    // Refused or unparsable addresses make gatewayFor itself throw.
    for (const char* refused :
         {"http://korvila.example", "https://korvila.example/api", "http://[::1", "::"}) {
        std::string code;
        try {
            gatewayFor(refused, store);
        } catch (const AccountFailure& failure) {
            code = failure.code();
        }
        EXPECT_EQ(code, "INVALID_SERVER_ADDRESS") << refused;
    }
    // A valid address gives the native gateway, which shares the client's normalised base address
    // and closes the client when it is closed.
    auto native =
        std::dynamic_pointer_cast<NativeAccountGateway>(gatewayFor("https://Korvila.example:8443", store));
    ASSERT_TRUE(native);
    EXPECT_EQ(native->baseAddress(), "https://korvila.example:8443/");
    EXPECT_EQ(native->client()->baseAddress(), native->baseAddress());
    native->close();
    EXPECT_TRUE(native->client()->closed());
}

TEST_F(ClientTest, GatewayForwardsToTheClient)
{
    routes["/auth/resetPassword"] = [](const PeerRequest&) { return PeerReply::json(200, {}); };
    // The options carry the exchange limit and a clock reading the fixture's `now`, as makeClient
    // does.
    auto gateway = gatewayFor(peer->address(), store, {3s, [this] { return now; }});
    EXPECT_EQ(run(gateway->signIn("owner@example.test", "pw", true)).email(), "owner@example.test");
    EXPECT_TRUE(record().has_value());
    EXPECT_TRUE(run(gateway->restore()).has_value());
    // Through the gateway the email is still trimmed and the reset still deletes the record.
    run(gateway->reset(" owner@example.test", "KVR1.abc", "new"));
    EXPECT_EQ(peer->requests().last().body,
              R"({"email":"owner@example.test","resetCode":"KVR1.abc","newPassword":"new"})");
    EXPECT_FALSE(record().has_value());
}

} // namespace
