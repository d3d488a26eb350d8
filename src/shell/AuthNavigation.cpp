/*
 * Moves the sign-in screen onto its other pages and dialogs as coroutines, and leaves the account
 * logic to the AuthController it was given. openSavedOrders asks the controller to resume the
 * workspace and can fall back to openDataSecurity. That page calls openFromSecurity with the
 * entered key, which clears the review flag and opens the workspace. Every pushed page is awaited,
 * and the controller's security or workspace state is closed once the page leaves. QPointer guards
 * on this object and on the controller cover either one being destroyed while a coroutine is
 * suspended. opening_ and lastResumeKey_ stop scheduleResume from overlapping an opening or
 * resuming the same server and business twice.
 */
#include "shell/AuthNavigation.h"

#include "logbook/LogbookOutput.h"
#include "platform/FileSaveDialog.h"
#include "platform/PrintService.h"
#include "shell/DataSecurityPage.h"
#include "shell/ServerDialog.h"
#include "shell/SignOutDialog.h"
#include "ui/DialogAwait.h"
#include "ui/Navigator.h"
#include "ui/SnackBar.h"

#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

namespace korvila {

namespace {

// The category for the warning that openFromSecurity logs.
Q_LOGGING_CATEGORY(navigationLog, "korvila.shell.navigation")

QCoro::Task<> nothing()
{
    // An already finished task, so the page's open callback still returns a task once this
    // navigation is destroyed.
    co_return;
}

} // namespace

// As a QObject child of host, the navigation is deleted with the sign-in screen; options are kept
// for every page and dialog built later.
AuthNavigation::AuthNavigation(QWidget* host, AuthViewOptions options)
    : QObject(host), host_(host), options_(std::move(options))
{
}

void AuthNavigation::setController(AuthController* controller)
{
    controller_ = controller;
}

void AuthNavigation::scheduleResume()
{
    if (!controller_) {
        return;
    }
    // Without a profile the key is forgotten, so the same server and business resume again after
    // the next sign-in.
    if (!controller_->profile()) {
        lastResumeKey_.reset();
    }
    auto* navigator = Navigator::of(host_);
    // Resumes only while the sign-in screen is the navigator's top page; a pushed page is left
    // alone.
    if (!navigator || !navigator->isCurrent(host_)) {
        return;
    }
    if (controller_->securityReviewRequired() || !controller_->canOpenDataSecurity() || controller_->busy() ||
        opening_) {
        return;
    }
    // Server and business id joined by '|', e.g. server "s" and business "b" give "s|b"; the same
    // pair is not resumed twice.
    const QString key = controller_->server() + QLatin1Char('|') + controller_->profile()->business()->id();
    if (lastResumeKey_ == key) {
        return;
    }
    // Recorded before the deferred open, so further changes in this turn schedule nothing more.
    lastResumeKey_ = key;
    // Deferred to the next event-loop turn, where availability and busy are checked again because
    // the controller may have changed meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (controller_ && controller_->canOpenDataSecurity() && !controller_->busy()) {
            openSavedOrders(false);
        }
    });
}

QWidget* AuthNavigation::workspacePage(const LedgerSessionPtr& session)
{
    // A copy: the default logbook output is built into it, so options_ keeps its empty slot and
    // each page gets its own output.
    WorkspaceOptions workspace = options_.workspace;
    if (!workspace.logbookOutput) {
        // Saving and printing the logbook go through the system dialogs, modal to this window.
        QWidget* window = host_->window();
        workspace.logbookOutput = std::make_shared<NativeLogbookOutput>(
            std::make_shared<NativeFileSaveDialog>(window), std::make_shared<NativePrintService>(window));
    }
    return new WorkspacePage(session, std::move(workspace));
}

QCoro::Task<> AuthNavigation::openSavedOrders(bool setup)
{
    // Does nothing while an opening runs, without a controller, or when the controller refuses the
    // data-security path.
    if (opening_ || !controller_ || !controller_->canOpenDataSecurity()) {
        co_return;
    }
    QPointer<AuthNavigation> self(this);
    // A pending security review must be passed on the data-security page before any workspace
    // opens.
    if (controller_->securityReviewRequired()) {
        co_await openDataSecurity();
        co_return;
    }
    // Guards the controller of this call, since controller_ can be replaced by setController while
    // suspended.
    QPointer<AuthController> controller = controller_;
    // Stays set for the whole resume and workspace visit, so scheduleResume and repeated calls
    // wait until the page leaves.
    opening_ = true;
    const LedgerSessionPtr session = co_await controller->resumeWorkspace();
    // The navigation was destroyed during the resume: only the controller's security state is
    // closed, and no member is touched.
    if (!self) {
        if (controller) {
            controller->closeSecurity();
        }
        co_return;
    }
    // No session from resume: only a call with setup goes on to the data-security page.
    if (!session) {
        opening_ = false;
        if (setup && controller && controller->canOpenDataSecurity()) {
            co_await openDataSecurity();
        }
        co_return;
    }
    auto* navigator = Navigator::of(host_);
    if (navigator) {
        co_await navigator->pushAndWait(workspacePage(session));
    }
    if (controller) {
        controller->closeSecurity();
    }
    // Reset only when the navigation outlived the workspace visit.
    if (self) {
        opening_ = false;
    }
}

QCoro::Task<> AuthNavigation::openDataSecurity()
{
    if (!controller_) {
        co_return;
    }
    QPointer<AuthNavigation> self(this);
    QPointer<AuthController> controller = controller_;
    // A null enrollment, or a vanished navigation or controller, ends the call with nothing
    // pushed.
    const DeviceEnrollmentPtr enrollment = co_await controller->openSecurity();
    if (!enrollment || !self || !controller) {
        co_return;
    }
    auto* navigator = Navigator::of(host_);
    if (!navigator) {
        controller->closeSecurity();
        co_return;
    }
    // The page's callbacks capture guards, not raw pointers, so they do nothing once the
    // controller or navigation is gone.
    auto lost = [controller] {
        if (controller) {
            controller->securitySessionLost();
        }
    };
    auto open = [self](SecretBytes key) -> QCoro::Task<> {
        return self ? self->openFromSecurity(std::move(key)) : nothing();
    };
    auto* page = new DataSecurityPage(enrollment, lost, open);
    const auto& profile = controller->profile();
    if (profile && profile->business()) {
        page->setBusinessName(profile->business()->name());
    }
    if (options_.printer) {
        page->setPrintService(options_.printer);
    }
    co_await navigator->pushAndWait(page);
    if (controller) {
        controller->closeSecurity();
    }
}

QCoro::Task<> AuthNavigation::openFromSecurity(SecretBytes key)
{
    QPointer<AuthNavigation> self(this);
    QPointer<AuthController> controller = controller_;
    if (!controller) {
        co_return;
    }
    // A failing completeSecurityReview throws; the catch turns that into a flag handled below.
    bool stored = true;
    try {
        co_await controller->completeSecurityReview();
    } catch (...) {
        // The review flag could not be cleared in the secure store: the data stays closed and
        // the page stays, so the user can try again.
        qCWarning(navigationLog) << "security review flag not stored";
        stored = false;
    }
    if (!stored) {
        if (self) {
            // The notice appears only while the screen still exists.
            showNotice(host_, QStringLiteral("Penyimpanan aman belum dapat diperbarui. Coba lagi."));
        }
        co_return;
    }
    if (!controller) {
        co_return;
    }
    // The key is moved on to the controller, so this coroutine keeps no copy.
    const LedgerSessionPtr session = co_await controller->openWorkspace(std::move(key));
    if (!session || !self) {
        co_return;
    }
    if (auto* navigator = Navigator::of(host_)) {
        co_await navigator->pushAndWait(workspacePage(session));
    }
    if (controller) {
        // Closes the workspace once its page leaves; closing security is left to openDataSecurity
        // after the security page leaves.
        controller->closeWorkspace();
    }
}

QCoro::Task<> AuthNavigation::editServer()
{
    if (!controller_ || controller_->busy()) {
        co_return;
    }
    QPointer<AuthNavigation> self(this);
    // Guarded, since the dialog is a child of host and can be destroyed with it while awaited.
    QPointer<ServerDialog> dialog = new ServerDialog(controller_->server(), host_);
    auto answering = awaitDialog(dialog);
    const int result = co_await std::move(answering);
    std::optional<QString> address;
    if (dialog) {
        if (result == QDialog::Accepted) {
            address = dialog->address();
        }
        // The dialog is deleted here, after its address was read.
        delete dialog.data();
    }
    // Let the dialog's closing finish before the screen changes under it.
    QTimer pause;
    pause.setSingleShot(true);
    // A local timer awaited through QCoro; serverDialogDelay defaults to 250 ms.
    pause.start(options_.serverDialogDelay);
    co_await pause;
    // The address is applied only on acceptance, and only when a controller remains after both
    // waits.
    if (address && self && self->controller_) {
        co_await self->controller_->changeServer(*address);
    }
}

QCoro::Task<> AuthNavigation::confirmSignOut()
{
    if (!controller_ || controller_->busy()) {
        co_return;
    }
    QPointer<AuthNavigation> self(this);
    QPointer<SignOutDialog> dialog = new SignOutDialog(host_);
    auto answering = awaitDialog(dialog);
    const int result = co_await std::move(answering);
    // A QPointer already cleared yields null, and deleting null does nothing.
    delete dialog.data();
    if (result == QDialog::Accepted && self && self->controller_) {
        co_await self->controller_->signOut();
    }
}

} // namespace korvila
