/*
 * Runs each account step as a coroutine through perform(), which refuses overlapping steps, clears
 * old texts, holds the busy flag and turns any thrown failure into a user message. The xAction
 * coroutines call the gateway or a factory. After every await they check the QPointer and
 * disposed_ before touching state, because the controller may be destroyed or disposed while it
 * waits. Profiles enter only through accept(), which first reads the stored review flag.
 * closeSecurity() and closeWorkspace() release the enrollment and session whenever the profile,
 * gateway or key changes.
 */
#include "shell/AuthController.h"

#include "account/AccountFailure.h"
#include "platform/BusyScope.h"
#include "platform/Logging.h"

#include <QPointer>
#include <map>

namespace korvila {

namespace {

// Shown for codes that have no entry in the table and for failures that are not an AccountFailure.
const QString genericMessage = QStringLiteral("Permintaan belum berhasil. Silakan coba lagi.");

} // namespace

QString messageFor(const std::string& code)
{
    // Built on the first call. Several connection codes share one text. For example,
    // "CONNECTION_TIMEOUT" finds the shared server-unreachable text, while VAULT_NOT_READY, thrown
    // in this file but absent from the table, gets genericMessage.
    static const std::map<std::string, QString> messages = {
        {"EMAIL_NOT_CONFIGURED",
         QStringLiteral("Pengiriman email belum diaktifkan. Silakan coba lagi setelah layanan siap.")},
        {"EMAIL_DELIVERY_FAILED",
         QStringLiteral("Email belum berhasil dikirim. Coba Kirim ulang email verifikasi; "
                        "untuk reset password, minta kode lagi.")},
        {"INVALID_VERIFICATION_CODE",
         QStringLiteral("Kode verifikasi belum cocok atau sudah kedaluwarsa. Salin kode "
                        "dari email atau minta kirim ulang.")},
        {"AUTHENTICATION_REQUIRED",
         QStringLiteral("Belum bisa masuk. Periksa email, password, dan verifikasi email Anda.")},
        {"SESSION_REVOKED", QStringLiteral("Sesi telah berakhir. Silakan masuk kembali.")},
        {"TOO_MANY_ATTEMPTS",
         QStringLiteral("Terlalu banyak percobaan. Tunggu beberapa saat sebelum mencoba lagi.")},
        {"SERVER_UNREACHABLE",
         QStringLiteral("Server belum dapat dihubungi. Periksa koneksi dan alamat server.")},
        {"CONNECTION_FAILED",
         QStringLiteral("Server belum dapat dihubungi. Periksa koneksi dan alamat server.")},
        {"CONNECTION_TIMEOUT",
         QStringLiteral("Server belum dapat dihubungi. Periksa koneksi dan alamat server.")},
        {"SECURE_CONNECTION_FAILED",
         QStringLiteral("Koneksi aman ke server belum dapat dibuat. Periksa alamat server.")},
        {"SERVICE_UNAVAILABLE", QStringLiteral("Layanan belum tersedia. Silakan coba lagi nanti.")},
        {"INPUT_NOT_ACCEPTED", QStringLiteral("Data belum dapat diterima. Periksa kembali isian Anda.")},
        {"ACCOUNT_CONFLICT",
         QStringLiteral("Data akun berubah atau usaha sudah terdaftar. Muat ulang sebelum mencoba lagi.")},
        {"SECURE_STORAGE_UNAVAILABLE",
         QStringLiteral("Penyimpanan aman perangkat belum dapat dibuka. Coba tutup dan "
                        "buka kembali aplikasi.")},
        {"SAVED_SESSION_INVALID",
         QStringLiteral("Sesi tersimpan tidak dapat digunakan. Silakan masuk kembali.")},
        {"INVALID_SERVER_ADDRESS",
         QStringLiteral("Gunakan alamat HTTPS. Untuk PC ini, HTTP hanya diperbolehkan ke localhost.")},
        {"SESSION_CHANGED", QStringLiteral("Sesi berubah. Silakan coba kembali.")},
    };
    const auto it = messages.find(code);
    return it == messages.end() ? genericMessage : it->second;
}

// The server text is stored trimmed, as changeServerAction also does, so the factories always
// receive trimmed server text.
AuthController::AuthController(GatewayPtr gateway, QString server, AuthFactories factories, QObject* parent)
    : QObject(parent), gateway_(std::move(gateway)), server_(server.trimmed()),
      factories_(std::move(factories))
{
}

AuthController::~AuthController()
{
    // A controller destroyed without dispose() still releases what it owns.
    if (!disposed_) {
        dispose();
    }
}

bool AuthController::canOpenDataSecurity() const
{
    // Each test guards the next dereference. No profile, no business, or a business whose vault is
    // not provisioned all give false.
    return profile_ && profile_->business() && profile_->business()->vaultProvisioned();
}

void AuthController::setMessage(std::optional<QString> message)
{
    message_ = std::move(message);
}

void AuthController::setEmail(const QString& email)
{
    email_ = email.trimmed();
}

void AuthController::notify()
{
    // After dispose() no listener hears changed() from a coroutine that finishes late.
    if (!disposed_) {
        Q_EMIT changed();
    }
}

LedgerSession::AccessLost AuthController::lostCallback()
{
    // The session keeps this callback and may outlive the controller. The QPointer turns a call
    // after destruction into a no-op.
    return [self = QPointer<AuthController>(this)] {
        if (self) {
            self->securitySessionLost();
        }
    };
}

// Tasks are built before they are awaited: g++ 12 mishandles temporaries inside co_await.
QCoro::Task<bool> AuthController::perform(Action action, FailureHook onAccountFailure,
                                          std::shared_ptr<std::string> failureCode)
{
    // A second action while one runs, or any action after dispose, is refused with false and
    // changes nothing.
    if (busy_ || disposed_) {
        co_return false;
    }
    // Taken before the first await, because this may be destroyed while the action waits.
    QPointer<AuthController> self(this);
    // Old texts are cleared so that afterwards only this action's outcome shows.
    message_.reset();
    notice_.reset();
    // Covers busy_ for the rest of this coroutine, with notify() as its callback; keep() below is
    // the one path that leaves the controller busy.
    BusyScope busy(this, busy_, [this] { notify(); });

    bool ok = false;
    std::optional<std::string> accountCode;
    try {
        // An exception thrown inside the action's coroutine surfaces at this co_await, so the
        // catches below cover the whole action.
        auto running = action();
        co_await std::move(running);
        ok = true;
    } catch (const AccountFailure& failure) {
        qCWarning(logShell) << "action failed:" << failure.code().c_str();
        accountCode = failure.code();
    } catch (...) {
        // A vault or store failure: the action failed and the general message says so below.
        qCWarning(logShell) << "action failed:" << loggedCode().c_str();
    }
    // The controller was destroyed during the action, so nothing after this may touch a member.
    if (!self) {
        co_return false;
    }
    if (!ok) {
        // Only signOut passes failureCode. An empty string tells it that the failure was not an
        // AccountFailure.
        if (failureCode) {
            *failureCode = accountCode.value_or(std::string());
        }
        if (accountCode) {
            // For a code that isSignedOut accepts, the profile, enrollment and session are dropped
            // and the stage returns to sign-in. Without a profile there is nothing to drop.
            if (!disposed_ && profile_ && isSignedOut(*accountCode)) {
                profile_.reset();
                closeSecurity();
                stage_ = AuthStage::signIn;
            }
            // The hook runs before the message is set and may change stage_, as registerAccount's
            // hook does.
            if (onAccountFailure && !disposed_) {
                onAccountFailure(*accountCode);
            }
            if (!disposed_) {
                // For example, "TOO_MANY_ATTEMPTS" sets the wait-before-retrying text, and any
                // code missing from the table sets genericMessage.
                message_ = messageFor(*accountCode);
            }
        } else if (!disposed_) {
            message_ = genericMessage;
        }
    }
    // Checked after a success as well, so an action during which the controller was disposed still
    // reports false.
    if (disposed_) {
        busy.keep(); // a disposed controller stays busy and silent
        co_return false;
    }
    co_return ok;
}

QCoro::Task<> AuthController::accept(AccountProfile profile)
{
    QPointer<AuthController> self(this);
    auto reading = factories_.readReviewFlag(server_, profile.email());
    const std::optional<bool> review = co_await std::move(reading);
    // Disposal during the read leaves the previous profile, stage and e-mail untouched.
    if (!self || disposed_) {
        co_return;
    }
    // When the flag is unknown (nullopt), securityReviewRequired_ keeps the value it already had.
    if (review) {
        securityReviewRequired_ = *review;
    }
    email_ = profile.email();
    // A profile without a business goes to the setup stage.
    stage_ = profile.business() ? AuthStage::account : AuthStage::business;
    // Stored last, as a shared const copy that screens can hold through profile().
    profile_ = std::make_shared<const AccountProfile>(std::move(profile));
}

// --- actions ---------------------------------------------------------------------------------

QCoro::Task<bool> AuthController::initialize()
{
    return perform([this] { return initializeAction(); });
}

QCoro::Task<> AuthController::initializeAction()
{
    QPointer<AuthController> self(this);
    auto gateway = gateway_;
    auto restoring = gateway->restore();
    std::optional<AccountProfile> profile = co_await std::move(restoring);
    // A missing saved session (nullopt) is still a success and leaves the controller on sign-in.
    if (!self || disposed_ || !profile) {
        co_return;
    }
    auto accepting = accept(std::move(*profile));
    co_await std::move(accepting);
}

void AuthController::navigate(AuthStage stage)
{
    // Refused while an action runs so that the stage cannot change under it.
    if (busy_ || disposed_) {
        return;
    }
    stage_ = stage;
    message_.reset();
    notice_.reset();
    notify();
}

QCoro::Task<bool> AuthController::signIn(QString email, QString password, bool remember)
{
    return perform([this, email, password, remember] { return signInAction(email, password, remember); });
}

QCoro::Task<> AuthController::signInAction(QString email, QString password, bool remember)
{
    QPointer<AuthController> self(this);
    // email_ keeps the typed address even when the sign-in below fails.
    email_ = email.trimmed();
    auto gateway = gateway_;
    auto signingIn = gateway->signIn(email_, std::move(password), remember);
    AccountProfile profile = co_await std::move(signingIn);
    if (!self || disposed_) {
        co_return;
    }
    auto accepting = accept(std::move(profile));
    co_await std::move(accepting);
}

QCoro::Task<bool> AuthController::registerAccount(QString email, QString password)
{
    // An e-mail that could not be delivered still leads to the code screen, where the user can
    // ask for it again.
    return perform([this, email, password] { return registerAction(email, password); },
                   [this](const std::string& code) {
                       // Only this code moves on to the code screen; perform still sets the
                       // message for it afterwards.
                       if (code == accountCodes::EMAIL_DELIVERY_FAILED) {
                           stage_ = AuthStage::verifyEmail;
                       }
                   });
}

QCoro::Task<> AuthController::registerAction(QString email, QString password)
{
    QPointer<AuthController> self(this);
    email_ = email.trimmed();
    auto gateway = gateway_;
    auto registering = gateway->registerAccount(email_, std::move(password));
    co_await std::move(registering);
    if (!self || disposed_) {
        co_return;
    }
    stage_ = AuthStage::verifyEmail;
    notice_ = QStringLiteral("Periksa email Anda untuk mengaktifkan akun.");
}

QCoro::Task<bool> AuthController::resend()
{
    return perform([this] { return resendAction(); });
}

QCoro::Task<> AuthController::resendAction()
{
    QPointer<AuthController> self(this);
    auto gateway = gateway_;
    // Resends to email_, which an earlier register, sign-in, forgot or reset stored, or setEmail
    // set.
    auto resending = gateway->resend(email_);
    co_await std::move(resending);
    if (!self || disposed_) {
        co_return;
    }
    notice_ = QStringLiteral("Email verifikasi telah diminta. Periksa juga folder spam.");
}

QCoro::Task<bool> AuthController::verifyCode(QString code)
{
    return perform([this, code] { return verifyAction(code); });
}

QCoro::Task<> AuthController::verifyAction(QString code)
{
    QPointer<AuthController> self(this);
    auto gateway = gateway_;
    auto verifying = gateway->verify(std::move(code));
    co_await std::move(verifying);
    if (!self || disposed_) {
        co_return;
    }
    stage_ = AuthStage::signIn;
    notice_ = QStringLiteral("Email terverifikasi. Silakan masuk.");
}

QCoro::Task<bool> AuthController::forgot(QString email)
{
    return perform([this, email] { return forgotAction(email); });
}

QCoro::Task<> AuthController::forgotAction(QString email)
{
    QPointer<AuthController> self(this);
    email_ = email.trimmed();
    auto gateway = gateway_;
    auto asking = gateway->forgot(email_);
    co_await std::move(asking);
    if (!self || disposed_) {
        co_return;
    }
    stage_ = AuthStage::reset;
    notice_ = QStringLiteral("Jika email terdaftar, kode pemulihan login akan dikirim ke email tersebut.");
}

QCoro::Task<bool> AuthController::reset(QString email, QString code, QString newPassword)
{
    return perform([this, email, code, newPassword] { return resetAction(email, code, newPassword); });
}

QCoro::Task<> AuthController::resetAction(QString email, QString code, QString newPassword)
{
    QPointer<AuthController> self(this);
    email_ = email.trimmed();
    // Copied so that the review flag below is written for the address that was reset, whatever
    // email_ holds by then.
    const QString resetEmail = email_;
    auto gateway = gateway_;
    auto resetting = gateway->reset(resetEmail, code.trimmed(), std::move(newPassword));
    co_await std::move(resetting);
    if (!self || disposed_) {
        co_return;
    }
    // Someone who could reset the password may not be the owner: until the data-security screen
    // is passed again, the workspace does not open by itself.
    profile_.reset();
    closeSecurity();
    stage_ = AuthStage::signIn;
    securityReviewRequired_ = true;
    notice_ = QStringLiteral("Password diperbarui. Silakan masuk kembali.");
    // Written after the in-memory state has changed. If this write throws, perform reports the
    // failure while the review is already required in memory.
    auto writing = factories_.writeReviewFlag(server_, resetEmail, true);
    co_await std::move(writing);
}

QCoro::Task<bool> AuthController::setup(QString name)
{
    return perform([this, name] { return setupAction(name); });
}

QCoro::Task<> AuthController::setupAction(QString name)
{
    QPointer<AuthController> self(this);
    auto gateway = gateway_;
    auto settingUp = gateway->setup(std::move(name));
    AccountProfile profile = co_await std::move(settingUp);
    if (!self || disposed_) {
        co_return;
    }
    auto accepting = accept(std::move(profile));
    co_await std::move(accepting);
}

QCoro::Task<bool> AuthController::refreshAccount()
{
    return perform([this] { return refreshAction(); });
}

QCoro::Task<> AuthController::refreshAction()
{
    QPointer<AuthController> self(this);
    auto gateway = gateway_;
    auto loading = gateway->account();
    AccountProfile profile = co_await std::move(loading);
    if (!self || disposed_) {
        co_return;
    }
    auto accepting = accept(std::move(profile));
    co_await std::move(accepting);
}

QCoro::Task<bool> AuthController::signOut()
{
    if (busy_ || disposed_) {
        co_return false;
    }
    QPointer<AuthController> self(this);
    // Closed before the request, so the enrollment and session are released even when sign-out
    // fails.
    closeSecurity();
    // Receives perform's failure code, which chooses between the two failure messages below.
    auto code = std::make_shared<std::string>();
    auto running = perform([this] { return signOutAction(); }, {}, code);
    const bool ok = co_await std::move(running);
    if (!self || disposed_) {
        co_return ok;
    }
    // Profile and stage are reset whether or not the server call succeeded; the failure texts tell
    // the user what remains unsure.
    profile_.reset();
    stage_ = AuthStage::signIn;
    if (!ok) {
        message_ =
            *code == accountCodes::SECURE_STORAGE_UNAVAILABLE
                ? QStringLiteral("Sesi tersimpan belum dapat dihapus. Coba buka kembali aplikasi dan keluar "
                                 "lagi setelah penyimpanan perangkat pulih.")
                : QStringLiteral("Sesi di perangkat ini sudah ditutup. Pencabutan sesi server belum dapat "
                                 "dipastikan.");
    }
    // perform has already notified. This second changed() carries the profile reset and the
    // message set after it.
    notify();
    co_return ok;
}

QCoro::Task<> AuthController::signOutAction()
{
    auto gateway = gateway_;
    auto signingOut = gateway->signOut();
    co_await std::move(signingOut);
}

QCoro::Task<bool> AuthController::changeServer(QString address)
{
    return perform([this, address] { return changeServerAction(address); });
}

QCoro::Task<> AuthController::changeServerAction(QString address)
{
    QPointer<AuthController> self(this);
    const QString trimmed = address.trimmed();
    // The new gateway is built before the old one is touched, so a failure here leaves the old
    // gateway, profile and stage in place.
    auto connecting = factories_.connect(trimmed);
    GatewayPtr gateway = co_await std::move(connecting);
    if (!self || disposed_) {
        // Nothing will store this gateway, so it is closed here.
        gateway->close();
        co_return;
    }
    // The old gateway is closed before the swap, and the enrollment and session built on it are
    // released with it.
    gateway_->close();
    closeSecurity();
    gateway_ = std::move(gateway);
    server_ = trimmed;
    profile_.reset();
    stage_ = AuthStage::signIn;
    notice_ = QStringLiteral("Alamat server disimpan.");
}

QCoro::Task<DeviceEnrollmentPtr> AuthController::openSecurity()
{
    // Shared with the action so that its result outlives it; read only when perform reports
    // success.
    auto result = std::make_shared<DeviceEnrollmentPtr>();
    auto running = perform([this, result] { return openSecurityAction(result); });
    const bool ok = co_await std::move(running);
    co_return ok ? *result : DeviceEnrollmentPtr();
}

QCoro::Task<> AuthController::openSecurityAction(std::shared_ptr<DeviceEnrollmentPtr> result)
{
    if (!canOpenDataSecurity()) {
        // Thrown as an AccountFailure, so perform shows the generic message for this code, which
        // has no entry of its own.
        throw AccountFailure(accountCodes::VAULT_NOT_READY);
    }
    closeSecurity();
    // The check above ensures that profile_ and its business exist, and nothing is awaited in
    // between.
    DeviceEnrollmentPtr enrollment = factories_.enrollment(gateway_, server_, profile_->business()->id());
    if (disposed_) {
        enrollment->lock();
        co_return;
    }
    enrollment_ = enrollment;
    *result = std::move(enrollment);
}

QCoro::Task<> AuthController::completeSecurityReview()
{
    if (!profile_ || !enrollment_ || enrollment_->closed() || !enrollment_->unlockedKey()) {
        co_return; // only a device that unlocked the key can clear the review
    }
    QPointer<AuthController> self(this);
    // The profile is pinned so that a profile replaced during the write keeps its own review
    // state.
    const ProfilePtr profile = profile_;
    auto writing = factories_.writeReviewFlag(server_, profile->email(), false);
    co_await std::move(writing);
    if (self && !disposed_ && profile_ == profile) {
        securityReviewRequired_ = false;
    }
}

QCoro::Task<LedgerSessionPtr> AuthController::openWorkspace(SecretBytes key)
{
    auto result = std::make_shared<LedgerSessionPtr>();
    auto running = perform([this, key, result] { return openWorkspaceAction(key, result); });
    const bool ok = co_await std::move(running);
    co_return ok ? *result : LedgerSessionPtr();
}

QCoro::Task<> AuthController::openWorkspaceAction(SecretBytes key, std::shared_ptr<LedgerSessionPtr> result)
{
    // Unlike openSecurity, this needs only a business, not a provisioned vault.
    if (!profile_ || !profile_->business()) {
        throw AccountFailure(accountCodes::VAULT_NOT_READY);
    }
    // The previous session is disposed before the new one is made; the enrollment stays open.
    closeWorkspace();
    LedgerSessionPtr session = factories_.session(gateway_, *profile_->business(), key, lostCallback());
    if (disposed_) {
        session->dispose();
        co_return;
    }
    session_ = session;
    *result = std::move(session);
}

QCoro::Task<LedgerSessionPtr> AuthController::resumeWorkspace()
{
    // Refused before perform so that a busy refusal never reaches the closeSecurity below.
    if (busy_ || disposed_) {
        co_return LedgerSessionPtr();
    }
    QPointer<AuthController> self(this);
    auto result = std::make_shared<LedgerSessionPtr>();
    auto running = perform([this, result] { return resumeAction(result); });
    co_await std::move(running);
    if (!self) {
        co_return LedgerSessionPtr();
    }
    // Every outcome without a session, including a pending review or a failure, locks the
    // enrollment and closes any session.
    if (!*result) {
        closeSecurity();
    }
    co_return *result;
}

QCoro::Task<> AuthController::resumeAction(std::shared_ptr<LedgerSessionPtr> result)
{
    // Nothing to resume: the action returns without a session and without an error, so perform
    // reports success.
    if (!canOpenDataSecurity() || securityReviewRequired_) {
        co_return;
    }
    QPointer<AuthController> self(this);
    closeSecurity();
    // Business and gateway are copied so that the session is built for those current when the
    // resume began.
    const BusinessAccount business = *profile_->business();
    const GatewayPtr gateway = gateway_;
    DeviceEnrollmentPtr enrollment = factories_.enrollment(gateway, server_, business.id());
    if (disposed_) {
        enrollment->lock();
        co_return;
    }
    enrollment_ = enrollment;

    auto inspecting = enrollment->inspect();
    const EnrollmentState state = co_await std::move(inspecting);
    // A different enrollment_ means another step replaced this enrollment during inspect(), so
    // this one is locked and dropped.
    if (!self || disposed_ || enrollment_ != enrollment) {
        enrollment->lock();
        co_return;
    }
    const std::optional<SecretBytes> key = enrollment->unlockedKey();
    // Only a ready enrollment that is still open and holds an unlocked key opens the workspace;
    // otherwise everything is closed.
    if (state != EnrollmentState::ready || enrollment->closed() || !key) {
        closeSecurity();
        co_return;
    }
    LedgerSessionPtr session = factories_.session(gateway, business, *key, lostCallback());
    if (disposed_ || enrollment_ != enrollment) {
        session->dispose();
        co_return;
    }
    // The old session is disposed only once the new one exists, and the enrollment stays open
    // beside it.
    closeWorkspace();
    session_ = session;
    *result = std::move(session);
}

void AuthController::securitySessionLost()
{
    // Reached through lostCallback, outside perform, so it notifies listeners itself.
    closeSecurity();
    profile_.reset();
    stage_ = AuthStage::signIn;
    message_ = messageFor(std::string(accountCodes::SESSION_REVOKED));
    notify();
}

void AuthController::closeSecurity()
{
    closeWorkspace();
    if (enrollment_) {
        // enrollment_ is emptied before lock() runs, so the controller never holds an enrollment
        // that is being locked.
        const DeviceEnrollmentPtr enrollment = std::move(enrollment_);
        enrollment_.reset();
        enrollment->lock();
    }
}

void AuthController::closeWorkspace()
{
    if (session_) {
        const LedgerSessionPtr session = std::move(session_);
        // session_ is emptied before dispose() runs, so the controller never holds a session that
        // is being disposed.
        session_.reset();
        session->dispose();
    }
}

void AuthController::dispose()
{
    if (disposed_) {
        return;
    }
    // Set first so that coroutines still waiting see the disposal and release what they build.
    disposed_ = true;
    closeSecurity();
    if (gateway_) {
        gateway_->close();
    }
    // Drops every connection to changed(), in addition to the disposed check in notify().
    disconnect(this, &AuthController::changed, nullptr, nullptr);
}

} // namespace korvila
