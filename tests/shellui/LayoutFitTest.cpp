// The sign-in screens on a real screen size: every stage and every dialog of the shell shows its
// texts whole (tests/support/TextFit.h), the card keeps one width, the window and the dialogs
// stay inside the screen's usable area, and Enter in a dialog does its default action.
//
// CTest runs these tests on the offscreen screen at 100 % (800 x 600), at 1366 x 768 and at
// 1920 x 1080 with QT_SCALE_FACTOR=1.5 (the 150 % display: a 1280 x 720 logical screen whose
// fonts are drawn at 1.5 device pixels per pixel); see CMakeLists.txt.

#include "ShellUiSupport.h"
#include "shell/KorvilaBootstrap.h"
#include "support/TextFit.h"
#include "testing/MemorySecureStore.h"
#include "ui/KorvilaTheme.h"
#include "ui/ScreenFit.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvila::test {
namespace {

using namespace std::chrono_literals;

// The screens are measured as the product draws them: every test of this program runs with the
// application's theme (fonts, paddings and the rest of the style sheet).
class ThemedApplication : public ::testing::Environment
{
public:
    void SetUp() override { korvilaTheme(ensureApplication()); }
};
const auto* const themed = ::testing::AddGlobalTestEnvironment(new ThemedApplication);

const char* stageName(AuthStage stage)
{
    switch (stage) {
    case AuthStage::signIn:
        return "signIn";
    case AuthStage::registerAccount:
        return "register";
    case AuthStage::verifyEmail:
        return "verifyEmail";
    case AuthStage::forgot:
        return "forgot";
    case AuthStage::reset:
        return "reset";
    case AuthStage::business:
        return "business";
    case AuthStage::account:
        return "account";
    }
    return "?";
}

// The window at the size the product gives it on this screen.
void productSize(KorvilaWindow& window)
{
    window.resize(
        fitWindowSize(KorvilaWindow::preferredSize, KorvilaWindow::minimumWindowSize, usableArea(&window)));
    QApplication::processEvents();
}

AccountProfile profile(bool provisioned)
{
    return AccountProfile(QStringLiteral("pemilik.pangkalan.sumber.rejeki@pangkalan-contoh.example"),
                          BusinessAccount(QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10"),
                                          QStringLiteral("Pangkalan LPG Sumber Rejeki Abadi Jaya"),
                                          provisioned));
}

TEST(LayoutFit, EverySignInStageShowsItsTextsWholeOnOneCardWidth)
{
    AuthFixture f;
    productSize(*f.window);
    auto* card = find<QWidget>(f.view, "auth-card");
    auto* title = find<QLabel>(f.view, "stage-title");
    std::optional<int> width;
    auto check = [&](const std::string& what) {
        QApplication::processEvents();
        savePng(f.window.get(), QString::fromStdString("/tmp/i15/stage-" + what + ".png"));
        EXPECT_EQ(cutTexts(*f.window).join(QStringLiteral("; ")), QString()) << what;
        if (!width) {
            width = card->width();
        }
        EXPECT_EQ(card->width(), *width) << what << ": the card changed its width";
        EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing()) << what << ": the title wraps";
    };
    for (AuthStage stage : {AuthStage::signIn, AuthStage::registerAccount, AuthStage::verifyEmail,
                            AuthStage::forgot, AuthStage::reset, AuthStage::business}) {
        f.go(stage);
        check(stageName(stage));
    }
    // With the failure message, the notice and the field checks shown.
    f.go(AuthStage::signIn);
    f.gateway->failures["signIn"] = "AUTHENTICATION_REQUIRED";
    type(f.view, "email", "bukan-email");
    click(f.view, "primary-action");
    check("signIn, field checks");
    type(f.view, "email", "pemilik@pangkalan.example");
    type(f.view, "password", "kata-sandi");
    click(f.view, "primary-action");
    ASSERT_TRUE(f.idle());
    ASSERT_TRUE(shown(f.view, "error-message"));
    check("signIn, failure message");
    // The account view, with a long business name and address, both notes.
    f.gateway->failures.clear();
    for (bool provisioned : {false, true}) {
        f.gateway->profile = profile(provisioned);
        click(f.view, "primary-action");
        ASSERT_TRUE(f.idle());
        ASSERT_EQ(f.controller->stage(), AuthStage::account);
        QTest::qWait(50);
        ASSERT_TRUE(f.idle());
        check(provisioned ? "account, provisioned" : "account, not provisioned");
        f.go(AuthStage::signIn);
        type(f.view, "email", "pemilik@pangkalan.example");
        type(f.view, "password", "kata-sandi");
    }
}

TEST(LayoutFit, ShellDialogsShowTheirTextsWholeInsideTheScreen)
{
    AuthFixture f;
    productSize(*f.window);
    const QRect available = f.window->screen()->availableGeometry();
    auto inspect = [&](QDialog* dialog, const char* what) {
        EXPECT_EQ(cutTexts(*dialog).join(QStringLiteral("; ")), QString()) << what;
        EXPECT_TRUE(available.contains(dialog->frameGeometry())) << what;
        // Sized to its contents: no blank band under the buttons.
        EXPECT_LE(dialog->height(), dialog->layout()->totalHeightForWidth(dialog->width()) + 1) << what;
    };
    click(f.view, "server-settings");
    auto* server = openedDialog<ServerDialog>(f.view);
    ASSERT_NE(server, nullptr);
    inspect(server, "server dialog");
    click(server, "server-cancel");
    ASSERT_TRUE(dialogClosed<ServerDialog>(f.view));

    f.gateway->profile = profile(false);
    type(f.view, "email", "pemilik@pangkalan.example");
    type(f.view, "password", "kata-sandi");
    click(f.view, "primary-action");
    ASSERT_TRUE(f.idle());
    click(f.view, "account-sign-out");
    auto* question = openedDialog<SignOutDialog>(f.view);
    ASSERT_NE(question, nullptr);
    inspect(question, "sign-out dialog");
    click(question, "sign-out-cancel");
}

TEST(LayoutFit, TheMainWindowFitsTheScreenWithItsTitleBar)
{
    ensureApplication();
    QTemporaryDir support;
    StartupOptions startup;
    startup.store = std::make_shared<MemorySecureStore>();
    startup.defaultServer = QStringLiteral("https://korvila.example");
    startup.supportDirectory = support.path();
    KorvilaBootstrap bootstrap(std::move(startup));
    bootstrap.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bootstrap));
    const QRect available = bootstrap.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(bootstrap.frameGeometry()))
        << "frame " << bootstrap.frameGeometry().width() << "x" << bootstrap.frameGeometry().height()
        << " on " << available.width() << "x" << available.height();
    // Room for a real title bar too, not only the offscreen platform's thin frame.
    EXPECT_LE(bootstrap.height() + windowFrameAllowance.height(), available.height());
    EXPECT_LE(bootstrap.width() + windowFrameAllowance.width(), available.width());
    // Never larger than designed, and as large as designed where the screen has room.
    EXPECT_EQ(bootstrap.width(),
              std::min(KorvilaWindow::preferredSize.width(), usableArea(available).width()));
    EXPECT_EQ(bootstrap.height(),
              std::min(KorvilaWindow::preferredSize.height(), usableArea(available).height()));
}

TEST(LayoutFit, WindowSizesForTheScreensTheProductMeets)
{
    // Logical available geometry with a 40 px taskbar (48 device px at 150 %).
    struct Case
    {
        const char* screen;
        QRect available;
    };
    const Case cases[] = {
        {"1366x768 at 100 %", QRect(0, 0, 1366, 728)},
        {"1280x720 at 100 %", QRect(0, 0, 1280, 680)},
        {"1920x1080 at 150 %", QRect(0, 0, 1280, 688)},
    };
    for (const auto& c : cases) {
        const QSize size = fitWindowSize(KorvilaWindow::preferredSize, KorvilaWindow::minimumWindowSize,
                                         usableArea(c.available));
        EXPECT_LE(size.height() + windowFrameAllowance.height(), c.available.height()) << c.screen;
        EXPECT_LE(size.width() + windowFrameAllowance.width(), c.available.width()) << c.screen;
        EXPECT_EQ(size.width(), KorvilaWindow::preferredSize.width()) << c.screen;
        EXPECT_GE(size.height(), KorvilaWindow::minimumWindowSize.height()) << c.screen;
    }
}

TEST(LayoutFit, EnterInTheServerDialogSavesEvenFromTheCancelButton)
{
    AuthFixture f;
    // Enter in the address field.
    click(f.view, "server-settings");
    auto* dialog = openedDialog<ServerDialog>(f.view);
    ASSERT_NE(dialog, nullptr);
    type(dialog, "server-address", "https://baru.korvila.example");
    QTest::keyClick(find<QLineEdit>(dialog, "server-address"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !f.connected.empty(); }));
    EXPECT_EQ(f.connected.back(), "https://baru.korvila.example");
    ASSERT_TRUE(f.idle());

    // Enter while "Batal" has the focus still saves: the default action, never the cancel.
    click(f.view, "server-settings");
    dialog = openedDialog<ServerDialog>(f.view);
    ASSERT_NE(dialog, nullptr);
    type(dialog, "server-address", "https://lain.korvila.example");
    auto* cancel = find<QPushButton>(dialog, "server-cancel");
    cancel->setFocus();
    ASSERT_TRUE(waitUntil([&] { return cancel->hasFocus(); }));
    QTest::keyClick(cancel, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return f.connected.size() == 2; }));
    EXPECT_EQ(f.connected.back(), "https://lain.korvila.example");
}

TEST(LayoutFit, EnterInTheSignOutQuestionSignsOut)
{
    AuthFixture f;
    f.gateway->profile = profile(false);
    type(f.view, "email", "pemilik@pangkalan.example");
    type(f.view, "password", "kata-sandi");
    click(f.view, "primary-action");
    ASSERT_TRUE(f.idle());
    ASSERT_EQ(f.controller->stage(), AuthStage::account);
    click(f.view, "account-sign-out");
    auto* dialog = openedDialog<SignOutDialog>(f.view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(f.gateway->calls["signOut"], 0) << "signed out before the answer";
    EXPECT_TRUE(textOf(dialog, "sign-out-text").contains("Semua perangkat"));
    click(dialog, "sign-out-cancel");
    ASSERT_TRUE(dialogClosed<SignOutDialog>(f.view));
    QApplication::processEvents();
    EXPECT_EQ(f.gateway->calls["signOut"], 0);
    EXPECT_EQ(f.controller->stage(), AuthStage::account);

    click(f.view, "account-sign-out");
    dialog = openedDialog<SignOutDialog>(f.view);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return f.gateway->calls["signOut"] == 1; }));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller->stage(), AuthStage::signIn);
}

} // namespace
} // namespace korvila::test
