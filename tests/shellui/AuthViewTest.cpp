// The sign-in screen over an in-memory gateway: fields and rules of every stage, what is sent,
// Enter, clearing on stage changes, and the server dialog.

#include "ShellUiSupport.h"
#include "ui/BrandLogo.h"

#include <QAction>
#include <QCheckBox>
#include <gtest/gtest.h>

namespace korvila::test {
namespace {

const QString validEmail = QStringLiteral("ana@example.com");
// Any register password below the 15-character minimum would fail the check, so this value must
// stay at 15 or more to pass the register and reset rules.
const QString longPassword = QStringLiteral("kata-sandi-panjang-1"); // 19 characters
// Fourteen characters, one below the minimum. It fails registration but passes sign-in, which
// applies no length rule.
const QString password14 = QStringLiteral("abcdefghijklmn");

// For each stage, checks the title, the primary button label (or that there is none), the fields
// that must be visible and some that must be hidden.
TEST(AuthViewTest, EachStageShowsItsTitleFieldsAndPrimaryAction)
{
    AuthFixture f;
    struct Case
    {
        AuthStage stage;
        QString title;
        QString primary; // "" when the stage has none
        QStringList fields;
        QStringList absent;
    };
    // The verifyEmail stage has no primary action; it submits through its own verify-email-code
    // button, which is listed among its fields.
    const std::vector<Case> cases{
        {AuthStage::signIn,
         "Selamat datang kembali",
         "Masuk",
         {"email", "password", "remember-session"},
         {"confirm-password", "reset-code", "business-name", "email-verification-code"}},
        {AuthStage::registerAccount,
         "Mulai bersama Korvila",
         "Buat akun",
         {"email", "password", "confirm-password"},
         {"remember-session", "reset-code"}},
        {AuthStage::verifyEmail,
         "Periksa email Anda",
         "",
         {"email", "email-verification-code", "verify-email-code"},
         {"password"}},
        {AuthStage::forgot, "Lupa password?", "Kirim kode ke email", {"email"}, {"password", "reset-code"}},
        {AuthStage::reset,
         "Buat password baru",
         "Simpan password",
         {"email", "reset-code", "password", "confirm-password"},
         {"remember-session"}},
        {AuthStage::business,
         "Kenalkan usaha Anda",
         "Simpan nama usaha",
         {"business-name", "sign-out"},
         {"email", "password"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        f.go(c.stage);
        EXPECT_EQ(textOf(f.view, "stage-title"), c.title);
        EXPECT_EQ(shown(f.view, "primary-action"), !c.primary.isEmpty());
        if (!c.primary.isEmpty()) {
            EXPECT_EQ(find<LuxuryButton>(f.view, "primary-action")->label(), c.primary);
        }
        for (const auto& key : c.fields) {
            EXPECT_TRUE(shown(f.view, key)) << key.toStdString();
        }
        for (const auto& key : c.absent) {
            EXPECT_FALSE(shown(f.view, key)) << key.toStdString();
        }
        // The server settings entry appears only on the sign-in stage.
        EXPECT_EQ(shown(f.view, "server-settings"), c.stage == AuthStage::signIn);
    }
    // The reset stage relabels the shared password field, giving it its own accessible name and a
    // placeholder that states the 15-character minimum.
    f.go(AuthStage::reset);
    EXPECT_EQ(find<QLineEdit>(f.view, "password")->accessibleName(), "Password baru");
    EXPECT_EQ(find<QLineEdit>(f.view, "password")->placeholderText(), "Minimal 15 karakter");
}

TEST(AuthViewTest, FailedChecksShowTheirMessagesAndSendNothing)
{
    struct Case
    {
        const char* name;
        AuthStage stage;
        // Pairs of object name and text, typed in order before the button is clicked.
        std::vector<std::pair<QString, QString>> input;  // key → typed text
        std::vector<std::pair<QString, QString>> errors; // key → message
        // A key into the fake gateway's call counter; its count must stay zero.
        std::string call;                                // gateway operation that must not run
        QString button = QStringLiteral("primary-action");
    };
    // The email check rejects both "ana@example" and an address with a space inside it. The length
    // rule rejects 14 and 129 characters; for 14 characters both password fields get the message.
    // A confirm that differs flags only the confirm field and leaves the password error empty. A
    // code or business name of blanks counts as empty.
    const std::vector<Case> cases{
        {"sign-in empty",
         AuthStage::signIn,
         {{"email", "ana@example"}, {"password", ""}},
         {{"email", "Isi alamat email yang valid."}, {"password", "Isi password Anda."}},
         "signIn"},
        {"register short password",
         AuthStage::registerAccount,
         {{"email", validEmail}, {"password", password14}, {"confirm-password", password14}},
         {{"password", "Gunakan 15–128 karakter."}, {"confirm-password", "Gunakan 15–128 karakter."}},
         "register"},
        {"register too long",
         AuthStage::registerAccount,
         {{"email", validEmail}, {"password", QString(129, 'a')}, {"confirm-password", QString(129, 'a')}},
         {{"password", "Gunakan 15–128 karakter."}},
         "register"},
        {"register different confirm",
         AuthStage::registerAccount,
         {{"email", validEmail}, {"password", longPassword}, {"confirm-password", longPassword + "x"}},
         {{"confirm-password", "Password belum sama."}, {"password", ""}},
         "register"},
        {"forgot bad address",
         AuthStage::forgot,
         {{"email", "ana @example.com"}},
         {{"email", "Isi alamat email yang valid."}},
         "forgot"},
        {"reset blank code",
         AuthStage::reset,
         {{"email", validEmail},
          {"reset-code", "   "},
          {"password", longPassword},
          {"confirm-password", longPassword}},
         {{"reset-code", "Bagian ini perlu diisi."}},
         "reset"},
        {"verify without code",
         AuthStage::verifyEmail,
         {{"email", validEmail}},
         {{"email-verification-code", "Bagian ini perlu diisi."}},
         "verify",
         "verify-email-code"},
        {"blank business name",
         AuthStage::business,
         {{"business-name", "  "}},
         {{"business-name", "Bagian ini perlu diisi."}},
         "setup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthFixture f;
        f.go(c.stage);
        for (const auto& [key, value] : c.input) {
            type(f.view, key, value);
        }
        click(f.view, c.button);
        for (const auto& [key, message] : c.errors) {
            EXPECT_EQ(fieldError(f.view, key), message) << key.toStdString();
        }
        // Lets any queued submission run, so a zero count below means nothing was sent, and not
        // only that it has not been sent yet.
        QApplication::processEvents();
        EXPECT_EQ(f.gateway->calls[c.call], 0);
        EXPECT_FALSE(f.controller->busy());
    }
}

// After validate on an empty form, a field's error label is non-empty exactly when that field is
// shown.
TEST(AuthViewTest, EachStageChecksExactlyTheFieldsItShows)
{
    // An empty form: every field on the card gets its message and no hidden field holds one, which
    // would block the form with a message nobody can see.
    AuthFixture f;
    const QStringList keys{
        "email", "reset-code", "password", "confirm-password", "email-verification-code", "business-name"};
    for (const AuthStage stage : {AuthStage::signIn, AuthStage::registerAccount, AuthStage::verifyEmail,
                                  AuthStage::forgot, AuthStage::reset, AuthStage::business}) {
        f.go(stage);
        SCOPED_TRACE(textOf(f.view, "stage-title").toStdString());
        // The email carries over between stages, so it is cleared each time to make it empty for
        // this stage too.
        find<QLineEdit>(f.view, "email")->clear();
        EXPECT_FALSE(f.view->validate());
        for (const auto& key : keys) {
            EXPECT_EQ(!find<QLabel>(f.view, key + "-error")->text().isEmpty(), shown(f.view, key))
                << key.toStdString();
        }
    }
    // The account stage has no fields to check, so validate passes.
    f.go(AuthStage::account);
    EXPECT_TRUE(f.view->validate());
}

TEST(AuthViewTest, PassingChecksSendWhatWasTyped)
{
    {
        // Sign-in does not apply the length rule; blanks around the address pass the check.
        AuthFixture f;
        // The gateway refuses sign-in, which shows how the failure code becomes the error text.
        f.gateway->failures["signIn"] = "AUTHENTICATION_REQUIRED";
        type(f.view, "email", "  Ana@Example.com ");
        type(f.view, "password", password14);
        click(f.view, "primary-action");
        ASSERT_TRUE(f.idle());
        EXPECT_EQ(f.gateway->calls["signIn"], 1);
        // The address is stored trimmed but keeps its case; sign-in applies neither the trim
        // rejection nor any lowercasing.
        EXPECT_EQ(f.controller->email(), "Ana@Example.com");
        EXPECT_EQ(textOf(f.view, "error-message"),
                  "Belum bisa masuk. Periksa email, password, dan verifikasi email Anda.");
        EXPECT_TRUE(shown(f.view, "error-message"));
    }
    {
        AuthFixture f;
        f.go(AuthStage::registerAccount);
        type(f.view, "email", validEmail);
        type(f.view, "password", longPassword);
        type(f.view, "confirm-password", longPassword);
        click(f.view, "primary-action");
        // idle waits for the gateway call and the controller to finish before stage and messages
        // are read.
        ASSERT_TRUE(f.idle());
        EXPECT_EQ(f.gateway->calls["register"], 1);
        EXPECT_EQ(f.controller->stage(), AuthStage::verifyEmail);
        EXPECT_EQ(textOf(f.view, "notice-message"), "Periksa email Anda untuk mengaktifkan akun.");
        EXPECT_TRUE(shown(f.view, "notice-message"));
        EXPECT_FALSE(shown(f.view, "error-message"));
        // The accepted address carries over to the verification stage.
        EXPECT_EQ(textOf(f.view, "email"), validEmail);
    }
}

// Enter in the password field submits on sign-in. On registration it only moves focus to the
// confirm field, and Enter there submits. Enter in the business name submits setup.
TEST(AuthViewTest, EnterSubmitsOrMovesToTheConfirmField)
{
    AuthFixture f;
    type(f.view, "email", validEmail);
    type(f.view, "password", longPassword);
    QTest::keyClick(find<QLineEdit>(f.view, "password"), Qt::Key_Return);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.gateway->calls["signIn"], 1);

    f.go(AuthStage::registerAccount);
    type(f.view, "email", validEmail);
    type(f.view, "password", longPassword);
    QTest::keyClick(find<QLineEdit>(f.view, "password"), Qt::Key_Return);
    // Lets the key event be handled fully, so the zero count proves Enter did not submit from the
    // password field.
    QApplication::processEvents();
    EXPECT_EQ(f.gateway->calls["register"], 0);
    EXPECT_TRUE(find<QLineEdit>(f.view, "confirm-password")->hasFocus());
    QTest::keyClicks(find<QLineEdit>(f.view, "confirm-password"), longPassword);
    QTest::keyClick(find<QLineEdit>(f.view, "confirm-password"), Qt::Key_Return);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.gateway->calls["register"], 1);

    f.go(AuthStage::business);
    type(f.view, "business-name", "Pangkalan Sumber Rejeki");
    QTest::keyClick(find<QLineEdit>(f.view, "business-name"), Qt::Key_Return);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.gateway->calls["setup"], 1);
}

// The visibility toggle and the typed password are reset by a round trip through the forgot stage,
// while the email survives. Reset and verification codes are cleared as well, after several stage
// changes.
TEST(AuthViewTest, StageChangesClearPasswordsAndCodesButKeepTheEmail)
{
    AuthFixture f;
    type(f.view, "email", validEmail);
    type(f.view, "password", longPassword);
    find<QAction>(f.view, "toggle-password")->trigger();
    EXPECT_EQ(find<QLineEdit>(f.view, "password")->echoMode(), QLineEdit::Normal);
    click(f.view, "go-forgot");
    EXPECT_EQ(f.controller->stage(), AuthStage::forgot);
    click(f.view, "back-to-sign-in");
    EXPECT_EQ(textOf(f.view, "password"), "");
    // Password echo comes back when the stage changes, so a shown password never carries into the
    // next stage.
    EXPECT_EQ(find<QLineEdit>(f.view, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(textOf(f.view, "email"), validEmail);

    f.go(AuthStage::reset);
    type(f.view, "reset-code", "KVR1.abc");
    type(f.view, "password", longPassword);
    type(f.view, "confirm-password", longPassword);
    f.go(AuthStage::verifyEmail);
    type(f.view, "email-verification-code", "KVE1.abc");
    f.go(AuthStage::signIn);
    for (const char* key : {"reset-code", "password", "confirm-password", "email-verification-code"}) {
        EXPECT_EQ(textOf(f.view, key), "") << key;
    }
}

// One toggle controls both password fields, and its tooltip switches between the show and hide
// wording after each trigger.
TEST(AuthViewTest, TheToggleShowsBothPasswordsAndNamesItsAction)
{
    AuthFixture f;
    f.go(AuthStage::registerAccount);
    auto* toggle = find<QAction>(f.view, "toggle-password");
    EXPECT_EQ(toggle->toolTip(), "Tampilkan password");
    toggle->trigger();
    EXPECT_EQ(toggle->toolTip(), "Sembunyikan password");
    EXPECT_EQ(find<QLineEdit>(f.view, "password")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(find<QLineEdit>(f.view, "confirm-password")->echoMode(), QLineEdit::Normal);
}

TEST(AuthViewTest, VerificationCodeKeepsAtMost8192CharactersOnSeveralLines)
{
    AuthFixture f;
    f.go(AuthStage::verifyEmail);
    auto* code = find<QPlainTextEdit>(f.view, "email-verification-code");
    // Text set directly is cut to 8192 characters. Typed text with line breaks is kept as it is,
    // since the code field takes several lines.
    code->setPlainText(QString(9000, 'k'));
    EXPECT_EQ(code->toPlainText().size(), 8192);
    type(f.view, "email-verification-code", "KVE1.abc\ndef\nghi");
    EXPECT_EQ(code->toPlainText(), "KVE1.abc\ndef\nghi");
}

// go-verify and resend store the trimmed address in the controller before they act. An invalid
// address on resend shows the email error and sends nothing. A successful verify returns to
// sign-in with a notice.
TEST(AuthViewTest, ResendAndVerifyStoreTheTrimmedAddressFirst)
{
    AuthFixture f;
    type(f.view, "email", "  budi@example.com ");
    click(f.view, "go-verify");
    EXPECT_EQ(f.controller->stage(), AuthStage::verifyEmail);
    EXPECT_EQ(f.controller->email(), "budi@example.com");
    type(f.view, "email", "bukan email");
    click(f.view, "resend-verification");
    // Lets a possibly queued resend run, so a zero count shows it was refused and not just
    // delayed.
    QApplication::processEvents();
    EXPECT_EQ(fieldError(f.view, "email"), "Isi alamat email yang valid.");
    EXPECT_EQ(f.gateway->calls["resend"], 0);
    type(f.view, "email", " cici@example.com");
    click(f.view, "resend-verification");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.gateway->calls["resend"], 1);
    EXPECT_EQ(f.controller->email(), "cici@example.com");
    type(f.view, "email-verification-code", "KVE1.kode");
    click(f.view, "verify-email-code");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.gateway->calls["verify"], 1);
    EXPECT_EQ(f.controller->stage(), AuthStage::signIn);
    EXPECT_EQ(textOf(f.view, "notice-message"), "Email terverifikasi. Silakan masuk.");
}

// The gate holds the sign-in call open, so the busy state can be inspected while it lasts.
TEST(AuthViewTest, ControlsAreDisabledWhileTheControllerIsBusy)
{
    AuthFixture f;
    Gate gate;
    f.gateway->hold = &gate;
    type(f.view, "email", validEmail);
    type(f.view, "password", longPassword);
    click(f.view, "primary-action");
    // Busy is already set when click returns, before the gate opens.
    ASSERT_TRUE(f.controller->busy());
    EXPECT_TRUE(find<LuxuryButton>(f.view, "primary-action")->isBusy());
    for (const char* key :
         {"email", "password", "remember-session", "go-forgot", "server-settings", "go-register"}) {
        EXPECT_FALSE(find<QWidget>(f.view, key)->isEnabled()) << key;
    }
    // A second submission while busy sends nothing more.
    f.view->submit();
    gate.open();
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.gateway->calls["signIn"], 1);
    // Controls are enabled again once the controller is idle.
    EXPECT_TRUE(find<QWidget>(f.view, "email")->isEnabled());
}

// Cancel closes the dialog with no connection, even after waiting 400 ms. Save trims the address
// and connects only after the dialog's closing pause. The controller then takes the new server,
// shows the saved notice and closes the old gateway.
TEST(AuthViewTest, ServerDialogCancelChangesNothingAndSaveAppliesAfterItsPause)
{
    AuthFixture f;
    click(f.view, "server-settings");
    auto* dialog = openedDialog<ServerDialog>(f.view);
    ASSERT_NE(dialog, nullptr);
    // The dialog opens filled with the controller's current server.
    EXPECT_EQ(textOf(dialog, "server-address"), "https://korvila.example");
    click(dialog, "server-cancel");
    QTest::qWait(400);
    EXPECT_TRUE(f.connected.empty());
    EXPECT_EQ(f.view->findChild<ServerDialog*>(), nullptr);

    click(f.view, "server-settings");
    dialog = openedDialog<ServerDialog>(f.view);
    ASSERT_NE(dialog, nullptr);
    type(dialog, "server-address", "  https://baru.korvila.example ");
    click(dialog, "server-save");
    QApplication::processEvents();
    // Checked right after the save click, in the same event pass, before the pause has run.
    EXPECT_TRUE(f.connected.empty()); // not before the closing pause
    ASSERT_TRUE(waitUntil([&] { return !f.connected.empty(); }));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.connected.front(), "https://baru.korvila.example");
    EXPECT_EQ(f.controller->server(), "https://baru.korvila.example");
    EXPECT_EQ(textOf(f.view, "notice-message"), "Alamat server disimpan.");
    EXPECT_TRUE(f.gateway->closed);
}

// The logo is 130 high when the window is 899 high and 170 when it is 900 high. On the forgot
// stage it is 120, set without any resize.
TEST(AuthViewTest, LogoHeightFollowsStageAndWindowHeight)
{
    AuthFixture f;
    auto* logo = f.view->findChild<BrandLogo*>();
    ASSERT_NE(logo, nullptr);
    f.window->resize(900, 899);
    QApplication::processEvents();
    EXPECT_EQ(logo->logoHeight(), 130);
    f.window->resize(900, 900);
    QApplication::processEvents();
    EXPECT_EQ(logo->logoHeight(), 170);
    f.go(AuthStage::forgot);
    EXPECT_EQ(logo->logoHeight(), 120);
}

} // namespace
} // namespace korvila::test
