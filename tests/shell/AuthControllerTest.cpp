// The auth controller over an in-memory gateway, enrollment endpoint, key store and ledger
// endpoint: stages and messages of every action, one action at a time, the security review,
// resuming the workspace and what the controller closes when access ends.

#include "shell/AuthController.h"

#include "FakeGateway.h"
#include "session/FakeEnrollment.h"
#include "session/FakeLedgerRemote.h"
#include "shell/KorvilaStartup.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {
// Start-up options naming only the secure store (designated initialisers would leave the other
// members to -Wmissing-field-initializers).
korvila::StartupOptions storeOptions(std::shared_ptr<korvila::SecureStore> store)
{
    korvila::StartupOptions options;
    options.store = std::move(store);
    return options;
}
} // namespace

namespace {

// The server is given without a trailing slash; the review-flag key is built from this exact text.
const QString businessId = QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10");
const QString server = QStringLiteral("https://korvila.example");

AccountProfile withBusiness(bool provisioned = true)
{
    return AccountProfile(QStringLiteral("ana@example.com"),
                          BusinessAccount(businessId, QStringLiteral("Pangkalan Ana"), provisioned));
}

AccountProfile withoutBusiness()
{
    return AccountProfile(QStringLiteral("ana@example.com"), std::nullopt);
}

// Refuses an empty address with INVALID_SERVER_ADDRESS; any other address gets a new FakeGateway.
QCoro::Task<std::shared_ptr<AccountGateway>> connectFake(QString address)
{
    if (address.isEmpty()) {
        throw AccountFailure("INVALID_SERVER_ADDRESS");
    }
    co_return std::make_shared<FakeGateway>();
}

class AuthControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        reset();
    }

    // Rebuilds every collaborator and a new controller, so each loop case starts with no profile,
    // no flags and no open enrollment or session.
    void reset()
    {
        gateway = std::make_shared<FakeGateway>();
        store = std::make_shared<MemorySecureStore>();
        enrollmentRemote = std::make_shared<FakeEnrollmentRemote>();
        keys = std::make_shared<FakeKeyStore>();
        ledgerRemote = std::make_shared<FakeLedgerRemote>(businessId);
        enrollments.clear();
        sessionsBuilt = 0;

        // The review flag factories are start-up's own, over an in-memory secure store.
        AuthFactories factories = KorvilaStartup(storeOptions(store)).factories();
        factories.connect = [](QString address) { return connectFake(address); };
        // Records every enrollment the controller asks for, so tests can check which ones it
        // closed.
        factories.enrollment = [this](const auto&, const QString&, const QString& id) {
            auto enrollment = makeDeviceEnrollment(enrollmentRemote, keys, id.toStdString());
            enrollments.push_back(enrollment);
            return enrollment;
        };
        // Counts built sessions and passes the controller's access-lost callback through to a
        // ledger session on the shared ledger remote.
        factories.session = [this](const auto&, const BusinessAccount& business, const SecretBytes& key,
                                   LedgerSession::AccessLost lost) {
            ++sessionsBuilt;
            return makeLedgerSession(business, key, std::move(lost), ledgerRemote, server + "/",
                                     business.id());
        };
        // The leading spaces check that the controller trims the address; the review key later
        // uses the trimmed server text.
        controller = std::make_unique<AuthController>(gateway, QStringLiteral("  ") + server, factories);
    }

    // The service holds an enrollment whose key this device has.
    void deviceEnrolled()
    {
        // Puts a bundle on the enrollment service and its data key in the key store. After this,
        // an enrollment on this device can unlock the key.
        const EnrollmentDraft draft = EnrollmentDraft::create(VaultCipher(), businessId.toStdString());
        enrollmentRemote->storeBundle(draft.bundle().toJson());
        keys->key = draft.dataKey();
    }

    void signedIn(AccountProfile profile = withBusiness())
    {
        gateway->profile = std::move(profile);
        // The trailing `true` differs from the `false` in the other sign-in calls; its effect is
        // not checked here.
        ASSERT_TRUE(
            runTask(controller->signIn(QStringLiteral("ana@example.com"), QStringLiteral("pw"), true)));
    }

    std::shared_ptr<FakeGateway> gateway;
    std::shared_ptr<MemorySecureStore> store;
    std::shared_ptr<FakeEnrollmentRemote> enrollmentRemote;
    std::shared_ptr<FakeKeyStore> keys;
    std::shared_ptr<FakeLedgerRemote> ledgerRemote;
    std::vector<DeviceEnrollmentPtr> enrollments;
    int sessionsBuilt = 0;
    std::unique_ptr<AuthController> controller;
};

TEST_F(AuthControllerTest, ActionsMoveBetweenStagesWithTheirTexts)
{
    using Run = std::function<QCoro::Task<bool>(AuthController&)>;
    struct Case
    {
        const char* name;
        std::function<void(FakeGateway&)> arrange;
        Run run;
        bool ok;
        AuthStage stage;
        const char* message;
        const char* notice;
    };
    const QString pw = QStringLiteral("pw");
    const QString email = QStringLiteral(" ana@example.com ");
    // Every case starts from reset(), so each runs on a fresh controller at the sign-in stage.
    // Each checks the result, the stage reached, the message and notice texts (empty when none),
    // and that the action emitted exactly two `changed` signals. Failures either stay at sign-in
    // or move to the stage the action leads to, as register does when the e-mail was not
    // delivered.
    const std::vector<Case> cases = {
        {"sign in with a business", [](FakeGateway& g) { g.profile = withBusiness(); },
         [&](AuthController& c) { return c.signIn(email, pw, false); }, true, AuthStage::account, "", ""},
        {"sign in without a business", [](FakeGateway& g) { g.profile = withoutBusiness(); },
         [&](AuthController& c) { return c.signIn(email, pw, false); }, true, AuthStage::business, "", ""},
        {"sign in refused", [](FakeGateway& g) { g.failures["signIn"] = "AUTHENTICATION_REQUIRED"; },
         [&](AuthController& c) { return c.signIn(email, pw, false); }, false, AuthStage::signIn,
         "Belum bisa masuk. Periksa email, password, dan verifikasi email Anda.", ""},
        {"register", [](FakeGateway&) {}, [&](AuthController& c) { return c.registerAccount(email, pw); },
         true, AuthStage::verifyEmail, "", "Periksa email Anda untuk mengaktifkan akun."},
        {"register, e-mail not delivered",
         [](FakeGateway& g) { g.failures["register"] = "EMAIL_DELIVERY_FAILED"; },
         [&](AuthController& c) { return c.registerAccount(email, pw); }, false, AuthStage::verifyEmail,
         "Email belum berhasil dikirim. Coba Kirim ulang email verifikasi; untuk reset password, minta kode "
         "lagi.",
         ""},
        {"register refused", [](FakeGateway& g) { g.failures["register"] = "INPUT_NOT_ACCEPTED"; },
         [&](AuthController& c) { return c.registerAccount(email, pw); }, false, AuthStage::signIn,
         "Data belum dapat diterima. Periksa kembali isian Anda.", ""},
        {"resend", [](FakeGateway&) {}, [](AuthController& c) { return c.resend(); }, true, AuthStage::signIn,
         "", "Email verifikasi telah diminta. Periksa juga folder spam."},
        {"verify", [](FakeGateway&) {},
         [](AuthController& c) { return c.verifyCode(QStringLiteral("KVE1.x")); }, true, AuthStage::signIn,
         "", "Email terverifikasi. Silakan masuk."},
        {"verify, wrong code", [](FakeGateway& g) { g.failures["verify"] = "INVALID_VERIFICATION_CODE"; },
         [](AuthController& c) { return c.verifyCode(QStringLiteral("KVE1.x")); }, false, AuthStage::signIn,
         "Kode verifikasi belum cocok atau sudah kedaluwarsa. Salin kode dari email atau minta kirim ulang.",
         ""},
        {"forgot", [](FakeGateway&) {}, [&](AuthController& c) { return c.forgot(email); }, true,
         AuthStage::reset, "", "Jika email terdaftar, kode pemulihan login akan dikirim ke email tersebut."},
        {"forgot, too many", [](FakeGateway& g) { g.failures["forgot"] = "TOO_MANY_ATTEMPTS"; },
         [&](AuthController& c) { return c.forgot(email); }, false, AuthStage::signIn,
         "Terlalu banyak percobaan. Tunggu beberapa saat sebelum mencoba lagi.", ""},
        {"change to an empty server", [](FakeGateway&) {},
         [](AuthController& c) { return c.changeServer(QStringLiteral("  ")); }, false, AuthStage::signIn,
         "Gunakan alamat HTTPS. Untuk PC ini, HTTP hanya diperbolehkan ke localhost.", ""},
        {"data security before sign-in", [](FakeGateway&) {},
         [](AuthController& c) -> QCoro::Task<bool> { co_return bool(co_await c.openSecurity()); }, false,
         AuthStage::signIn, "Permintaan belum berhasil. Silakan coba lagi.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange(*gateway);
        QSignalSpy spy(controller.get(), &AuthController::changed);
        EXPECT_EQ(runTask(c.run(*controller)), c.ok);
        EXPECT_EQ(controller->stage(), c.stage);
        EXPECT_EQ(controller->message().value_or(QString()), QString::fromUtf8(c.message));
        EXPECT_EQ(controller->notice().value_or(QString()), QString::fromUtf8(c.notice));
        EXPECT_FALSE(controller->busy());
        EXPECT_EQ(spy.count(), 2); // start and end
    }
}

TEST_F(AuthControllerTest, OneActionAtATime)
{
    Gate gate;
    // The gate keeps the first sign-in waiting inside the gateway, so the controller stays busy.
    gateway->hold = &gate;
    gateway->profile = withBusiness();
    auto first = controller->signIn(QStringLiteral("ana@example.com"), QStringLiteral("pw"), false);
    EXPECT_TRUE(controller->busy());
    // While busy, every other action returns false and navigate is ignored; none of them reach the
    // gateway.
    EXPECT_FALSE(runTask(controller->signIn(QStringLiteral("ana@example.com"), QStringLiteral("pw"), false)));
    EXPECT_FALSE(runTask(controller->signOut()));
    EXPECT_FALSE(runTask(controller->resumeWorkspace()));
    controller->navigate(AuthStage::forgot);
    EXPECT_EQ(controller->stage(), AuthStage::signIn);
    gate.open();
    EXPECT_TRUE(runTask(std::move(first)));
    // Only the first sign-in reached the gateway. It then completes normally and records the
    // trimmed e-mail.
    EXPECT_EQ(gateway->calls["signIn"], 1);
    EXPECT_EQ(gateway->calls["signOut"], 0);
    EXPECT_EQ(controller->stage(), AuthStage::account);
    EXPECT_EQ(controller->email(), QStringLiteral("ana@example.com"));
}

TEST_F(AuthControllerTest, ARevokedSignInReturnsToSignInAndClosesTheData)
{
    signedIn();
    deviceEnrolled();
    auto session = runTask(controller->resumeWorkspace());
    ASSERT_TRUE(session);
    // The account refresh fails as revoked, which ends the signed-in state and everything opened
    // under it.
    gateway->failures["account"] = "SESSION_REVOKED";
    EXPECT_FALSE(runTask(controller->refreshAccount()));
    EXPECT_EQ(controller->stage(), AuthStage::signIn);
    EXPECT_FALSE(controller->profile());
    EXPECT_EQ(controller->message(), QStringLiteral("Sesi telah berakhir. Silakan masuk kembali."));
    // The session and the enrollment are both closed and released by the controller.
    EXPECT_TRUE(session->closed());
    EXPECT_TRUE(enrollments.back()->closed());
    EXPECT_FALSE(controller->currentSession());
    EXPECT_FALSE(controller->currentEnrollment());
}

TEST_F(AuthControllerTest, SignOutAlwaysEndsAtSignIn)
{
    struct Case
    {
        std::optional<std::string> failure;
        bool ok;
        const char* message;
    };
    // Whether the server sign-out succeeds or fails, the local state always ends at sign-in with
    // no profile and a closed session. Only the result and the message tell the cases apart.
    const Case cases[] = {
        {std::nullopt, true, ""},
        {"SERVER_UNREACHABLE", false,
         "Sesi di perangkat ini sudah ditutup. Pencabutan sesi server belum dapat dipastikan."},
        {"SECURE_STORAGE_UNAVAILABLE", false,
         "Sesi tersimpan belum dapat dihapus. Coba buka kembali aplikasi dan keluar lagi setelah penyimpanan "
         "perangkat pulih."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.value_or("ok"));
        reset();
        signedIn();
        deviceEnrolled();
        auto session = runTask(controller->resumeWorkspace());
        ASSERT_TRUE(session);
        if (c.failure) {
            gateway->failures["signOut"] = *c.failure;
        }
        EXPECT_EQ(runTask(controller->signOut()), c.ok);
        EXPECT_EQ(controller->stage(), AuthStage::signIn);
        EXPECT_FALSE(controller->profile());
        EXPECT_EQ(controller->message().value_or(QString()), QString::fromUtf8(c.message));
        EXPECT_TRUE(session->closed());
        EXPECT_EQ(gateway->calls["signOut"], 1);
    }
}

TEST_F(AuthControllerTest, APasswordResetHoldsTheWorkspaceUntilTheDataSecurityScreenIsPassed)
{
    deviceEnrolled();
    // Reset trims and lower-cases the e-mail and trims the code. On success it stores a review
    // flag for this server and address and goes back to sign-in.
    ASSERT_TRUE(runTask(controller->reset(QStringLiteral(" Ana@Example.COM "), QStringLiteral(" KVR1.code "),
                                          QStringLiteral("new password"))));
    EXPECT_EQ(controller->stage(), AuthStage::signIn);
    EXPECT_TRUE(controller->securityReviewRequired());
    EXPECT_EQ(controller->notice(), QStringLiteral("Password diperbarui. Silakan masuk kembali."));
    const QString flag = KorvilaStartup::reviewKey(server, QStringLiteral("ana@example.com"));
    EXPECT_EQ(store->peek(flag), QStringLiteral("required"));

    // A fresh start that signs in with the same address (as the service spells it) finds it.
    auto factories = KorvilaStartup(storeOptions(store)).factories();
    // A new start-up over the same store reads the flag only with the exact server text. The same
    // server with a trailing slash has a different key.
    EXPECT_EQ(runTask(factories.readReviewFlag(server, QStringLiteral("ana@example.com"))), true);
    EXPECT_EQ(runTask(factories.readReviewFlag(server + "/", QStringLiteral("ana@example.com"))), false);

    controller->setMessage(std::nullopt);
    signedIn();
    EXPECT_TRUE(controller->securityReviewRequired());
    // While a review is required, resume is refused before any enrollment is created.
    EXPECT_FALSE(runTask(controller->resumeWorkspace()));
    EXPECT_TRUE(enrollments.empty());

    // Clearing the review needs an enrollment that unlocked the key.
    auto enrollment = runTask(controller->openSecurity());
    ASSERT_TRUE(enrollment);
    // The first completion does nothing, because the enrollment has not yet been inspected and
    // unlocked. After inspect reports ready, completion clears the flag and removes it from the
    // store.
    runTask(controller->completeSecurityReview());
    EXPECT_TRUE(controller->securityReviewRequired());
    EXPECT_EQ(runTask(enrollment->inspect()), EnrollmentState::ready);
    runTask(controller->completeSecurityReview());
    EXPECT_FALSE(controller->securityReviewRequired());
    EXPECT_FALSE(store->peek(flag));
    // The workspace opens on the key the enrollment unlocked, and the controller keeps that
    // session as its current one.
    auto session = runTask(controller->openWorkspace(*enrollment->unlockedKey()));
    ASSERT_TRUE(session);
    EXPECT_EQ(controller->currentSession(), session);
    EXPECT_TRUE(runTask(session->refresh()));
}

TEST_F(AuthControllerTest, ResumeOpensTheWorkspaceOnlyWhenThisDeviceHoldsTheKey)
{
    signedIn();
    // Nothing enrolled: no session, the enrollment is locked and dropped.
    EXPECT_FALSE(runTask(controller->resumeWorkspace()));
    ASSERT_EQ(enrollments.size(), 1u);
    EXPECT_TRUE(enrollments[0]->closed());
    EXPECT_FALSE(controller->currentEnrollment());

    deviceEnrolled();
    auto session = runTask(controller->resumeWorkspace());
    ASSERT_TRUE(session);
    EXPECT_EQ(controller->currentSession(), session);
    EXPECT_EQ(controller->currentEnrollment(), enrollments.back());
    EXPECT_TRUE(session->hasKey());
    // A second resume replaces both; at most one of each exists.
    auto again = runTask(controller->resumeWorkspace());
    ASSERT_TRUE(again) << controller->message().value_or("-").toStdString();
    EXPECT_TRUE(session->closed());
    EXPECT_TRUE(enrollments[1]->closed());
    // closeWorkspace disposes the session but keeps the enrollment; closeSecurity closes that
    // enrollment afterwards.
    controller->closeWorkspace();
    EXPECT_TRUE(again->disposed());
    EXPECT_FALSE(controller->currentSession());
    EXPECT_FALSE(controller->currentEnrollment()->closed()); // closing the workspace keeps security open
    controller->closeSecurity();
    EXPECT_TRUE(enrollments.back()->closed());

    // A business whose vault is not provisioned never resumes.
    reset();
    deviceEnrolled();
    // With an unprovisioned business, resume returns nothing without even creating an enrollment.
    signedIn(withBusiness(false));
    EXPECT_FALSE(runTask(controller->resumeWorkspace()));
    EXPECT_TRUE(enrollments.empty());
}

TEST_F(AuthControllerTest, ALostLedgerSessionReturnsToSignInOnce)
{
    signedIn();
    deviceEnrolled();
    auto session = runTask(controller->resumeWorkspace());
    ASSERT_TRUE(session);
    QSignalSpy spy(controller.get(), &AuthController::changed);
    // The ledger service now fails the account check, so the session's next refresh reports lost
    // access to the controller.
    ledgerRemote->accountFailure = "AUTHENTICATION_REQUIRED";
    EXPECT_FALSE(runTask(session->refresh()));
    // The loss is handled once: one `changed`, back at sign-in, the session disposed and the
    // enrollment closed. A second refresh on the disposed session adds nothing.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(controller->stage(), AuthStage::signIn);
    EXPECT_EQ(controller->message(), QStringLiteral("Sesi telah berakhir. Silakan masuk kembali."));
    EXPECT_FALSE(controller->profile());
    EXPECT_TRUE(session->disposed());
    EXPECT_FALSE(session->errorCode());
    EXPECT_TRUE(enrollments.back()->closed());
    EXPECT_FALSE(runTask(session->refresh()));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(AuthControllerTest, DisposingWhileResumeWaitsLeavesNothingOpen)
{
    signedIn();
    deviceEnrolled();
    Gate gate;
    // Holds the enrollment's read so that resume is still waiting when dispose runs.
    enrollmentRemote->holdRead = &gate;
    auto resuming = controller->resumeWorkspace();
    ASSERT_EQ(enrollments.size(), 1u);
    // Dispose closes the gateway at once. The enrollment is closed when the held resume continues,
    // and that resume builds no session.
    controller->dispose();
    EXPECT_TRUE(gateway->closed);
    gate.open();
    EXPECT_FALSE(runTask(std::move(resuming)));
    EXPECT_TRUE(enrollments[0]->closed());
    EXPECT_FALSE(enrollments[0]->unlockedKey());
    EXPECT_EQ(sessionsBuilt, 0);
    EXPECT_FALSE(controller->currentSession());
    // After dispose, every action is refused.
    EXPECT_FALSE(runTask(controller->signIn(QStringLiteral("a"), QStringLiteral("b"), false)));
}

TEST_F(AuthControllerTest, InitializeAcceptsARememberedProfile)
{
    gateway->profile = withBusiness();
    // The gateway restores a saved session, so initialize goes straight to the account stage.
    gateway->restores = true;
    EXPECT_TRUE(runTask(controller->initialize()));
    EXPECT_EQ(controller->stage(), AuthStage::account);
    EXPECT_TRUE(controller->canOpenDataSecurity());

    reset();
    // A saved session that cannot be restored leads back to sign-in with its own message.
    gateway->failures["restore"] = "SAVED_SESSION_INVALID";
    EXPECT_FALSE(runTask(controller->initialize()));
    EXPECT_EQ(controller->stage(), AuthStage::signIn);
    EXPECT_EQ(controller->message(),
              QStringLiteral("Sesi tersimpan tidak dapat digunakan. Silakan masuk kembali."));

    // A secure store that cannot be read while accepting: the generic text, nothing accepted.
    reset();
    gateway->profile = withBusiness();
    // Reading the review flag fails during sign-in, so the profile is not accepted and the generic
    // message is shown.
    store->setFailing(true);
    EXPECT_FALSE(runTask(controller->signIn(QStringLiteral("ana@example.com"), QStringLiteral("pw"), false)));
    EXPECT_EQ(controller->message(), QStringLiteral("Permintaan belum berhasil. Silakan coba lagi."));
    EXPECT_FALSE(controller->profile());
}

TEST(MessageForTest, CodesWithoutAnEntryGetTheGenericText)
{
    // A code with no text of its own gets the generic text. The timeout shares the
    // unreachable-server text, and SESSION_CHANGED has its own.
    EXPECT_EQ(messageFor("VAULT_NOT_READY"), QStringLiteral("Permintaan belum berhasil. Silakan coba lagi."));
    EXPECT_EQ(messageFor("CONNECTION_TIMEOUT"), messageFor("SERVER_UNREACHABLE"));
    EXPECT_EQ(messageFor("SESSION_CHANGED"), QStringLiteral("Sesi berubah. Silakan coba kembali."));
}

} // namespace
