#pragma once
// The one screen the application shows until the workspace opens: a centred card whose form
// follows the auth controller's stage. What each stage shows, checks and sends is one row of the
// stage table (AuthStageForm); the screen draws that row, validates what the user typed against
// it, hands it to the controller, and shows the controller's failure message and success notice.
// The account stage shows an AccountOverview instead of a form. The ways to the workspace, the
// data-security page, the server dialog and the sign-out question are its AuthNavigation.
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

#include "shell/AuthController.h"
#include "shell/AuthNavigation.h"
#include "shell/AuthStageForm.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <iterator>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace korvila {

class AccountOverview;
class BrandLogo;
class LuxuryButton;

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
    AuthNavigation* navigation() const { return navigation_; }

    // Submits the form of the current stage (its button, or Enter where it submits).
    void submit();
    // Validates the fields of the current stage and shows their messages; true when all pass.
    bool validate();

Q_SIGNALS:
    // After every redraw (tests wait for it).
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One input of the forms: the row that holds caption, input and validation text.
    struct Field
    {
        QWidget* row = nullptr;
        QWidget* input = nullptr;
        QLabel* error = nullptr;
    };

    void buildForm();
    void connectControls();
    void controllerChanged();
    void clearSecrets();
    void redraw();
    void setObscured(bool obscured);
    void storeEmailAndNavigate(AuthStage stage);
    void navigateTo(AuthStage stage);
    void showError(AuthField field, const QString& failure);
    AuthInput input() const;
    void resend();
    void updateLogo();
    void fitCardHeight();
    Field& field(AuthField which) { return fields_[static_cast<std::size_t>(which)]; }

    QPointer<AuthController> controller_;
    QMetaObject::Connection listener_;
    AuthNavigation* navigation_;
    AuthStage previousStage_ = AuthStage::signIn;
    bool obscured_ = true;
    bool firstFrame_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* card_ = nullptr;
    BrandLogo* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* notice_ = nullptr;

    QWidget* formBlock_ = nullptr;
    std::array<Field, std::size(allAuthFields)> fields_;
    QLabel* verifyNote_ = nullptr;
    QLabel* businessNote_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* resetCode_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* togglePassword_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QPlainTextEdit* verifyCode_ = nullptr;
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

    AccountOverview* account_ = nullptr;
    QPushButton* serverButton_ = nullptr;
};

} // namespace korvila
