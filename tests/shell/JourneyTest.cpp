// From account to open ledger with real pieces only: the account service on a loopback port, the
// real crypto, device key stores in temporary application directories, and the real Secret
// Service (this program runs inside scripts/with-keyring.sh). A forwarding proxy between client
// and service loses commits and their answers on purpose.

#include "ForwardingProxy.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "domain/OrderRules.h"
#include "platform/KeychainSecureStore.h"
#include "session/LedgerSession.h"
#include "shell/KorvilaStartup.h"
#include "support/RunTask.h"
#include "support/ServerProcess.h"
#include "testing/MemorySecureStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Shared by createBusiness and every later sign-in in these tests; only the reset test moves its
// account to another password.
const QString password = QStringLiteral("kata sandi yang cukup panjang");

// A QCoro task's failure code, or "" when it succeeded.
template <typename T> std::string codeOf(QCoro::Task<T> task)
{
    // runTask either gives the task's value, which is discarded, or rethrows its failure.
    // failureCode turns that into a code string, so a test can compare the code with EXPECT_EQ
    // instead of ending on the exception. A "" result only says the task itself did not throw; the
    // session may still report an error code, as the stalled refresh below shows.
    try {
        runTask(std::move(task), std::chrono::seconds(60));
        return "";
    } catch (...) {
        return failureCode(std::current_exception());
    }
}

// A failure ends the test with the exception. The 60-second limit is well above the client's own
// exchange limits of 15 or 4 seconds, so a client time-out reaches the test as a failure code
// before runTask's limit is hit.
template <typename T> T run(QCoro::Task<T> task)
{
    return runTask(std::move(task), std::chrono::seconds(60));
}

// "KVL1.abcd efgh …": the code as an owner types it from the screen, in groups of four.
QString typedInGroups(const std::string& code)
{
    // Example: "ABCDEFGHIJ" becomes "ABCD EFGH IJ ". The last group may be shorter and the text
    // always ends with a space, so confirm and recover must accept the spaces an owner types. An
    // empty code gives an empty string.
    QString typed;
    for (std::size_t i = 0; i < code.size(); i += 4) {
        typed += QString::fromStdString(code.substr(i, 4)) + QLatin1Char(' ');
    }
    return typed;
}

// One installation of the application: its secure store and its application directory.
struct Device
{
    // Two Device values built with the same store and directory name model one installation
    // restarted.
    std::shared_ptr<SecureStore> store;
    QString supportDirectory;
    QString server;
    // start() reads this into the options, so it has to be changed before start(), as the
    // lost-commit test does.
    std::chrono::milliseconds exchangeLimit = std::chrono::seconds(15);

    // controller points at the AuthController that load() returned and is cleared in stop()
    // together with startup.
    std::unique_ptr<KorvilaStartup> startup;
    AuthController* controller = nullptr;

    // Each call builds a fresh KorvilaStartup from the fields. Calling start() again after stop()
    // on the same Device is how the reset test restarts with the same store and directory.
    AuthController& start()
    {
        StartupOptions options;
        options.store = store;
        options.defaultServer = server;
        options.supportDirectory = supportDirectory;
        options.clientOptions.exchangeLimit = exchangeLimit;
        startup = std::make_unique<KorvilaStartup>(std::move(options));
        controller = run(startup->load());
        return *controller;
    }

    void stop()
    {
        // Disposed before being dropped; a session resumed through this startup reports closed()
        // afterwards, which the first test checks.
        startup->dispose();
        startup.reset();
        controller = nullptr;
    }
};

class JourneyTest : public ::testing::Test
{
protected:
    // Rate limits are off so the many registrations, verifications and sign-ins in one test are
    // not refused by the service.
    JourneyTest() : server(withoutRateLimits()) {}

    static korvila::testing::ServerProcess::Options withoutRateLimits()
    {
        korvila::testing::ServerProcess::Options options;
        options.rateLimits = false;
        return options;
    }

    void SetUp() override
    {
        // The Qt application object has to exist before any socket, timer or coroutine runs; the
        // temporary root has to exist before any device directory is made under it.
        ensureCoreApplication();
        ASSERT_TRUE(root.isValid());
    }

    QString appDirectory(const QString& name)
    {
        // Example: root/first/Velkarion LPG/Korvila. The same name gives the same directory, so a
        // device started twice with one name sees its own stored state.
        const QString path = root.path() + "/" + name + "/Velkarion LPG/Korvila";
        QDir().mkpath(path);
        return path;
    }

    Device device(const QString& name, std::shared_ptr<SecureStore> store = {}, QString address = {})
    {
        Device d;
        // By default each device gets its own empty in-memory store, holding no key; that is why a
        // second device finds recovery required.
        d.store = store ? std::move(store) : std::make_shared<MemorySecureStore>();
        d.supportDirectory = appDirectory(name);
        // An empty address points the device straight at the service; otherwise at the given
        // address, either the proxy or an unreachable URL that the first test replaces through
        // changeServer.
        d.server = address.isEmpty() ? QString::fromStdString(server.baseUrl()) : address;
        return d;
    }

    // Register, verify with the code from the outbox, sign in and set up the business.
    void createBusiness(AuthController& c, const QString& email)
    {
        // Each step is checked against the stage it should leave: verifyEmail, signIn, business,
        // then account. A failed ASSERT returns only from this helper, but the test is still
        // marked failed.
        ASSERT_TRUE(run(c.registerAccount(email, password))) << c.message().value_or("").toStdString();
        EXPECT_EQ(c.stage(), AuthStage::verifyEmail);
        // The verification code is read from the service's outbox; an empty string means no mail
        // was recorded for the address.
        const std::string code = server.latestCode(email.toStdString());
        ASSERT_FALSE(code.empty());
        ASSERT_TRUE(run(c.verifyCode(QString::fromStdString(code))));
        EXPECT_EQ(c.stage(), AuthStage::signIn);
        ASSERT_TRUE(run(c.signIn(email, password, true)));
        EXPECT_EQ(c.stage(), AuthStage::business);
        ASSERT_TRUE(run(c.setup(QStringLiteral("Pangkalan Maju Jaya"))));
        ASSERT_EQ(c.stage(), AuthStage::account);
        ASSERT_TRUE(c.canOpenDataSecurity());
    }

    // The data-security screen's first enrollment; returns the recovery code shown.
    std::string enroll(AuthController& c)
    {
        // A business with nothing enrolled must inspect as empty. prepare gives a draft whose
        // recovery code is typed back in groups to confirm, after which the enrollment holds the
        // unlocked key.
        auto enrollment = run(c.openSecurity());
        EXPECT_TRUE(enrollment);
        EXPECT_EQ(run(enrollment->inspect()), EnrollmentState::empty);
        const auto draft = run(enrollment->prepare());
        const std::string code = draft->ownerRecoveryCode();
        run(enrollment->confirm(typedInGroups(code)));
        EXPECT_TRUE(enrollment->unlockedKey());
        return code;
    }

    LedgerSessionPtr openLedger(AuthController& c)
    {
        // resumeWorkspace gives null while nothing is enrolled or a security review is pending;
        // refresh runs only on a real session, and callers test the returned pointer.
        auto session = run(c.resumeWorkspace());
        if (session) {
            EXPECT_TRUE(run(session->refresh())) << session->errorCode().value_or("");
        }
        return session;
    }

    // Declared before server, so the service process is destroyed before the temporary directory
    // is removed.
    QTemporaryDir root;
    korvila::testing::ServerProcess server;
};

// The day's first delivery, an order of two cylinders and the pickup of one of them.
void orderAndPickUp(LedgerSession& session)
{
    // Three saves take the ledger from revision 0 to 3. Each lambda reads expectedRevision from
    // the ledger it receives, so the rules check against the revision current at that save.
    const OrderRules rules(newKorvilaId, session.clock());
    const Day today = session.today();
    const std::string scheduleId = newKorvilaId();
    ASSERT_TRUE(run(session.save([&](const LedgerPtr& l) {
        return rules.addSchedules(l, {.expectedRevision = l->revision(),
                                      .today = today,
                                      .schedules = {Schedule(scheduleId, today, 30)}});
    }))) << session.errorCode().value_or("");
    ASSERT_TRUE(run(session.save([&](const LedgerPtr& l) {
        return rules.addBatch(
            l, {.expectedRevision = l->revision(),
                .today = today,
                .scheduleId = scheduleId,
                .drafts = {CustomerOrderDraft({.name = "BUDI SANTOSO", .quantity = 2, .paid = true})}});
    }))) << session.errorCode().value_or("");
    // The order's quantity of 2 yields two units.
    ASSERT_EQ(session.ledger()->units().size(), 2u);
    const UnitPtr unit = session.ledger()->units().front();
    // The unit's revision was captured before this save, so confirmPickup checks that unit has not
    // changed since.
    ASSERT_TRUE(run(session.save([&](const LedgerPtr& l) {
        return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                       .expectedUnitRevision = unit->revision(),
                                       .today = today,
                                       .unitId = unit->id()});
    }))) << session.errorCode().value_or("");
    EXPECT_TRUE(session.ledger()->unit(unit->id())->pickedUp());
}

// The save lambdas ignore their argument and call this. expectedRevision therefore comes from the
// session's own ledger when it is called, so a stale session sends a stale revision and gets
// REVISION_CONFLICT.
LedgerPtr withQuota(const LedgerSession& session, std::int64_t quota)
{
    return OrderRules(newKorvilaId, session.clock())
        .changeDefaultQuota(session.ledger(),
                            {.expectedRevision = session.ledger()->revision(), .quota = quota});
}

TEST_F(JourneyTest, FromRegistrationToTheSameLedgerAfterARestart)
{
    const QString email = QStringLiteral("ana@example.com");
    // One real keychain store is shared by both starts, so the remembered session and key survive
    // the restart.
    auto keychain = std::make_shared<KeychainSecureStore>();
    Device first = device("first", keychain, QStringLiteral("https://unused.korvila.example"));
    AuthController& c = first.start();
    // The device starts on an unreachable default server; the check after the restart proves the
    // changed server was stored.
    ASSERT_TRUE(run(c.changeServer(QString::fromStdString(server.baseUrl()))));
    createBusiness(c, email);

    // Nothing enrolled yet: the workspace does not open by itself.
    EXPECT_FALSE(run(c.resumeWorkspace()));
    enroll(c);
    run(c.completeSecurityReview());
    auto session = run(c.openWorkspace(*c.currentEnrollment()->unlockedKey()));
    ASSERT_TRUE(session);
    ASSERT_TRUE(run(session->refresh()));
    // A fresh ledger starts at revision 0; orderAndPickUp's three saves make it 3.
    EXPECT_EQ(session->ledger()->revision(), 0);
    EXPECT_EQ(session->ledger()->currentPeriod(), session->currentPeriod());
    EXPECT_EQ(session->account().name(), QStringLiteral("Pangkalan Maju Jaya"));
    orderAndPickUp(*session);
    EXPECT_EQ(session->syncedRevision(), 3);
    // The encoded ledger is kept to compare byte for byte with what the restarted device loads.
    const std::string document = LedgerCodec::toDocument(*session->ledger());
    c.closeWorkspace();
    EXPECT_TRUE(session->disposed());
    first.stop();

    // A new start: the stored server and the remembered session, no password, no recovery code.
    Device again = device("first", keychain, QStringLiteral("https://unused.korvila.example"));
    AuthController& restarted = again.start();
    EXPECT_EQ(restarted.server(), QString::fromStdString(server.baseUrl()));
    // The account stage comes without a password because createBusiness signed in with the
    // remember flag set.
    ASSERT_EQ(restarted.stage(), AuthStage::account) << restarted.message().value_or("").toStdString();
    auto resumed = openLedger(restarted);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(LedgerCodec::toDocument(*resumed->ledger()), document);
    again.stop();
    // closeWorkspace marked the first session disposed; stopping the startup instead leaves the
    // resumed one closed.
    EXPECT_TRUE(resumed->closed());
}

TEST_F(JourneyTest, OtherDevicesRecoverWithTheCodeAndWriteInTurn)
{
    const QString email = QStringLiteral("budi@example.com");
    Device one = device("one");
    AuthController& first = one.start();
    createBusiness(first, email);
    const std::string code = enroll(first);
    auto s1 = run(first.openWorkspace(*first.currentEnrollment()->unlockedKey()));
    ASSERT_TRUE(run(s1->refresh()));
    // Revision 1 on the service, quota 31.
    ASSERT_TRUE(run(s1->save([&](const LedgerPtr&) { return withQuota(*s1, 31); })));

    // A second device: no key here, the recovery code brings it.
    Device two = device("two");
    AuthController& second = two.start();
    ASSERT_TRUE(run(second.signIn(email, password, false)));
    // Signed in, but this device's fresh store holds no key, so the workspace cannot resume.
    EXPECT_FALSE(run(second.resumeWorkspace()));
    auto enrollment = run(second.openSecurity());
    ASSERT_EQ(run(enrollment->inspect()), EnrollmentState::recoveryRequired);
    run(enrollment->recover(typedInGroups(code)));
    auto s2 = run(second.openWorkspace(*enrollment->unlockedKey()));
    ASSERT_TRUE(run(s2->refresh()));
    EXPECT_EQ(s2->ledger()->defaultQuota(), 31);
    // Next time this device opens the ledger by itself.
    EXPECT_TRUE(openLedger(second));
    // Taken from the controller again, since openLedger resumed a new session for this device.
    s2 = second.currentSession();

    // A third device with another business's code.
    Device three = device("three");
    AuthController& third = three.start();
    ASSERT_TRUE(run(third.signIn(email, password, false)));
    auto wrong = run(third.openSecurity());
    ASSERT_EQ(run(wrong->inspect()), EnrollmentState::recoveryRequired);
    const EnrollmentDraft stranger =
        EnrollmentDraft::create(VaultCipher(), "0b1e1d52-8d55-4b8e-9a51-0c1f4f3f6d10");
    EXPECT_EQ(codeOf(wrong->recover(QString::fromStdString(stranger.ownerRecoveryCode()))),
              "AUTHENTICATION_FAILED");
    EXPECT_FALSE(wrong->unlockedKey());

    // Two devices write in turn: the stale one conflicts, reloads and succeeds.
    ASSERT_TRUE(run(s1->save([&](const LedgerPtr&) { return withQuota(*s1, 32); })));
    EXPECT_FALSE(run(s2->save([&](const LedgerPtr&) { return withQuota(*s2, 40); })));
    EXPECT_EQ(s2->errorCode(), "REVISION_CONFLICT");
    EXPECT_TRUE(s2->conflict());
    ASSERT_TRUE(run(s2->refresh()));
    EXPECT_EQ(s2->ledger()->defaultQuota(), 32);
    ASSERT_TRUE(run(s2->save([&](const LedgerPtr&) { return withQuota(*s2, 40); })));
    ASSERT_TRUE(run(s1->refresh()));
    EXPECT_EQ(s1->ledger()->defaultQuota(), 40);
    EXPECT_EQ(s1->syncedRevision(), 3);
}

TEST_F(JourneyTest, APasswordResetHoldsTheWorkspaceUntilTheDataSecurityScreen)
{
    const QString email = QStringLiteral("citra@example.com");
    Device one = device("one");
    AuthController& c = one.start();
    createBusiness(c, email);
    enroll(c);
    c.closeSecurity();
    EXPECT_TRUE(openLedger(c));

    ASSERT_TRUE(run(c.forgot(email)));
    const std::string resetCode = server.latestCode(email.toStdString(), "reset");
    ASSERT_FALSE(resetCode.empty());
    // The address is padded and in other case; the test expects the reset to succeed with it.
    ASSERT_TRUE(run(c.reset(QStringLiteral(" Citra@Example.com "), QString::fromStdString(resetCode),
                            QStringLiteral("kata sandi baru yang panjang"))));
    // The reset closes the open session and raises the security-review flag.
    EXPECT_FALSE(c.currentSession());
    EXPECT_TRUE(c.securityReviewRequired());
    one.stop();

    // Even after a restart the flag holds: signing in does not open the workspace by itself.
    AuthController& restarted = one.start();
    ASSERT_TRUE(run(restarted.signIn(email, QStringLiteral("kata sandi baru yang panjang"), true)));
    EXPECT_TRUE(restarted.securityReviewRequired());
    EXPECT_FALSE(run(restarted.resumeWorkspace()));

    auto enrollment = run(restarted.openSecurity());
    // Same store, so the key is already here and no recovery is needed; only the review remains.
    ASSERT_EQ(run(enrollment->inspect()), EnrollmentState::ready);
    run(restarted.completeSecurityReview());
    EXPECT_FALSE(restarted.securityReviewRequired());
    EXPECT_TRUE(run(restarted.openWorkspace(*enrollment->unlockedKey())));
    restarted.closeSecurity();
    EXPECT_TRUE(openLedger(restarted));
}

TEST_F(JourneyTest, LostCommitsAreSettledWithoutApplyingTwice)
{
    // The proxy forwards to the service's port and the device talks only to the proxy.
    ForwardingProxy proxy(static_cast<quint16>(server.port()));
    Device one = device("proxied", {}, proxy.baseUrl());
    one.exchangeLimit = std::chrono::seconds(4); // short, for the stalled commit; room for a loaded machine
    AuthController& c = one.start();
    createBusiness(c, QStringLiteral("dewi@example.com"));
    enroll(c);
    auto session = run(c.openWorkspace(*c.currentEnrollment()->unlockedKey()));
    ASSERT_TRUE(run(session->refresh()));
    // Revision 1 on the service.
    ASSERT_TRUE(run(session->save([&](const LedgerPtr&) { return withQuota(*session, 31); })));

    // The service stores the commit, the answer is lost: reconcile confirms it.
    proxy.commitMode = ForwardingProxy::Mode::dropAnswer;
    // The service stores revision 2 but the client sees a failure. The commit stays pending and
    // writing is blocked until it is settled.
    EXPECT_FALSE(run(session->save([&](const LedgerPtr&) { return withQuota(*session, 32); })));
    ASSERT_TRUE(session->pending());
    EXPECT_FALSE(session->canWrite());
    const QString requestId = session->pending()->requestId();
    proxy.commitMode = ForwardingProxy::Mode::pass;
    // reconcile finds the pending request id stored on the service and adopts revision 2 without
    // sending it again.
    ASSERT_TRUE(run(session->reconcile())) << session->errorCode().value_or("");
    EXPECT_EQ(session->syncedRevision(), 2);
    EXPECT_EQ(session->ledger()->defaultQuota(), 32);
    // Stored once: the service holds revision 2, not a second copy at 3.
    ASSERT_TRUE(run(session->refresh()));
    EXPECT_EQ(session->syncedRevision(), 2);
    EXPECT_EQ(session->ledger()->defaultQuota(), 32);

    // The request never reaches the service: reconcile says unconfirmed, retry sends the same.
    proxy.commitMode = ForwardingProxy::Mode::dropRequest;
    // Nothing reaches the service. reconcile cannot confirm it and keeps the same request id and
    // envelope, so retry sends exactly the same commit. The forward count proves it went out once,
    // giving revision 3.
    EXPECT_FALSE(run(session->save([&](const LedgerPtr&) { return withQuota(*session, 33); })));
    ASSERT_TRUE(session->pending());
    const QString dropped = session->pending()->requestId();
    const std::string envelope = session->pending()->envelope();
    EXPECT_NE(dropped, requestId);
    proxy.commitMode = ForwardingProxy::Mode::pass;
    EXPECT_FALSE(run(session->reconcile()));
    EXPECT_EQ(session->errorCode(), "SYNC_UNCONFIRMED");
    ASSERT_TRUE(session->pending());
    EXPECT_EQ(session->pending()->requestId(), dropped);
    EXPECT_EQ(session->pending()->envelope(), envelope);
    const int forwarded = proxy.commitsForwarded;
    ASSERT_TRUE(run(session->retry())) << session->errorCode().value_or("");
    EXPECT_EQ(proxy.commitsForwarded, forwarded + 1);
    EXPECT_EQ(session->syncedRevision(), 3);

    // The service never answers within the limit: a time-out keeps the commit pending.
    proxy.commitMode = ForwardingProxy::Mode::stall;
    // The proxy never forwards, so the client gives up after the 4-second limit. The commit stays
    // pending and the server is marked unreachable. Refresh itself does not throw, but it reports
    // the commit as unconfirmed; retry then writes revision 4.
    EXPECT_FALSE(run(session->save([&](const LedgerPtr&) { return withQuota(*session, 34); })));
    EXPECT_EQ(session->errorCode(), "CONNECTION_TIMEOUT");
    EXPECT_EQ(session->serverReachable(), false);
    ASSERT_TRUE(session->pending());
    EXPECT_EQ(codeOf(session->refresh()), "");
    EXPECT_EQ(session->errorCode(), "SYNC_UNCONFIRMED");
    proxy.commitMode = ForwardingProxy::Mode::pass;
    ASSERT_TRUE(run(session->retry()));
    EXPECT_EQ(session->syncedRevision(), 4);
    EXPECT_EQ(session->serverReachable(), true);

    // A second device sees exactly the four revisions.
    Device other = device("other", {}, proxy.baseUrl());
    AuthController& second = other.start();
    ASSERT_TRUE(run(second.signIn(QStringLiteral("dewi@example.com"), password, false)));
    auto s2 = run(second.openWorkspace(*c.currentEnrollment()->unlockedKey()));
    ASSERT_TRUE(run(s2->refresh()));
    EXPECT_EQ(s2->syncedRevision(), 4);
    EXPECT_EQ(s2->ledger()->defaultQuota(), 34);
}

} // namespace
