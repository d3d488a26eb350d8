// The client against the real account service on an ephemeral loopback port.

#include "ServiceSupport.h"

using namespace korvila;
using namespace korvila::test;
using namespace std::chrono_literals;

namespace {

// Drives AccountClient against a real service process started by the ServiceTest fixture, covering
// remembered sessions, refresh timing, revocation, password reset, business setup, vault
// enrollment, the ledger, monthly archives, throttling and a service without mail. Each case first
// creates a verified account, then steers the client's clock through the fixture's `now` field so
// token expiry is reached without waiting. Failures are compared as the error code strings
// returned by failureOf, so these tests pin the service's code names.
const QString kEmail = QStringLiteral("pemilik@pangkalan.test");

TEST_F(ServiceTest, SignInWithAndWithoutRememberAndRestoreAfterRestart)
{
    createAccount(kEmail);
    {
        auto client = makeClient();
        // The address is passed with surrounding spaces, yet the profile's email equals kEmail
        // exactly.
        const AccountProfile profile = run(client->signIn("  " + kEmail + " ", kPassword, false));
        EXPECT_EQ(profile.email(), kEmail);
        EXPECT_FALSE(profile.business().has_value());
        // Without remember, nothing is written to the store, so the next line's new client has
        // nothing to restore.
        EXPECT_FALSE(record(store).has_value());
    }
    EXPECT_FALSE(run(makeClient()->restoreSession()).has_value());
    {
        auto client = makeClient();
        run(client->signIn(kEmail, kPassword, true));
        ASSERT_TRUE(record(store).has_value());
        EXPECT_TRUE(record(store)->contains("\"server\":\"" + base() + "\""));
        // The record's server field holds the base verbatim, including the trailing slash.
        EXPECT_TRUE(base().endsWith("/"));
    }
    // A "restart": a new client over the same store, no password.
    auto restarted = makeClient();
    const auto restored = run(restarted->restoreSession());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->email(), kEmail);
    EXPECT_TRUE(restarted->signedIn());

    // A wrong password answers AUTHENTICATION_REQUIRED, the same code as a missing session.
    EXPECT_EQ(failureOf(makeClient()->signIn(kEmail, "a wrong password here", false)),
              "AUTHENTICATION_REQUIRED");
}

TEST_F(ServiceTest, RefreshTenSecondsBeforeExpiryNotTwenty)
{
    createAccount(kEmail);
    auto client = makeClient();
    run(client->signIn(kEmail, kPassword, true));
    const QString first = *record(store);
    // `now` has not moved since sign-in, so this is the token's expiry on the client's clock.
    const AccountInstant expiry = now + 3600s; // the service issues one-hour access tokens

    now = expiry - 20s;
    run(client->account());
    // Twenty seconds before expiry the stored record is unchanged, so no refresh happened.
    EXPECT_EQ(*record(store), first);

    now = expiry - 10s;
    run(client->account());
    // Ten seconds before expiry the record was rewritten with new tokens.
    EXPECT_NE(*record(store), first);
    // A second refresh with the old refresh token would have ended the session on the service.
    now = expiry + 1h - 10s;
    // A second refresh an hour later succeeds only if the client used the refresh token it stored
    // last time.
    EXPECT_EQ(run(client->account()).email(), kEmail);
}

TEST_F(ServiceTest, TwoBearerCallsShareOneRefresh)
{
    createAccount(kEmail);
    auto client = makeClient();
    run(client->signIn(kEmail, kPassword, true));
    now += 3600s;
    // The service ends the session when a refresh token is used twice, so two refreshes here
    // would turn into SESSION_REVOKED.
    auto first = client->account();
    // Both calls are started before either is awaited, so both find the token expired at the same
    // time.
    auto second = client->account();
    EXPECT_EQ(run(std::move(first)).email(), kEmail);
    EXPECT_EQ(run(std::move(second)).email(), kEmail);
    EXPECT_TRUE(client->signedIn());
}

TEST_F(ServiceTest, LogoutAllRevokesOtherSessionsAndTheirRecords)
{
    createAccount(kEmail);
    auto otherStore = std::make_shared<MemorySecureStore>();
    auto here = makeClient();
    auto there = makeClient(otherStore);
    run(here->signIn(kEmail, kPassword, true));
    run(there->signIn(kEmail, kPassword, true));
    ASSERT_TRUE(record(otherStore).has_value());

    run(here->signOutAll());
    EXPECT_FALSE(here->signedIn());
    EXPECT_FALSE(record(store).has_value());

    // The other client learns of the revocation on its next call, leaves the signed-in state and
    // erases its own record.
    EXPECT_EQ(failureOf(there->account()), "SESSION_REVOKED");
    EXPECT_FALSE(there->signedIn());
    EXPECT_FALSE(record(otherStore).has_value());
}

TEST_F(ServiceTest, PasswordResetRevokesTheOldSession)
{
    createAccount(kEmail);
    // A separate store keeps this session apart from the one `client` may write.
    auto before = makeClient(std::make_shared<MemorySecureStore>());
    run(before->signIn(kEmail, kPassword, false));
    auto client = makeClient();
    run(client->forgotPassword(kEmail));
    const std::string code = server.latestCode(kEmail.toStdString(), "reset");
    ASSERT_FALSE(code.empty());
    run(client->resetPassword(kEmail, QString::fromStdString(code), kPassword + " baru"));
    EXPECT_EQ(failureOf(before->account()), "SESSION_REVOKED");
    EXPECT_EQ(run(client->signIn(kEmail, kPassword + " baru", false)).email(), kEmail);
    // A made-up confirmation code is refused after the reset.
    EXPECT_EQ(failureOf(client->confirmEmailCode("KVE1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")),
              "INVALID_VERIFICATION_CODE");
}

TEST_F(ServiceTest, LedgerAndEnrollmentConflictCodes)
{
    createAccount(kEmail);
    auto client = makeClient();
    run(client->signIn(kEmail, kPassword, false));
    EXPECT_EQ(failureOf(client->readVaultEnrollment()), "BUSINESS_NOT_CONFIGURED");
    // Before a business exists, both enrollment and ledger reads fail the same way.
    EXPECT_EQ(failureOf(client->readLedger()), "BUSINESS_NOT_CONFIGURED");

    const AccountProfile profile = run(client->setupBusiness("  Pangkalan Uji  "));
    ASSERT_TRUE(profile.business().has_value());
    // The business name comes back trimmed.
    EXPECT_EQ(profile.business()->name(), "Pangkalan Uji");
    const QString tenant = profile.business()->id();

    EXPECT_EQ(failureOf(client->readLedger()), "ENROLLMENT_REQUIRED");
    EXPECT_EQ(run(client->readVaultEnrollment()).text(), R"({"state":"empty"})");
    // A bundle without the expected envelopes is rejected before any state changes.
    EXPECT_EQ(failureOf(client->initializeVaultEnrollment(R"({"recovery":{}})")), "INVALID_ENROLLMENT");
    const ResponseBody ready = run(client->initializeVaultEnrollment(bundleJson(tenant)));
    EXPECT_EQ(std::string(ready.find("state")->asString()), "ready");
    // Enrollment is already ready, so a second bundle with different contents (fill 'Q') is a
    // conflict.
    EXPECT_EQ(failureOf(client->initializeVaultEnrollment(bundleJson(tenant, 'Q'))),
              "VAULT_ENROLLMENT_CONFLICT");

    const ResponseBody empty = run(client->readLedger());
    EXPECT_EQ(empty.find("revision")->asInt64(), 0);
    EXPECT_TRUE(empty.find("envelope")->isNull());

    const std::string first = envelopeJson(tenant, "business-ledger", 1, "document", 64);
    // Base revision 0 under request id req-1 produces revision 1.
    EXPECT_EQ(run(client->commitLedger(first, 0, "req-1")).find("revision")->asInt64(), 1);
    // The same request again is answered the same way; another payload under its id is refused.
    EXPECT_EQ(run(client->commitLedger(first, 0, "req-1")).find("revision")->asInt64(), 1);
    const std::string other = envelopeJson(tenant, "business-ledger", 1, "document", 64, 'Q');
    // Same id, different ciphertext fill: the service keeps the first payload bound to req-1.
    EXPECT_EQ(failureOf(client->commitLedger(other, 0, "req-1")), "REQUEST_PAYLOAD_CONFLICT");
    // A fresh request id still claims base 0, but the ledger is already at 1.
    EXPECT_EQ(failureOf(client->commitLedger(other, 0, "req-2")), "REVISION_CONFLICT");
    // Base 1 is current, but the envelope says revision 5, so the envelope itself is refused.
    EXPECT_EQ(failureOf(client->commitLedger(envelopeJson(tenant, "business-ledger", 5, "document", 64), 1,
                                             "req-3")),
              "INVALID_LEDGER");

    const ResponseBody stored = run(client->readLedger());
    EXPECT_EQ(stored.find("revision")->asInt64(), 1);
    // The stored ciphertext is the first payload's 'A' fill, so neither refused commit changed it.
    EXPECT_EQ(std::string(stored.find("envelope")->get("ciphertext").asString()), std::string(64, 'A'));
}

TEST_F(ServiceTest, ArchiveCallsAndTheirCodes)
{
    createAccount(kEmail);
    auto client = makeClient();
    run(client->signIn(kEmail, kPassword, false));
    EXPECT_EQ(failureOf(client->listArchives()), "BUSINESS_NOT_CONFIGURED");
    const QString tenant = run(client->setupBusiness("Pangkalan Uji")).business()->id();
    EXPECT_EQ(failureOf(client->listArchives()), "ENROLLMENT_REQUIRED");
    // Reading an archive also needs enrollment, even for a month never written.
    EXPECT_EQ(failureOf(client->readArchive("2026-01")), "ENROLLMENT_REQUIRED");
    run(client->initializeVaultEnrollment(bundleJson(tenant)));
    EXPECT_EQ(run(client->listArchives()).text(), R"({"archives":[]})");

    // Larger than any answer outside the ledger and the archives may be.
    const std::string january = envelopeJson(tenant, "archive-2026-01", 1, "document", 100000);
    const ResponseBody written = run(client->writeArchive("2026-01", january));
    // The reported size is the whole envelope string's length, not just the ciphertext.
    EXPECT_EQ(written.text(), R"({"month":"2026-01","bytes":)" + std::to_string(january.size()) + "}");
    // Writing identical bytes again gives the same answer instead of a conflict.
    EXPECT_EQ(run(client->writeArchive("2026-01", january)).text(), written.text());
    EXPECT_EQ(failureOf(client->writeArchive(
                  "2026-01", envelopeJson(tenant, "archive-2026-01", 1, "document", 100000, 'Q'))),
              "ARCHIVE_CONFLICT");
    // Sealed for another month, or the ledger offered as an archive.
    EXPECT_EQ(failureOf(client->writeArchive("2026-02", january)), "INVALID_ARCHIVE");
    // An envelope whose object id names the ledger is not accepted as an archive.
    EXPECT_EQ(failureOf(client->writeArchive("2026-02",
                                             envelopeJson(tenant, "business-ledger", 1, "document", 64))),
              "INVALID_ARCHIVE");

    const ResponseBody read = run(client->readArchive("2026-01"));
    EXPECT_EQ(std::string(read.find("month")->asString()), "2026-01");
    EXPECT_EQ(std::string(read.find("envelope")->get("ciphertext").asString()), std::string(100000, 'A'));
    // A month that was never written is not found rather than empty.
    EXPECT_EQ(failureOf(client->readArchive("2026-02")), "ARCHIVE_NOT_FOUND");
    const ResponseBody listed = run(client->listArchives());
    EXPECT_EQ(listed.text(),
              R"({"archives":[{"month":"2026-01","bytes":)" + std::to_string(january.size()) + "}]}");
}

TEST_F(ServiceTest, RepeatedWrongPasswordsAreThrottled)
{
    createAccount(kEmail);
    auto client = makeClient();
    std::vector<std::string> codes;
    // Eleven wrong attempts; only the first and last codes are checked, so the exact threshold is
    // left open as long as it is reached within eleven.
    for (int i = 0; i < 11; ++i) {
        codes.push_back(failureOf(client->signIn(kEmail, "not the right password", false)));
    }
    EXPECT_EQ(codes.front(), "AUTHENTICATION_REQUIRED");
    EXPECT_EQ(codes.back(), "TOO_MANY_ATTEMPTS");
    EXPECT_FALSE(client->signedIn());
}

TEST(ServiceWithoutMail, EmailEndpointsSayMailIsNotConfigured)
{
    ensureCoreApplication();
    korvila::testing::ServerProcess::Options options;
    // Without the development outbox the service has no way to send mail.
    options.devOutbox = false;
    korvila::testing::ServerProcess server(options);
    const QString base = QString::fromStdString(server.baseUrl());
    AccountClient client(
        base, std::make_shared<SecureAccountSessionStore>(std::make_shared<MemorySecureStore>(), base));
    EXPECT_EQ(failureOf(client.registerAccount(kEmail, kPassword)), "EMAIL_NOT_CONFIGURED");
    EXPECT_EQ(failureOf(client.forgotPassword(kEmail)), "EMAIL_NOT_CONFIGURED");
    // A malformed address gets INPUT_NOT_ACCEPTED, not the mail error, even with mail
    // unconfigured.
    EXPECT_EQ(failureOf(client.registerAccount("not an address", kPassword)), "INPUT_NOT_ACCEPTED");
}

} // namespace
