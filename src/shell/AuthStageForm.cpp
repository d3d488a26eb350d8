/*
 * Holds the table of stage forms and the field rules that validateForm applies. authStageForm uses
 * a stage's enum value as the index into forms, so the rows must stay in AuthStage order. A debug
 * assertion checks the row it finds. validateForm walks allAuthFields, asks the row which fields
 * it shows and collects each one's failure from fieldFailure, which picks emailRule, passwordRule
 * or requiredRule. Each row's send hands the checked input to one controller call and returns that
 * task.
 */
#include "shell/AuthStageForm.h"

#include <QRegularExpression>
#include <iterator>

namespace korvila {

namespace {

using S = AuthStage;

// One row per stage, in the order of AuthStage.
const AuthStageForm forms[] = {
    {.stage = S::signIn,
     .title = QStringLiteral("Selamat datang kembali"),
     .primary = QStringLiteral("Masuk"),
     .email = true,
     .password = true,
     .passwordPlaceholder = QStringLiteral("Password Anda"),
     .signInLinks = true,
     .send = [](AuthController& c,
                const AuthInput& in) { return c.signIn(in.email, in.password, in.remember); }},
    {.stage = S::registerAccount,
     .title = QStringLiteral("Mulai bersama Korvila"),
     .primary = QStringLiteral("Buat akun"),
     .email = true,
     .password = true,
     .newPassword = true,
     .backToSignIn = true,
     .send = [](AuthController& c, const AuthInput& in) { return c.registerAccount(in.email, in.password); }},
    // Its button is "Verifikasi email sekarang" among the verification buttons.
    {.stage = S::verifyEmail,
     .title = QStringLiteral("Periksa email Anda"),
     .email = true,
     .verificationCode = true,
     .verifyNote = true,
     .verifyButtons = true,
     .send =
         [](AuthController& c, const AuthInput& in) {
             // The trimmed email goes to the controller first, because verifyCode receives only
             // the code.
             c.setEmail(in.email.trimmed());
             return c.verifyCode(in.verificationCode);
         }},
    {.stage = S::forgot,
     .title = QStringLiteral("Lupa password?"),
     .primary = QStringLiteral("Kirim kode ke email"),
     .email = true,
     .backToSignIn = true,
     .send = [](AuthController& c, const AuthInput& in) { return c.forgot(in.email); }},
    {.stage = S::reset,
     .title = QStringLiteral("Buat password baru"),
     .primary = QStringLiteral("Simpan password"),
     .email = true,
     .resetCode = true,
     .password = true,
     .newPassword = true,
     .passwordCaption = QStringLiteral("Password baru"),
     .resetNote = true,
     .backToSignIn = true,
     .send = [](AuthController& c,
                const AuthInput& in) { return c.reset(in.email, in.resetCode, in.password); }},
    {.stage = S::business,
     .title = QStringLiteral("Kenalkan usaha Anda"),
     .primary = QStringLiteral("Simpan nama usaha"),
     .businessName = true,
     .businessNote = true,
     .signOut = true,
     .send = [](AuthController& c, const AuthInput& in) { return c.setup(in.businessName); }},
    {.stage = S::account, .title = QStringLiteral("Usaha Anda"), .account = true},
};

} // namespace

// The repeat field has no flag of its own: it shows exactly when newPassword is set.
bool AuthStageForm::shows(AuthField field) const
{
    switch (field) {
    case AuthField::email:
        return email;
    case AuthField::resetCode:
        return resetCode;
    case AuthField::password:
        return password;
    case AuthField::confirmPassword:
        return newPassword;
    case AuthField::verificationCode:
        return verificationCode;
    case AuthField::businessName:
        return businessName;
    }
    // Reached only for a value outside AuthField, which counts as hidden.
    return false;
}

const AuthStageForm& authStageForm(AuthStage stage)
{
    // The enum value is the row index, e.g. AuthStage::forgot is row 3 when the enum follows the
    // table.
    const auto index = static_cast<std::size_t>(stage);
    // Checked only in debug builds; release builds trust that the table keeps AuthStage's order
    // and length.
    Q_ASSERT(index < std::size(forms) && forms[index].stage == stage);
    return forms[index];
}

QString emailRule(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(value.trimmed()).hasMatch() ? QString()
                                                     : QStringLiteral("Isi alamat email yang valid.");
}

QString passwordRule(const QString& value, bool newPassword)
{
    // Emptiness fails first; an existing password needs nothing more than being non-empty.
    if (value.isEmpty()) {
        return QStringLiteral("Isi password Anda.");
    }
    // QString::size counts UTF-16 units: 14 fails, 15 and 128 pass, 129 fails.
    if (newPassword && (value.size() < 15 || value.size() > 128)) {
        return QStringLiteral("Gunakan 15–128 karakter.");
    }
    return {};
}

QString requiredRule(const QString& value)
{
    // Text of only spaces counts as empty.
    return value.trimmed().isEmpty() ? QStringLiteral("Bagian ini perlu diisi.") : QString();
}

QString fieldFailure(const AuthStageForm& form, AuthField field, const AuthInput& input)
{
    switch (field) {
    case AuthField::email:
        return emailRule(input.email);
    case AuthField::resetCode:
        return requiredRule(input.resetCode);
    case AuthField::password:
        return passwordRule(input.password, form.newPassword);
    case AuthField::confirmPassword: {
        // The repeat always follows the new-password length rule, then must equal the password
        // exactly, untrimmed; a mismatch is reported only once the length passes.
        const QString failure = passwordRule(input.confirmPassword, true);
        if (failure.isEmpty() && input.confirmPassword != input.password) {
            return QStringLiteral("Password belum sama.");
        }
        return failure;
    }
    case AuthField::verificationCode:
        return requiredRule(input.verificationCode);
    case AuthField::businessName:
        return requiredRule(input.businessName);
    }
    return {};
}

std::map<AuthField, QString> validateForm(const AuthStageForm& form, const AuthInput& input)
{
    std::map<AuthField, QString> failures;
    // Each shown field gets an entry, even a passing one with empty text; hidden fields get none.
    for (const AuthField field : allAuthFields) {
        if (form.shows(field)) {
            failures[field] = fieldFailure(form, field, input);
        }
    }
    return failures;
}

} // namespace korvila
