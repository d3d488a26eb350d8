#pragma once
// What each stage of the sign-in screens shows, checks and sends, as one row per AuthStage. The
// sign-in screen draws a stage from its row and checks exactly the fields the row shows, so what
// is on the card and what is validated cannot drift apart. Pure: no widgets, testable alone.

#include "shell/AuthController.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <map>

namespace korvila {

// The input fields of the forms, in the order they stand on the card.
enum class AuthField
{
    email,
    resetCode,
    password,
    confirmPassword,
    verificationCode,
    businessName
};

// What the user typed into the form of a stage.
struct AuthInput
{
    QString email;
    QString resetCode;
    QString password;
    QString confirmPassword;
    QString verificationCode;
    QString businessName;
    bool remember = true;
};

struct AuthStageForm
{
    AuthStage stage;
    QString title;
    // The label of the primary button; empty: the stage has none.
    QString primary{};
    // The fields shown; exactly these are checked before the form is sent.
    bool email = false;
    bool resetCode = false;
    bool password = false;
    // The password is a new one: 15–128 characters, typed twice ("confirm-password" shows).
    bool newPassword = false;
    bool verificationCode = false;
    bool businessName = false;
    QString passwordCaption = QStringLiteral("Password");
    QString passwordPlaceholder = QStringLiteral("Minimal 15 karakter");
    // The notes and links around the fields.
    bool verifyNote = false;
    bool businessNote = false;
    bool resetNote = false;
    // The sign-in stage's own parts: the larger logo, the remember box, the links to the other
    // stages and the server settings.
    bool signInLinks = false;
    bool verifyButtons = false;
    bool backToSignIn = false;
    bool signOut = false;
    // The account overview instead of a form.
    bool account = false;
    // Sends the checked form to the controller; null where the stage sends no form.
    QCoro::Task<bool> (*send)(AuthController& controller, const AuthInput& input) = nullptr;

    bool shows(AuthField field) const;
};

const AuthStageForm& authStageForm(AuthStage stage);

// Every field, in the order of AuthField.
inline constexpr AuthField allAuthFields[] = {
    AuthField::email,           AuthField::resetCode,        AuthField::password,
    AuthField::confirmPassword, AuthField::verificationCode, AuthField::businessName};

// The field rules: the failure text, or empty when the text passes.
QString emailRule(const QString& text);
QString passwordRule(const QString& text, bool newPassword);
QString requiredRule(const QString& text);

// The failure text of one field under the rules of `form` (a new password's length, the repeat
// that must match), or empty when it passes.
QString fieldFailure(const AuthStageForm& form, AuthField field, const AuthInput& input);
// The failures of the fields `form` shows; a shown field that passes maps to an empty text and a
// hidden one is absent.
std::map<AuthField, QString> validateForm(const AuthStageForm& form, const AuthInput& input);

} // namespace korvila
