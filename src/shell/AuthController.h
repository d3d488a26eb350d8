#pragma once
// The application's controller from start-up to the open workspace. It holds the account gateway
// of the configured server, the signed-in profile and the sign-in stage; it runs every account
// action one at a time, turns failure codes into Indonesian messages (messageFor), and owns the
// two objects that give access to business data: the device enrollment of the data-security
// screen and the ledger session of the workspace.
//
// Ownership: whenever the controller replaces or drops one of the objects it owns it closes it:
// closeSecurity() locks the enrollment, closeWorkspace() disposes the session, changeServer() and
// dispose() close the gateway. At most one enrollment and one session exist at a time. After
// every wait, a disposed controller stores nothing and releases what it just built.
//
// Screens listen to changed(): it fires at the start and the end of every action and in
// navigate, signOut and securitySessionLost.

#include "account/AccountGateway.h"
#include "account/AccountModel.h"
#include "session/LedgerSession.h"
#include "vault/DeviceEnrollment.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvila {

enum class AuthStage
{
    signIn,          // sign in (initial)
    registerAccount, // create an account ("register" is reserved in C++)
    verifyEmail,     // enter the e-mail verification code
    forgot,          // request a password-reset code
    reset,           // enter the reset code and a new password
    business,        // signed in without a business: set it up
    account          // signed in with a business: overview and the way to the data
};

// What start-up hands the controller to reach the rest of the system.
struct AuthFactories
{
    using GatewayPtr = std::shared_ptr<AccountGateway>;
    // A trimmed server address → a new gateway, after storing the address. Fails with an
    // AccountFailure ("INVALID_SERVER_ADDRESS", "SECURE_STORAGE_UNAVAILABLE").
    std::function<QCoro::Task<GatewayPtr>(QString address)> connect;
    // (server text, e-mail) → whether a security review is pending; none when unknown.
    std::function<QCoro::Task<std::optional<bool>>(QString server, QString email)> readReviewFlag;
    std::function<QCoro::Task<>(QString server, QString email, bool required)> writeReviewFlag;
    // (gateway, server text, business id) → a new enrollment of this device for the business.
    std::function<DeviceEnrollmentPtr(const GatewayPtr& gateway, const QString& server,
                                      const QString& businessId)>
        enrollment;
    // (gateway, business, data key, session-lost callback) → a new ledger session.
    std::function<LedgerSessionPtr(const GatewayPtr& gateway, const BusinessAccount& business,
                                   const SecretBytes& key, LedgerSession::AccessLost onLost)>
        session;
};

// The user text of a failure code; "Permintaan belum berhasil. Silakan coba lagi." for codes
// without an entry of their own.
QString messageFor(const std::string& code);

class AuthController : public QObject
{
    Q_OBJECT

public:
    using GatewayPtr = std::shared_ptr<AccountGateway>;
    using ProfilePtr = std::shared_ptr<const AccountProfile>;

    AuthController(GatewayPtr gateway, QString server, AuthFactories factories, QObject* parent = nullptr);
    ~AuthController() override;

    AuthStage stage() const { return stage_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& notice() const { return notice_; }
    const ProfilePtr& profile() const { return profile_; }
    const QString& email() const { return email_; }
    const QString& server() const { return server_; }
    bool securityReviewRequired() const { return securityReviewRequired_; }
    // A profile with a business whose vault the service has prepared.
    bool canOpenDataSecurity() const;
    bool disposed() const { return disposed_; }
    const GatewayPtr& gateway() const { return gateway_; }
    const DeviceEnrollmentPtr& currentEnrollment() const { return enrollment_; }
    const LedgerSessionPtr& currentSession() const { return session_; }

    // Start-up puts its own message here after initialize().
    void setMessage(std::optional<QString> message);
    // The sign-in screen stores the typed address (trimmed) before it moves to the e-mail
    // verification stage or asks for another verification e-mail.
    void setEmail(const QString& email);

    // Actions: each returns true when it succeeded; false when it failed or was refused (busy or
    // disposed). The outcome shows in stage, message, notice and profile.
    QCoro::Task<bool> initialize();
    void navigate(AuthStage stage);
    QCoro::Task<bool> signIn(QString email, QString password, bool remember);
    QCoro::Task<bool> registerAccount(QString email, QString password);
    QCoro::Task<bool> resend();
    QCoro::Task<bool> verifyCode(QString code);
    QCoro::Task<bool> forgot(QString email);
    QCoro::Task<bool> reset(QString email, QString code, QString newPassword);
    QCoro::Task<bool> setup(QString name);
    QCoro::Task<bool> refreshAccount();
    QCoro::Task<bool> signOut();
    QCoro::Task<bool> changeServer(QString address);
    // The enrollment for the data-security screen, or null when the action failed.
    QCoro::Task<DeviceEnrollmentPtr> openSecurity();
    // After the data-security screen unlocked the key: clears the pending review (stored flag
    // first). Not an action; failures reach the caller.
    QCoro::Task<> completeSecurityReview();
    // A ledger session with `key`, or null when the action failed.
    QCoro::Task<LedgerSessionPtr> openWorkspace(SecretBytes key);
    // Opens the workspace without the data-security screen when this device already holds the
    // key and no review is pending; null otherwise.
    QCoro::Task<LedgerSessionPtr> resumeWorkspace();
    // Told by a ledger session or the data-security screen that the service no longer accepts the
    // sign-in: back to sign-in with the session-ended message.
    void securitySessionLost();
    void closeSecurity();
    void closeWorkspace();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    using Action = std::function<QCoro::Task<>()>;
    using FailureHook = std::function<void(const std::string& code)>;

    QCoro::Task<bool> perform(Action action, FailureHook onAccountFailure = {},
                              std::shared_ptr<std::string> failureCode = {});
    QCoro::Task<> accept(AccountProfile profile);
    void notify();
    LedgerSession::AccessLost lostCallback();

    QCoro::Task<> initializeAction();
    QCoro::Task<> signInAction(QString email, QString password, bool remember);
    QCoro::Task<> registerAction(QString email, QString password);
    QCoro::Task<> resendAction();
    QCoro::Task<> verifyAction(QString code);
    QCoro::Task<> forgotAction(QString email);
    QCoro::Task<> resetAction(QString email, QString code, QString newPassword);
    QCoro::Task<> setupAction(QString name);
    QCoro::Task<> refreshAction();
    QCoro::Task<> signOutAction();
    QCoro::Task<> changeServerAction(QString address);
    QCoro::Task<> openSecurityAction(std::shared_ptr<DeviceEnrollmentPtr> result);
    QCoro::Task<> openWorkspaceAction(SecretBytes key, std::shared_ptr<LedgerSessionPtr> result);
    QCoro::Task<> resumeAction(std::shared_ptr<LedgerSessionPtr> result);

    GatewayPtr gateway_;
    QString server_;
    AuthFactories factories_;
    AuthStage stage_ = AuthStage::signIn;
    bool busy_ = false;
    bool disposed_ = false;
    std::optional<QString> message_;
    std::optional<QString> notice_;
    ProfilePtr profile_;
    QString email_;
    bool securityReviewRequired_ = false;
    DeviceEnrollmentPtr enrollment_;
    LedgerSessionPtr session_;
};

} // namespace korvila
