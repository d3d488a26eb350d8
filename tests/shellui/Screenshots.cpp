// Drives the sign-in screens and the data-security page against a real account service with
// the widget tests' hooks and saves one PNG per screen, for people reviewing the look.
// Usage: shellui_screenshots OUTPUT_DIR   (scripts/screenshots.sh runs it under Xvfb)

#include "ShellUiSupport.h"
#include "shell/DataSecurityPage.h"
#include "shell/KorvilaBootstrap.h"
#include "support/ServerProcess.h"
#include "testing/MemorySecureStore.h"
#include "ui/KorvilaTheme.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

using namespace korvila;
using namespace korvila::test;
using namespace std::chrono_literals;

namespace {

// Set once by main from its argument before the first shot; every PNG name is joined onto this
// folder.
QString outputDir;
// Counts PNGs that could not be written. Unlike a failed require, a failed shot does not stop the
// run, but it still makes main return 1 at the end.
int failures = 0;

// Saves the widget as shell-NAME.png, so shot(w, "01-sign-in") writes
// OUTPUT_DIR/shell-01-sign-in.png. The path goes to stdout on success and a message to stderr on
// failure, so stdout lists only the files written.
void shot(QWidget* widget, const QString& name)
{
    QTest::qWait(120); // let spinners and layouts settle
    const QString path = QDir(outputDir).filePath(QStringLiteral("shell-") + name + QStringLiteral(".png"));
    if (savePng(widget, path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

// The runtime_error is caught in main, which prints "screenshots stopped" with this text and
// returns 1; no later screen is shot.
void require(bool condition, const char* what)
{
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// Opens the dialog of type D with the button `opener` of `view`, shoots it and closes it with its
// button `cancel`.
template <typename D>
void shootDialog(QWidget* view, const QString& opener, const QString& name, const QString& cancel)
{
    click(view, opener);
    auto* dialog = openedDialog<D>(view);
    require(dialog != nullptr, "a dialog did not open");
    // Extra wait for the dialog on top of shot's own 120 ms.
    QTest::qWait(200);
    shot(dialog, name);
    click(dialog, cancel);
    QTest::qWait(400);
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks a usage error, apart from 1 for a run that stopped or lost a shot.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // The theme is applied before any widget exists, so every shot shows the product's fonts and
    // style sheet.
    korvilaTheme(ensureApplication());
    outputDir = QString::fromLocal8Bit(argv[1]);
    // The result of mkpath is not checked; a folder that cannot be made shows up as failed shots
    // and a nonzero exit.
    QDir().mkpath(outputDir);
    korvila::testing::ServerProcess server;
    QTemporaryDir support;
    auto store = std::make_shared<MemorySecureStore>();
    const QString email = QStringLiteral("pemilik@pangkalan.example");
    const QString password = QStringLiteral("kata-sandi-yang-panjang");
    // The application lives inside the try block, so it is destroyed before the server process and
    // the support folder it was started with.
    try {
        const auto app = startApplication(store, QString::fromStdString(server.baseUrl()), support.path());
        KorvilaBootstrap& bootstrap = *app;
        bootstrap.show(); // at the size it gives itself on this screen
        // app() stays null until the sign-in screen exists; main waits up to 15 s for it.
        require(waitUntil([&] { return bootstrap.app() != nullptr; }, 15s),
                "the sign-in screen did not appear");
        AuthView* view = bootstrap.app()->authView();
        AuthController* controller = view->controller();
        // Settled means the controller is not busy and the view is not opening a page. Each stage
        // check below calls this first, so it reads the stage after the request has finished.
        auto idle = [&] {
            return waitUntil([&] { return !controller->busy() && !view->navigation()->opening(); }, 15s);
        };
        Navigator* navigator = bootstrap.app()->navigator();

        shot(&bootstrap, "01-sign-in");
        type(view, "email", "bukan-email");
        click(view, "primary-action");
        shot(&bootstrap, "02-sign-in-checks");

        shootDialog<ServerDialog>(view, "server-settings", "03-server-dialog", "server-cancel");

        click(view, "go-register");
        type(view, "email", email);
        // A short password and a mismatching confirmation give the register checks for shot 04;
        // the matching pair then submits.
        type(view, "password", "terlalu-pendek");
        type(view, "confirm-password", "lain");
        click(view, "primary-action");
        shot(&bootstrap, "04-register-checks");
        type(view, "password", password);
        type(view, "confirm-password", password);
        click(view, "primary-action");
        require(idle() && controller->stage() == AuthStage::verifyEmail, "registration failed");
        shot(&bootstrap, "05-verify-email");
        // The code the server mailed for this address; an empty result would make the verification
        // step fail the require.
        type(view, "email-verification-code", QString::fromStdString(server.latestCode(email.toStdString())));
        click(view, "verify-email-code");
        require(idle() && controller->stage() == AuthStage::signIn, "verification failed");
        shot(&bootstrap, "06-verified-notice");

        click(view, "go-forgot");
        shot(&bootstrap, "07-forgot");
        // The reset stage is reached through navigate directly; processEvents lets the view redraw
        // before the shot.
        controller->navigate(AuthStage::reset);
        QApplication::processEvents();
        shot(&bootstrap, "08-reset");
        controller->navigate(AuthStage::signIn);
        QApplication::processEvents();

        type(view, "email", email);
        type(view, "password", "password-yang-salah-sekali");
        // Only settling is required here, not a stage: the wrong password should leave the view on
        // sign-in with its error.
        click(view, "primary-action");
        require(idle(), "sign-in hung");
        shot(&bootstrap, "09-sign-in-error");
        type(view, "password", password);
        click(view, "primary-action");
        require(idle() && controller->stage() == AuthStage::business, "sign-in failed");
        shot(&bootstrap, "10-business");
        type(view, "business-name", "Pangkalan Sumber Rejeki");
        click(view, "primary-action");
        require(idle() && controller->stage() == AuthStage::account, "setup failed");
        // After the account stage is reached, main waits again and requires idle a second time
        // before shot 11.
        QTest::qWait(300);
        require(idle(), "resume hung");
        shot(&bootstrap, "11-account");

        click(view, "open-data-security");
        require(waitUntil([&] { return qobject_cast<DataSecurityPage*>(navigator->top()) != nullptr; }, 15s),
                "no data-security page");
        auto* page = qobject_cast<DataSecurityPage*>(navigator->top());
        // state() stays empty until the page has finished its first inspection.
        require(waitUntil([&] { return page->state().has_value() && !page->busy(); }, 15s), "inspect hung");
        shot(&bootstrap, "12-security-empty");
        click(page, "prepare-data-key");
        require(waitUntil([&] { return page->recoveryCodeShown() && !page->busy(); }, 15s), "prepare failed");
        shot(&bootstrap, "13-security-code-hidden");
        click(page, "toggle-recovery-code");
        // Read after the toggle, while the code is shown; the same code is typed back at step 412.
        const QString code = textOf(page, "owner-recovery-code");
        shot(&bootstrap, "14-security-code-shown");
        type(page, "data-recovery-input", "KVL1.salah");
        click(page, "recovery-saved");
        click(page, "confirm-data-key");
        require(waitUntil([&] { return !page->busy(); }, 15s), "confirm hung");
        shot(&bootstrap, "15-security-wrong-code");
        type(page, "data-recovery-input", code);
        click(page, "confirm-data-key");
        require(waitUntil([&] { return !page->busy() && page->state() == EnrollmentState::ready; }, 15s),
                "confirm failed");
        shot(&bootstrap, "16-security-ready");
        click(page, "open-orders");
        require(waitUntil([&] { return navigator->top() != page; }, 15s), "the workspace did not open");
        QTest::qWait(1500);
        shot(&bootstrap, "17-workspace");
        click(navigator->top(), "app-bar-back");
        require(waitUntil([&] { return navigator->top() == page; }, 15s), "the workspace did not close");
        // Removes the data-security page, so the navigator's top becomes the account view again.
        navigator->popUntilRemoved(page);
        require(waitUntil([&] { return navigator->top() == view; }, 15s), "did not return");
        require(idle(), "idle after return");
        QTest::qWait(200);
        shot(&bootstrap, "18-account-after-workspace");
        shootDialog<SignOutDialog>(view, "account-sign-out", "19-sign-out-question", "sign-out-cancel");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "screenshots stopped: %s\n", failure.what());
        return 1;
    }
    // Exit code 0 only when the run completed and every shot was written.
    return failures == 0 ? 0 : 1;
}
