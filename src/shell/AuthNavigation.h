#pragma once
// The ways out of the sign-in screen and back: the saved orders (the workspace page), the
// data-security page and the workspace it opens, the server dialog and the sign-out question.
// On the account stage it opens the workspace by itself once per server and business when this
// device already holds the data key (resume). Pages go onto the navigator of the host screen;
// dialogs open over it. All account logic stays in the controller.

#include "session/LedgerSession.h"
#include "shell/AuthController.h"
#include "workspace/WorkspacePage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace korvila {

class PrintService;

struct AuthViewOptions
{
    // What every workspace page opened from the sign-in screen is built with: the secure store
    // of its preferences and its order dialogs and cylinder panel (hooks). Without a logbook
    // output it saves and prints through the system's dialogs, modal to the screen's window.
    WorkspaceOptions workspace;
    // The print service of the recovery sheet on the data-security page; empty: the system's.
    std::shared_ptr<PrintService> printer;
    // The wait after the server dialog closed before the address is applied (its closing animation).
    std::chrono::milliseconds serverDialogDelay{250};
};

class AuthNavigation : public QObject
{
    Q_OBJECT
public:
    // `host` is the sign-in screen; the navigation lives as its child.
    AuthNavigation(QWidget* host, AuthViewOptions options);

    void setController(AuthController* controller);

    // The opening of the saved orders; `setup` allows leading to the data-security page.
    QCoro::Task<> openSavedOrders(bool setup);
    QCoro::Task<> openDataSecurity();
    QCoro::Task<> editServer();
    // "Keluar dari akun": asks first, then signs out (every device) on confirmation only.
    QCoro::Task<> confirmSignOut();
    // After a change of the controller: opens the saved orders on the next turn when the host
    // is the current page and this server and business were not resumed yet.
    void scheduleResume();

    bool opening() const { return opening_; }
    const std::optional<QString>& lastResumeKey() const { return lastResumeKey_; }

private:
    QCoro::Task<> openFromSecurity(SecretBytes key);
    QWidget* workspacePage(const LedgerSessionPtr& session);

    QWidget* host_;
    QPointer<AuthController> controller_;
    AuthViewOptions options_;
    std::optional<QString> lastResumeKey_;
    bool opening_ = false;
};

} // namespace korvila
