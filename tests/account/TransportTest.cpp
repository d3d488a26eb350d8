// The HTTP layer against a peer that misbehaves: redirects, body caps, malformed bodies, silence,
// a closed port, a connection cut mid-body, an untrusted certificate, and error codes sent on the
// wrong path or with the wrong status.

#include "AccountTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

using namespace korvila;
using namespace korvila::test;
using namespace std::chrono_literals;

namespace {

// Adds one helper to the peer fixture: a client that has already signed in, so tests that need a
// bearer token all start from the same recorded requests.
class TransportTest : public PeerTest
{
protected:
    std::unique_ptr<AccountClient> signedIn()
    {
        auto client = makeClient();
        // The login is the first request the peer records. Tests that index into requests() count
        // from this call.
        run(client->signIn("owner@example.test", "secret", false));
        return client;
    }
};

TEST_F(TransportTest, RequestsCarryTheHeadersAndTrimmedEmail)
{
    // Requests are recorded in order: the login comes first, and later the GET that account()
    // sends. The indices below depend on that order, so any extra request in between would shift
    // them.
    auto client = signedIn();
    run(client->account());
    routes["/auth/register"] = [](const PeerRequest&) { return PeerReply::json(201, {}); };
    // The email has blanks and a newline around it, and the password has an inner space and
    // quotes. The last body checked below shows that only the email is trimmed and that the quotes
    // are JSON-escaped.
    run(client->registerAccount("  new@example.test \n", "pw \"quoted\""));

    const PeerRequest& login = peer->requests().at(0);
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.headers.value("accept"), "application/json");
    EXPECT_EQ(login.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_FALSE(login.headers.contains("authorization"));
    // Compared as exact bytes, so the key order (email, then password) and the compact form are
    // part of the contract.
    EXPECT_EQ(login.body, R"({"email":"owner@example.test","password":"secret"})");

    const PeerRequest& account = peer->requests().at(2);
    EXPECT_EQ(account.method, "GET");
    EXPECT_EQ(account.path, "/api/account");
    EXPECT_EQ(account.headers.value("authorization"), "Bearer access-1");
    // The content type goes with every request, also without a body.
    EXPECT_EQ(account.headers.value("content-type"), "application/json; charset=utf-8");

    EXPECT_EQ(peer->requests().last().body, R"({"email":"new@example.test","password":"pw \"quoted\""})");
}

// The redirect points to a route that would hand out valid tokens. A count of zero for that route
// and a client still signed out show that the Location header was never followed.
TEST_F(TransportTest, RedirectIsRefusedAndNotFollowed)
{
    routes["/auth/login"] = [this](const PeerRequest&) {
        PeerReply reply = PeerReply::json(302, {});
        reply.headers.append({"Location", (peer->address() + "/elsewhere").toUtf8()});
        return reply;
    };
    routes["/elsewhere"] = [](const PeerRequest&) { return PeerReply::json(200, tokenBody("a", "r")); };
    auto client = makeClient();
    EXPECT_EQ(failureOf(client->signIn("owner@example.test", "pw", false)), "REDIRECT_NOT_ALLOWED");
    EXPECT_EQ(peer->count("/elsewhere"), 0);
    EXPECT_FALSE(client->signedIn());
}

// The cap depends on the path. An account body may be at most 65536 bytes. A ledger body may be at
// most 12582912 bytes (12 × 1048576). Each limit is probed at exactly the limit and one byte over.
TEST_F(TransportTest, BodyCapsDependOnThePath)
{
    auto client = signedIn();
    const QByteArray account = "\"email\":\"owner@example.test\",\"business\":null";
    const QByteArray ledger = "\"revision\":0,\"envelope\":null";

    // The route is replaced before each call. The capture by reference is fine because `account`
    // outlives every request made in this test.
    routes["/api/account"] = [&](const PeerRequest&) {
        return PeerReply::json(200, objectOfSize(65536, account));
    };
    EXPECT_EQ(run(client->account()).email(), "owner@example.test");
    routes["/api/account"] = [&](const PeerRequest&) {
        return PeerReply::json(200, objectOfSize(65537, account));
    };
    EXPECT_EQ(failureOf(client->account()), "INVALID_SERVER_RESPONSE");

    // The client stays signed in: an oversized answer is not a refused token.
    routes["/api/vault/ledger"] = [&](const PeerRequest&) {
        return PeerReply::json(200, objectOfSize(65537, ledger));
    };
    // This text length shows that objectOfSize builds a body of exactly the size asked for, which
    // is what makes the boundary checks exact.
    EXPECT_EQ(run(client->readLedger()).text().size(), 65537u);
    routes["/api/vault/ledger"] = [&](const PeerRequest&) {
        return PeerReply::json(200, objectOfSize(12582912, ledger));
    };
    EXPECT_EQ(run(client->readLedger()).find("revision")->asInt64(), 0);
    routes["/api/vault/ledger"] = [&](const PeerRequest&) {
        return PeerReply::json(200, objectOfSize(12582913, ledger));
    };
    EXPECT_EQ(failureOf(client->readLedger()), "INVALID_SERVER_RESPONSE");

    // An error answer is capped the same way (it is read before the status decides).
    routes["/auth/forgotPassword"] = [](const PeerRequest&) {
        // A 503 with a valid-looking code still fails as INVALID_SERVER_RESPONSE, because its
        // 70000 bytes exceed the cap that applies before the code is looked at.
        return PeerReply::json(503, objectOfSize(70000, "\"code\":\"EMAIL_NOT_CONFIGURED\""));
    };
    EXPECT_EQ(failureOf(client->forgotPassword("owner@example.test")), "INVALID_SERVER_RESPONSE");
}

// A success body is accepted only when it is empty or a single JSON object. Arrays, strings, null,
// plain text, a trailing comma and bytes that are not valid UTF-8 are all refused.
TEST_F(TransportTest, SuccessBodiesMustBeEmptyOrOneJsonObject)
{
    auto client = signedIn();
    const struct
    {
        QByteArray body;
        // "(none)" is what failureOf gives when the call succeeds.
        const char* expected; // failure code, or "(none)"
    } cases[] = {
        {"", "(none)"},
        {"{}", "(none)"},
        {"[1]", "INVALID_SERVER_RESPONSE"},
        {"\"text\"", "INVALID_SERVER_RESPONSE"},
        {"null", "INVALID_SERVER_RESPONSE"},
        {"not json", "INVALID_SERVER_RESPONSE"},
        {"{\"revision\":0,}", "INVALID_SERVER_RESPONSE"},
        {"{\"a\":\"\xC3\x28\"}", "INVALID_SERVER_RESPONSE"}, // invalid UTF-8
    };
    for (const auto& c : cases) {
        // The route reads `c` by reference. It is set again on each pass, so each request sees the
        // current case.
        routes["/api/vault/enrollment"] = [&](const PeerRequest&) { return PeerReply::json(200, c.body); };
        EXPECT_EQ(failureOf(client->readVaultEnrollment()), c.expected) << c.body.toStdString();
    }
    routes["/api/vault/enrollment"] = [](const PeerRequest&) { return PeerReply::json(200, {}); };
    // An empty success body reads back as an empty ResponseBody, not as a failure.
    EXPECT_TRUE(run(client->readVaultEnrollment()).isEmpty());
}

// expiresIn must be an integer from 1 to 3600. A quoted or fractional number is refused. The token
// type must match "Bearer" exactly, and empty tokens or a missing refresh token are refused.
TEST_F(TransportTest, TokenObjectShapes)
{
    const struct
    {
        QByteArray body;
        bool accepted;
    } cases[] = {
        {tokenBody("a", "r", "3600"), true},
        {tokenBody("a", "r", "1"), true},
        {tokenBody("a", "r", "0"), false},
        {tokenBody("a", "r", "3601"), false},
        {tokenBody("a", "r", "\"3600\""), false},
        {tokenBody("a", "r", "3600.0"), false},
        {tokenBody("a", "r", "3600", "\"bearer\""), false},
        {tokenBody("", "r"), false},
        {tokenBody("a", ""), false},
        {R"({"tokenType":"Bearer","accessToken":"a","expiresIn":60})", false},
    };
    for (const auto& c : cases) {
        routes["/auth/login"] = [&](const PeerRequest&) { return PeerReply::json(200, c.body); };
        // A fresh client on each pass, so a token accepted in one case cannot carry into the next.
        auto client = makeClient();
        const std::string outcome = failureOf(client->signIn("owner@example.test", "pw", true));
        EXPECT_EQ(outcome, c.accepted ? "(none)" : "INVALID_SERVER_RESPONSE") << c.body.toStdString();
        EXPECT_EQ(client->signedIn(), c.accepted);
        // The stored record exists exactly when the token object was accepted. A refused answer
        // leaves nothing saved.
        EXPECT_EQ(record().has_value(), c.accepted);
    }
}

// A profile needs a non-empty email and a business key. The business may be null or an object with
// a UUID id (upper case accepted), a name that is not blank after trimming, and a boolean
// vaultProvisioned. Unknown keys are ignored.
TEST_F(TransportTest, ProfileShapes)
{
    const struct
    {
        QByteArray body;
        bool accepted;
    } cases[] = {
        {profileBody(), true},
        {profileBody("null"), true},
        {profileBody(
             R"({"id":"3F2A9C4E-7B1D-4E8A-9C2F-0A1B2C3D4E5F","name":" x ","vaultProvisioned":false,"x":1})"),
         true},
        {R"({"email":"owner@example.test"})", false}, // "business" missing
        {R"({"email":"","business":null})", false},
        {R"({"business":null})", false},
        {profileBody(R"({"id":"not-a-uuid","name":"Sari","vaultProvisioned":true})"), false},
        {profileBody(R"({"id":"3f2a9c4e-7b1d-4e8a-9c2f-0a1b2c3d4e5f","name":"   ","vaultProvisioned":true})"),
         false},
        {profileBody(
             R"({"id":"3f2a9c4e-7b1d-4e8a-9c2f-0a1b2c3d4e5f","name":"Sari","vaultProvisioned":"yes"})"),
         false},
        {profileBody("[]"), false},
    };
    // One signed-in client serves every case, and each case only swaps the account route.
    auto client = makeClient();
    run(client->signIn("owner@example.test", "pw", false));
    for (const auto& c : cases) {
        routes["/api/account"] = [&](const PeerRequest&) { return PeerReply::json(200, c.body); };
        EXPECT_EQ(failureOf(client->account()), c.accepted ? "(none)" : "INVALID_SERVER_RESPONSE")
            << c.body.toStdString();
    }
    routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, profileBody("null")); };
    const AccountProfile withoutBusiness = run(client->account());
    EXPECT_EQ(withoutBusiness.email(), "owner@example.test");
    EXPECT_FALSE(withoutBusiness.business().has_value());
    routes["/api/account"] = [](const PeerRequest&) { return PeerReply::json(200, profileBody()); };
    const AccountProfile profile = run(client->account());
    ASSERT_TRUE(profile.business().has_value());
    // The default profileBody carries kBusinessId and the name "Pangkalan Sari" with
    // vaultProvisioned true. These checks pin how those fields are carried into AccountProfile.
    EXPECT_EQ(profile.business()->id(), QString::fromLatin1(kBusinessId));
    EXPECT_EQ(profile.business()->name(), "Pangkalan Sari");
    EXPECT_TRUE(profile.business()->vaultProvisioned());
}

// The peer accepts the request and never answers. The failure must be CONNECTION_TIMEOUT, and it
// must come near the 300 ms limit given to makeClient.
TEST_F(TransportTest, SilentPeerTimesOutWithinTheLimit)
{
    routes["/auth/register"] = [](const PeerRequest&) {
        return PeerReply{200, {}, {}, PeerReply::Mode::Silent};
    };
    auto client = makeClient({}, 300ms);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(failureOf(client->registerAccount("a@example.test", "pw")), "CONNECTION_TIMEOUT");
    // The window of 250 to 3000 ms shows that the configured limit ended the wait: not much sooner
    // than 300 ms, and far below any default of several seconds.
    EXPECT_GE(elapsed.elapsed(), 250);
    EXPECT_LT(elapsed.elapsed(), 3000);
}

TEST_F(TransportTest, NetworkFailuresBecomeCodes)
{
    // Nothing listens on closedPort(), so the connection is refused outright, which maps to
    // SERVER_UNREACHABLE.
    auto closed = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    EXPECT_EQ(failureOf(closed->forgotPassword("a@example.test")), "SERVER_UNREACHABLE");

    routes["/auth/forgotPassword"] = [](const PeerRequest&) {
        // The connection succeeds but the body is cut short. This maps to CONNECTION_FAILED, which
        // is kept apart from an unreachable server.
        return PeerReply{200, objectOfSize(4000, "\"a\":1"), {}, PeerReply::Mode::DropMidBody};
    };
    auto client = makeClient();
    EXPECT_EQ(failureOf(client->forgotPassword("a@example.test")), "CONNECTION_FAILED");
}

TEST_F(TransportTest, UntrustedCertificateFailsTheHandshake)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    const int rc = QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                                 key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                                 "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(rc, 0) << "openssl could not make a throw-away certificate";
    TestPeer tlsPeer([](const PeerRequest&) { return PeerReply::json(200, {}); }, cert, key);
    auto client = makeClient(tlsPeer.address());
    EXPECT_EQ(failureOf(client->forgotPassword("a@example.test")), "SECURE_CONNECTION_FAILED");
    // No request was recorded, which shows the client gave up during the handshake, before any
    // HTTP was sent.
    EXPECT_TRUE(tlsPeer.requests().isEmpty());
}

// Codes count only on the path and status they belong to; otherwise the status decides.
TEST_F(TransportTest, ServiceCodesByPathAndStatus)
{
    // The same signed-in client runs every case. The assertion at the end of the loop stops at the
    // first case that would end the session.
    auto client = signedIn();
    enum class Call
    {
        Register,
        Resend,
        Verify,
        Forgot,
        Account,
        ReadLedger,
        CommitLedger,
        ReadEnrollment,
        InitEnrollment
    };
    // The same code can mean different things. For example, REVISION_CONFLICT on a ledger commit
    // stays as it is, but on an enrollment read it falls back to ACCOUNT_CONFLICT, and with a 503
    // it becomes SERVICE_UNAVAILABLE. A 409 with an empty, HTML or unknown body becomes
    // ACCOUNT_CONFLICT, and a 400 with a code from another path becomes INPUT_NOT_ACCEPTED.
    const struct
    {
        Call call;
        int status;
        QByteArray body;
        const char* expected;
    } cases[] = {
        {Call::CommitLedger, 409, R"({"code":"REVISION_CONFLICT"})", "REVISION_CONFLICT"},
        {Call::CommitLedger, 409, R"({"code":"REQUEST_PAYLOAD_CONFLICT"})", "REQUEST_PAYLOAD_CONFLICT"},
        {Call::ReadLedger, 409, R"({"code":"ENROLLMENT_REQUIRED"})", "ENROLLMENT_REQUIRED"},
        {Call::ReadLedger, 409, R"({"code":"LEGACY_VAULT_REQUIRES_MIGRATION"})",
         "LEGACY_VAULT_REQUIRES_MIGRATION"},
        {Call::CommitLedger, 400, R"({"code":"INVALID_LEDGER"})", "INVALID_LEDGER"},
        {Call::ReadEnrollment, 409, R"({"code":"REVISION_CONFLICT"})", "ACCOUNT_CONFLICT"},
        {Call::ReadEnrollment, 409, R"({"code":"ENROLLMENT_REQUIRED"})", "ACCOUNT_CONFLICT"},
        {Call::ReadEnrollment, 409, R"({"code":"VAULT_NOT_READY"})", "VAULT_NOT_READY"},
        {Call::InitEnrollment, 409, R"({"code":"VAULT_ENROLLMENT_CONFLICT"})", "VAULT_ENROLLMENT_CONFLICT"},
        {Call::InitEnrollment, 409, R"({"code":"BUSINESS_NOT_CONFIGURED"})", "BUSINESS_NOT_CONFIGURED"},
        {Call::InitEnrollment, 400, R"({"code":"INVALID_ENROLLMENT"})", "INVALID_ENROLLMENT"},
        {Call::InitEnrollment, 400, R"({"code":"INVALID_LEDGER"})", "INPUT_NOT_ACCEPTED"},
        {Call::CommitLedger, 503, R"({"code":"REVISION_CONFLICT"})", "SERVICE_UNAVAILABLE"},
        {Call::CommitLedger, 409, "", "ACCOUNT_CONFLICT"},
        {Call::CommitLedger, 409, "<html>conflict</html>", "ACCOUNT_CONFLICT"},
        {Call::CommitLedger, 409, R"({"code":"SOMETHING_ELSE"})", "ACCOUNT_CONFLICT"},
        {Call::Register, 503, R"({"code":"EMAIL_DELIVERY_FAILED"})", "EMAIL_DELIVERY_FAILED"},
        {Call::Resend, 503, R"({"code":"EMAIL_NOT_CONFIGURED"})", "EMAIL_NOT_CONFIGURED"},
        {Call::Forgot, 503, R"({"code":"EMAIL_DELIVERY_FAILED"})", "EMAIL_DELIVERY_FAILED"},
        {Call::Register, 500, R"({"code":"EMAIL_DELIVERY_FAILED"})", "SERVICE_UNAVAILABLE"},
        {Call::Account, 503, R"({"code":"EMAIL_DELIVERY_FAILED"})", "SERVICE_UNAVAILABLE"},
        {Call::Verify, 400, R"({"code":"INVALID_VERIFICATION_CODE"})", "INVALID_VERIFICATION_CODE"},
        {Call::Verify, 503, R"({"code":"EMAIL_NOT_CONFIGURED"})", "EMAIL_NOT_CONFIGURED"},
        {Call::Register, 400, R"({"code":"INVALID_VERIFICATION_CODE"})", "INPUT_NOT_ACCEPTED"},
        {Call::Register, 409, R"({"code":"REVISION_CONFLICT"})", "ACCOUNT_CONFLICT"},
        {Call::Register, 429, {}, "TOO_MANY_ATTEMPTS"},
        {Call::Forgot, 418, {}, "SERVICE_UNAVAILABLE"},
        {Call::Forgot, 307, {}, "REDIRECT_NOT_ALLOWED"},
    };
    // Indexed by the Call value, so the order must follow the enum. Ledger and enrollment each
    // appear twice because reading and writing share a path.
    const QByteArray paths[] = {"/auth/register",       "/auth/resendConfirmationEmail",
                                "/auth/verifyCode",     "/auth/forgotPassword",
                                "/api/account",         "/api/vault/ledger",
                                "/api/vault/ledger",    "/api/vault/enrollment",
                                "/api/vault/enrollment"};
    for (const auto& c : cases) {
        // Each case sets only its own path. Routes left from earlier cases stay in place but are
        // never hit, because each call goes to its own path.
        routes[paths[static_cast<int>(c.call)]] = [&](const PeerRequest&) {
            return PeerReply::json(c.status, c.body);
        };
        std::string code;
        switch (c.call) {
        case Call::Register:
            code = failureOf(client->registerAccount("a@example.test", "pw"));
            break;
        case Call::Resend:
            code = failureOf(client->resendConfirmation("a@example.test"));
            break;
        case Call::Verify:
            // "KVE1.abc" passes the local format check, so the request reaches the peer and the
            // status decides the result.
            code = failureOf(client->confirmEmailCode("KVE1.abc"));
            break;
        case Call::Forgot:
            code = failureOf(client->forgotPassword("a@example.test"));
            break;
        case Call::Account:
            code = failureOf(client->account());
            break;
        case Call::ReadLedger:
            code = failureOf(client->readLedger());
            break;
        case Call::CommitLedger:
            // Expected revision 4 and request id "req-1". The peer's answer alone sets the
            // outcome.
            code = failureOf(client->commitLedger(R"({"v":1})", 4, "req-1"));
            break;
        case Call::ReadEnrollment:
            code = failureOf(client->readVaultEnrollment());
            break;
        case Call::InitEnrollment:
            code = failureOf(client->initializeVaultEnrollment(R"({"b":1})"));
            break;
        }
        EXPECT_EQ(code, c.expected) << paths[static_cast<int>(c.call)].toStdString() << " " << c.status << " "
                                    << c.body.toStdString();
        // Every mapped failure, including a conflict and a rate limit, must leave the session in
        // place.
        ASSERT_TRUE(client->signedIn());
    }
}

TEST_F(TransportTest, LedgerAndEnrollmentBodiesAreSentAsGiven)
{
    auto client = signedIn();
    // Both routes answer 200 with fixed bodies, so only the request bodies and the returned text
    // are under test.
    routes["/api/vault/ledger"] = [](const PeerRequest&) {
        return PeerReply::json(200, R"({"revision":5})");
    };
    routes["/api/vault/enrollment"] = [](const PeerRequest&) {
        return PeerReply::json(200, R"({"state":"ready","bundle":{"k":"v"}})");
    };
    const ResponseBody committed = run(client->commitLedger(R"({"tenant_id":"t","n":[1,2]})", 4, "req-7"));
    EXPECT_EQ(committed.find("revision")->asInt64(), 5);
    EXPECT_EQ(peer->requests().last().body,
              R"({"request_id":"req-7","expected_revision":4,"envelope":{"tenant_id":"t","n":[1,2]}})");
    const ResponseBody enrolled = run(client->initializeVaultEnrollment(R"({"k":"v"})"));
    EXPECT_EQ(enrolled.text(), R"({"state":"ready","bundle":{"k":"v"}})");
    // The bundle is wrapped as {"bundle": ...}, and the enrollment answer comes back as its exact
    // text.
    EXPECT_EQ(peer->requests().last().body, R"({"bundle":{"k":"v"}})");
}

TEST_F(TransportTest, VerificationCodeIsCheckedLocallyAndSentTrimmed)
{
    routes["/auth/verifyCode"] = [](const PeerRequest&) { return PeerReply::json(200, {}); };
    auto client = makeClient();
    // Blanks and a tab around the code are trimmed before it is sent.
    run(client->confirmEmailCode("  KVE1.abc-def \t"));
    EXPECT_EQ(peer->requests().last().body, R"({"code":"KVE1.abc-def"})");
    // "KVE1." is 5 characters, so 5 + 8188 = 8193, one over the 8192 limit. The accepted case
    // below is 5 + 8187 = 8192.
    const QString tooLong = "KVE1." + QString(8188, 'a');
    // The prefix check is case-sensitive ("kve1." is refused). " KVE2.x" fails on its prefix once
    // trimmed.
    for (const QString& bad : {QString("abc"), QString("kve1.abc"), QString(" KVE2.x"), tooLong}) {
        EXPECT_EQ(failureOf(client->confirmEmailCode(bad)), "INVALID_VERIFICATION_CODE");
    }
    // Still one request: every code refused locally was stopped before it reached the peer.
    EXPECT_EQ(peer->count("/auth/verifyCode"), 1);
    run(client->confirmEmailCode("KVE1." + QString(8187, 'a'))); // exactly 8,192 characters
    EXPECT_EQ(peer->count("/auth/verifyCode"), 2);
}

TEST_F(TransportTest, TextFormsHideSecrets)
{
    // The text forms of responses, tokens and profiles carry only a redaction marker, so logging
    // them never prints bodies, tokens or email addresses.
    EXPECT_EQ(AccountResponse(200, ResponseBody::withCode("X")).toString(),
              "AccountResponse(200, <redacted>)");
    EXPECT_EQ(Tokens("secret-a", "secret-r", now).toString(), "Tokens(<redacted>)");
    EXPECT_EQ(AccountProfile("owner@example.test", std::nullopt).toString(), "AccountProfile(<redacted>)");
}

} // namespace
