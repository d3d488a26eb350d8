/*
 * Tests the support and about panels and the contact links they open. Each panel takes a launcher
 * coroutine in place of the system one. The launchers here record every URL in the shared list
 * opened, then succeed slowly, refuse, throw, or fail only on their first call. Each test clears
 * opened first and waits for isOpening to turn false before it checks the buttons, the error label
 * and the recorded URLs.
 */
#include "GuiTest.h"
#include "ui/AboutKorvilaPanel.h"
#include "ui/KorvilaWindow.h"
#include "ui/Navigator.h"
#include "ui/SnackBar.h"
#include "ui/SupportPanel.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace korvila;
using namespace std::chrono_literals;

namespace {

const SupportContacts contacts{QStringLiteral("6281234567890"), QStringLiteral("bantuan@korvila.example"),
                               QStringLiteral("wa.me")};

// Shared by all the launchers and all tests, so each test clears it before use.
QList<QUrl> opened;

QCoro::Task<bool> slowLauncher(QUrl url)
{
    opened.append(url);
    // The delay keeps the opening in progress long enough for the test to see the disabled
    // buttons.
    co_await QCoro::sleepFor(50ms);
    co_return true;
}

QCoro::Task<bool> refusingLauncher(QUrl url)
{
    opened.append(url);
    co_return false;
}

QCoro::Task<bool> throwingLauncher(QUrl url)
{
    opened.append(url);
    throw std::runtime_error("no handler");
    // This unreachable co_return makes the function a coroutine, so the exception travels through
    // the task instead of escaping when the launcher is called.
    co_return true;
}

TEST(SupportContacts, Links)
{
    // The link is built from the host and the number, while the displayed number gets a leading
    // plus.
    EXPECT_EQ(contacts.whatsappUri().toString(), QStringLiteral("https://wa.me/6281234567890"));
    EXPECT_EQ(contacts.emailUri().toString(), QStringLiteral("mailto:bantuan@korvila.example"));
    EXPECT_EQ(contacts.displayedWhatsapp(), QStringLiteral("+6281234567890"));
    EXPECT_EQ(websiteUri().scheme(), QStringLiteral("https"));
    EXPECT_EQ(websiteUri().path(), QStringLiteral("/"));
    EXPECT_EQ(websiteUri().host(), websiteHost());
}

TEST(SupportPanel, OneOpeningAtATimeAndItsFailures)
{
    opened.clear();
    SupportPanel panel(contacts, slowLauncher);
    test::showAt(&panel, {420, 500});
    auto* whatsapp = test::find<QPushButton>(&panel, "support-whatsapp");
    auto* email = test::find<QPushButton>(&panel, "support-email");

    // The click starts an opening, which disables both contact buttons until it ends.
    whatsapp->click();
    EXPECT_TRUE(panel.isOpening());
    EXPECT_FALSE(whatsapp->isEnabled());
    EXPECT_FALSE(email->isEnabled());
    panel.openContact(contacts.emailUri()); // ignored while the first opening runs
    ASSERT_TRUE(test::waitUntil([&] { return !panel.isOpening(); }));
    EXPECT_EQ(opened, QList<QUrl>{contacts.whatsappUri()});
    EXPECT_TRUE(email->isEnabled());
    EXPECT_TRUE(panel.errorText().isEmpty());

    const QString failure =
        QStringLiteral("Aplikasi tujuan belum dapat dibuka. Salin kontak dan gunakan aplikasi pilihan Anda.");
    // Refusing and throwing launchers must give the same message and re-enable the buttons.
    for (const LinkLauncher& launcher : {LinkLauncher(refusingLauncher), LinkLauncher(throwingLauncher)}) {
        opened.clear();
        SupportPanel failing(contacts, launcher);
        test::find<QPushButton>(&failing, "support-email")->click();
        ASSERT_TRUE(test::waitUntil([&] { return !failing.isOpening(); }));
        EXPECT_EQ(opened, QList<QUrl>{contacts.emailUri()});
        EXPECT_EQ(failing.errorText(), failure);
        EXPECT_EQ(test::find<QLabel>(&failing, "support-error")->text(), failure);
        EXPECT_TRUE(test::find<QPushButton>(&failing, "support-email")->isEnabled());
    }
}

TEST(SupportPanel, CopyingAContactShowsANotice)
{
    KorvilaWindow window;
    auto* panel = new SupportPanel(contacts, refusingLauncher);
    window.navigator()->push(panel);
    test::showAt(&window, {600, 700});

    // Copying does not use the launcher, so the refusing one leaves no error. The notice reaches
    // the window's snack bar because the panel is a page on that window's navigator.
    test::find<QToolButton>(panel, "support-number-copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+6281234567890"));
    EXPECT_EQ(window.snackBar()->text(), QStringLiteral("Kontak bantuan disalin"));
    EXPECT_TRUE(panel->errorText().isEmpty());

    test::find<QToolButton>(panel, "support-address-copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bantuan@korvila.example"));
    EXPECT_EQ(test::find<QLabel>(panel, "support-number-text")->text(), QStringLiteral("+6281234567890"));
}

QCoro::Task<bool> flakyLauncher(QUrl url)
{
    opened.append(url);
    // This relies on opened having been cleared first: on the first call the size is 1, so it
    // fails.
    co_return opened.size() > 1; // the first opening fails, later ones succeed
}

TEST(AboutKorvilaPanel, WebsiteErrorComesAndGoes)
{
    opened.clear();
    AboutKorvilaPanel panel(flakyLauncher);
    test::showAt(&panel, {420, 400});
    auto* error = test::find<QLabel>(&panel, "korvila-website-error");
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(test::find<QLabel>(&panel, "korvila-website-host")->text(), websiteHost());

    test::find<QPushButton>(&panel, "korvila-website")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !panel.isOpening(); }));
    // The first opening failed, so the error is shown with the website host in its text.
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("Browser belum bisa dibuka. Buka ") + websiteHost() +
                                 QStringLiteral(" melalui browser Anda."));

    test::find<QPushButton>(&panel, "korvila-website")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !panel.isOpening(); }));
    // The second opening succeeded and the error is hidden again.
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(opened, (QList<QUrl>{websiteUri(), websiteUri()}));
    EXPECT_TRUE(
        test::find<QLabel>(&panel, "app-version")->text().startsWith(QStringLiteral("Versi aplikasi ")));
}

} // namespace
