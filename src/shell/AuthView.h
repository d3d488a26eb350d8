#pragma once
// The one screen the application shows until the workspace opens: a centred card whose form
// follows the auth controller's stage. It validates what the user typed, hands it to the
// controller, and shows the controller's failure message and success notice. On the account
// stage it is the way into the data: it opens the workspace by itself once per server and
// business when this device already holds the data key, and otherwise leads to the
// data-security page. It also offers the dialog for the server address.
//
// All account logic and every failure text stay in the controller; this screen only listens to
// its changed() signal and redraws.
//
// Keys of the controls: "email", "password", "toggle-password", "confirm-password",
// "reset-code", "email-verification-code", "business-name", "remember-session",
// "primary-action", "error-message", "notice-message", "go-forgot", "go-verify",
// "go-register", "back-to-sign-in", "verify-email-code", "verified-sign-in",
// "resend-verification", "sign-out", "open-saved-orders", "open-data-security",
// "refresh-account", "server-settings"; a field's validation text has the field's key plus
// "-error"; the server dialog's are "server-address", "server-cancel", "server-save"; the
// sign-out confirmation's are "sign-out-dialog", "sign-out-cancel", "sign-out-confirm".

#include "session/LedgerSession.h"
#include "shell/AuthController.h"
#include "ui/KorvilaDialog.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace korvila {

class BrandLogo;
class LuxuryButton;
class PrintService;
class SecureStore;

struct AuthViewOptions
{
    // Builds the workspace page for an open session; empty: the product's workspace page.
    std::function<QWidget*(const LedgerSessionPtr& session)> workspace;
    // The secure store the workspace keeps its preferences in.
    std::shared_ptr<SecureStore> store;
    // The print service of the recovery sheet on the data-security page; empty: the system's.
    std::shared_ptr<PrintService> printer;
    // The wait after the server dialog closed before the address is applied (its closing animation).
    std::chrono::milliseconds serverDialogDelay{250};
};

// "Koneksi server": the server address field with "Batal" and "Simpan".
class ServerDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    ServerDialog(const QString& server, QWidget* parent);
    QString address() const;

private:
    QLineEdit* field_;
};

// "Keluar dari akun?": signing out ends the sign-in on every device of the account, so the user
// confirms it first. "Keluar" is the default button; "Batal" changes nothing.
class SignOutDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    explicit SignOutDialog(QWidget* parent);
};

class AuthView : public QWidget
{
    Q_OBJECT

public:
    explicit AuthView(AuthController* controller, AuthViewOptions options = {}, QWidget* parent = nullptr);
    ~AuthView() override;

    AuthController* controller() const { return controller_; }
    // Moves the listener to another controller; clears the password, confirm and code inputs and
    // takes the new controller's e-mail and stage.
    void setController(AuthController* controller);

    // Submits the form of the current stage (the primary button or Enter where it submits).
    void submit();
    // Validates the fields of the current stage and shows their messages; true when all pass.
    bool validate();
    // The opening of the saved orders; `setup` allows leading to the data-security page.
    QCoro::Task<> openSavedOrders(bool setup);
    QCoro::Task<> openDataSecurity();
    QCoro::Task<> editServer();
    // "Keluar dari akun": asks first, then signs out (every device) on confirmation only.
    QCoro::Task<> confirmSignOut();
    bool opening() const { return opening_; }
    const std::optional<QString>& lastResumeKey() const { return lastResumeKey_; }

    // The field rules as pure functions: the failure text, or empty when the text passes.
    static QString emailRule(const QString& text);
    static QString passwordRule(const QString& text, bool newPassword);
    static QString requiredRule(const QString& text);

Q_SIGNALS:
    // After every redraw (tests wait for it).
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    void controllerChanged();
    void clearSecrets();
    void redraw();
    void scheduleResume();
    void setObscured(bool obscured);
    void storeEmailAndNavigate(AuthStage stage);
    QCoro::Task<> verifyNow();
    QCoro::Task<> resendNow();
    QCoro::Task<> openFromSecurity(SecretBytes key);
    QWidget* workspacePage(const LedgerSessionPtr& session);
    void updateLogo();
    void fitCardHeight();

    QPointer<AuthController> controller_;
    QMetaObject::Connection listener_;
    AuthViewOptions options_;
    AuthStage previousStage_ = AuthStage::signIn;
    bool obscured_ = true;
    std::optional<QString> lastResumeKey_;
    bool opening_ = false;
    bool firstFrame_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* card_ = nullptr;
    BrandLogo* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* notice_ = nullptr;

    QWidget* formBlock_ = nullptr;
    QLabel* verifyNote_ = nullptr;
    QLabel* businessNote_ = nullptr;
    QWidget* emailRow_ = nullptr;
    QLineEdit* email_ = nullptr;
    QWidget* resetCodeRow_ = nullptr;
    QLineEdit* resetCode_ = nullptr;
    QWidget* passwordRow_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* togglePassword_ = nullptr;
    QWidget* confirmRow_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QWidget* verifyCodeRow_ = nullptr;
    QPlainTextEdit* verifyCode_ = nullptr;
    QWidget* businessRow_ = nullptr;
    QLineEdit* businessName_ = nullptr;
    QLabel* resetNote_ = nullptr;
    QWidget* signInLinks_ = nullptr;
    QPushButton* forgotButton_ = nullptr;
    QPushButton* verifyLink_ = nullptr;
    QCheckBox* remember_ = nullptr;
    LuxuryButton* primary_ = nullptr;
    QWidget* registerRow_ = nullptr;
    QPushButton* registerButton_ = nullptr;
    QWidget* verifyButtons_ = nullptr;
    LuxuryButton* verifyButton_ = nullptr;
    QPushButton* verifiedButton_ = nullptr;
    QPushButton* resendButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* businessSignOut_ = nullptr;

    QWidget* accountBlock_ = nullptr;
    QLabel* businessTitle_ = nullptr;
    QLabel* accountEmail_ = nullptr;
    QLabel* dataHeading_ = nullptr;
    QLabel* dataNote_ = nullptr;
    QPushButton* openOrders_ = nullptr;
    QPushButton* openSecurity_ = nullptr;
    LuxuryButton* refresh_ = nullptr;
    QPushButton* accountSignOut_ = nullptr;

    QPushButton* serverButton_ = nullptr;
    QMap<QWidget*, QLabel*> errors_;
};

} // namespace korvila
