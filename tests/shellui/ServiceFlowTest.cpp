// The whole way from the first start to the open workspace, against a real account service:
// register, verify with the mailed code, sign in, set up the business, prepare and confirm the
// data key on the data-security page, open the workspace; then a second sign-in on the same
// device opens the workspace by itself, once. Also the server dialog against the service.

#include "ShellUiSupport.h"
#include "shell/DataSecurityPage.h"
#include "shell/KorvilaBootstrap.h"
#include "support/ServerProcess.h"
#include "testing/MemorySecureStore.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvila::test {
namespace {

using namespace std::chrono_literals;

const QString email = QStringLiteral("pemilik@pangkalan.example");
const QString password = QStringLiteral("kata-sandi-yang-panjang");

struct AppFixture
{
    korvila::testing::ServerProcess server;
    QTemporaryDir support;
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    std::unique_ptr<KorvilaBootstrap> bootstrap;

    AppFixture()
    {
        ensureApplication();
        start();
    }
    // A (new) start of the application over the same secure store and support folder.
    void start()
    {
        bootstrap.reset();
        bootstrap = startApplication(store, QString::fromStdString(server.baseUrl()), support.path());
        showAt(bootstrap.get(), QSize(1000, 860));
    }
    ~AppFixture() { bootstrap.reset(); }

    AuthView* view() const { return bootstrap->app() ? bootstrap->app()->authView() : nullptr; }
    AuthController* controller() const { return view() ? view()->controller() : nullptr; }
    Navigator* navigator() const { return bootstrap->app()->navigator(); }
    QWidget* top() const { return navigator()->top(); }
    bool idle(std::chrono::milliseconds timeout = 15s)
    {
        return waitUntil(
            [this] { return controller() && !controller()->busy() && !view()->navigation()->opening(); },
            timeout);
    }
    bool workspaceOnTop()
    {
        return waitUntil(
            [this] {
                QWidget* page = top();
                return page && page->inherits("korvila::WorkspacePage");
            },
            15s);
    }
    // "Keluar dari akun" on the account view, confirmed in its question.
    void signOut()
    {
        click(view(), "account-sign-out");
        auto* question = openedDialog<SignOutDialog>(view());
        ASSERT_NE(question, nullptr);
        click(question, "sign-out-confirm");
        // The sign-out starts once the question has closed.
        ASSERT_TRUE(waitUntil([this] { return controller()->stage() == AuthStage::signIn; }, 15s));
        ASSERT_TRUE(idle());
    }
    void signIn()
    {
        type(view(), "email", email);
        type(view(), "password", password);
        click(view(), "primary-action");
        ASSERT_TRUE(idle());
    }
};

TEST(ServiceFlowTest, FromRegistrationToTheWorkspaceAndBackByItselfOnce)
{
    AppFixture f;
    ASSERT_TRUE(waitUntil([&] { return f.view() != nullptr; }, 15s));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller()->stage(), AuthStage::signIn);
    EXPECT_FALSE(shown(f.view(), "error-message")); // first start: no message

    // Register and verify with the code from the outbox, typed over two lines.
    click(f.view(), "go-register");
    type(f.view(), "email", email);
    type(f.view(), "password", password);
    type(f.view(), "confirm-password", password);
    click(f.view(), "primary-action");
    ASSERT_TRUE(f.idle());
    ASSERT_EQ(f.controller()->stage(), AuthStage::verifyEmail)
        << textOf(f.view(), "error-message").toStdString();
    const QString code = QString::fromStdString(f.server.latestCode(email.toStdString()));
    ASSERT_FALSE(code.isEmpty());
    type(f.view(), "email-verification-code", code);
    click(f.view(), "verify-email-code");
    ASSERT_TRUE(f.idle());
    ASSERT_EQ(f.controller()->stage(), AuthStage::signIn) << textOf(f.view(), "error-message").toStdString();
    EXPECT_EQ(textOf(f.view(), "notice-message"), "Email terverifikasi. Silakan masuk.");
    EXPECT_EQ(textOf(f.view(), "email"), email);

    // Sign in and set up the business.
    f.signIn();
    ASSERT_EQ(f.controller()->stage(), AuthStage::business)
        << textOf(f.view(), "error-message").toStdString();
    type(f.view(), "business-name", "Pangkalan Sumber Rejeki");
    click(f.view(), "primary-action");
    ASSERT_TRUE(f.idle());
    ASSERT_EQ(f.controller()->stage(), AuthStage::account) << textOf(f.view(), "error-message").toStdString();
    EXPECT_EQ(textOf(f.view(), "account-business"), "Pangkalan Sumber Rejeki");
    ASSERT_TRUE(f.controller()->canOpenDataSecurity());

    // This device holds no key: the automatic opening leads nowhere and leaves the account view.
    QTest::qWait(300);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.top(), f.view());

    // "Buka pesanan" leads to the data-security page.
    click(f.view(), "open-saved-orders");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DataSecurityPage*>(f.top()) != nullptr; }, 15s))
        << textOf(f.view(), "error-message").toStdString();
    auto* page = qobject_cast<DataSecurityPage*>(f.top());
    ASSERT_TRUE(waitUntil([&] { return page->state().has_value() && !page->busy(); }, 15s));
    ASSERT_EQ(page->state(), EnrollmentState::empty) << page->error().toStdString();
    click(page, "prepare-data-key");
    ASSERT_TRUE(waitUntil([&] { return page->recoveryCodeShown() && !page->busy(); }, 15s));
    click(page, "toggle-recovery-code");
    const QString recovery = textOf(page, "owner-recovery-code");
    QString typed;
    for (int i = 0; i < recovery.size(); ++i) {
        typed += recovery[i];
        if (i % 10 == 9) {
            typed += (i % 40 == 39) ? QStringLiteral("\n") : QStringLiteral(" ");
        }
    }
    type(page, "data-recovery-input", typed);
    click(page, "recovery-saved");
    click(page, "confirm-data-key");
    ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 15s));
    ASSERT_EQ(page->state(), EnrollmentState::ready) << page->error().toStdString();
    click(page, "open-orders");
    ASSERT_TRUE(f.workspaceOnTop());
    EXPECT_NE(f.controller()->currentSession(), nullptr);

    // Closing the workspace and the page returns to the account view.
    f.navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return f.top() == page; }));
    f.navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return f.top() == f.view(); }));
    ASSERT_TRUE(f.idle());
    EXPECT_TRUE(waitUntil([&] { return f.controller()->currentSession() == nullptr; }));

    // Sign out, sign in again: the key on this device opens the workspace by itself.
    f.signOut();
    ASSERT_EQ(f.controller()->stage(), AuthStage::signIn);
    f.signIn();
    ASSERT_EQ(f.controller()->stage(), AuthStage::account);
    ASSERT_TRUE(f.workspaceOnTop());
    // The workspace's back control returns to the account view.
    click(f.top(), "app-bar-back");
    ASSERT_TRUE(waitUntil([&] { return f.top() == f.view(); }));
    // Only once while the profile stays: the account view stays after closing.
    QTest::qWait(500);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.top(), f.view());
    EXPECT_EQ(f.controller()->stage(), AuthStage::account);

    // A new start with the remembered session opens the workspace by itself; its back control
    // leads to the account view, where "Keluar dari akun" (confirmed) signs out for good.
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.view() != nullptr; }, 15s));
    ASSERT_TRUE(f.workspaceOnTop());
    click(f.top(), "app-bar-back");
    ASSERT_TRUE(waitUntil([&] { return f.top() == f.view(); }));
    QTest::qWait(300);
    ASSERT_TRUE(f.idle());
    ASSERT_EQ(f.top(), f.view());
    ASSERT_EQ(f.controller()->stage(), AuthStage::account);
    EXPECT_TRUE(shown(f.view(), "open-data-security"));
    f.signOut();
    EXPECT_EQ(f.controller()->stage(), AuthStage::signIn);
    EXPECT_FALSE(shown(f.view(), "error-message")) << textOf(f.view(), "error-message").toStdString();
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.view() != nullptr; }, 15s));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller()->stage(), AuthStage::signIn);
    EXPECT_EQ(f.top(), f.view());
}

TEST(ServiceFlowTest, TheServerDialogStoresAnAcceptedAddressOnly)
{
    AppFixture f;
    ASSERT_TRUE(waitUntil([&] { return f.view() != nullptr; }, 15s));
    ASSERT_TRUE(f.idle());
    auto change = [&](const QString& address) {
        click(f.view(), "server-settings");
        auto* dialog = openedDialog<ServerDialog>(f.view());
        ASSERT_NE(dialog, nullptr);
        type(dialog, "server-address", address);
        click(dialog, "server-save");
        ASSERT_TRUE(dialogClosed<ServerDialog>(f.view()));
        QTest::qWait(300);
        ASSERT_TRUE(f.idle());
    };
    // Plain HTTP to another host is refused and nothing is stored.
    change("http://korvila.example");
    EXPECT_EQ(textOf(f.view(), "error-message"),
              "Gunakan alamat HTTPS. Untuk PC ini, HTTP hanya diperbolehkan ke localhost.");
    EXPECT_FALSE(runTask(f.store->read("korvila_server_v1")).has_value());

    const QString local = QStringLiteral("http://localhost:%1").arg(f.server.port());
    change(local);
    EXPECT_EQ(textOf(f.view(), "notice-message"), "Alamat server disimpan.");
    EXPECT_EQ(runTask(f.store->read("korvila_server_v1")), std::optional<QString>(local));
    EXPECT_EQ(f.controller()->server(), local);

    // The new gateway talks to the service: an unknown account is refused by it.
    type(f.view(), "email", "tidak.ada@example.com");
    type(f.view(), "password", password);
    click(f.view(), "primary-action");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(textOf(f.view(), "error-message"),
              "Belum bisa masuk. Periksa email, password, dan verifikasi email Anda.");
}

} // namespace
} // namespace korvila::test
