#pragma once
// The schedule, quota and carry-over flows of the workspace: each asks in a dialog over the
// host widget, then saves one rule through the session. The page owns one and forwards to it.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "workspace/CarryDialog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace korvila {

class NewSchedulesDialog;

class WorkspaceFlows : public QObject
{
    Q_OBJECT
public:
    // Dialogs open over `host`, which also owns the flows. `select` shows a schedule on the today
    // tab (after new schedules are saved).
    WorkspaceFlows(LedgerSessionPtr session, QWidget* host, std::function<void(const std::string&)> select);

    // Carries the waiting orders of past deliveries forward when they all fit (no choice to
    // make); `allowed` is the page's say (foreground, nothing pending).
    QCoro::Task<> autoCarry(bool allowed);
    bool autoCarryRunning() const { return autoCarrying_; }
    // The carry-over choice: which units go where when `preview.overflow()` units do not fit.
    // An empty map at once when nothing overflows; none when cancelled or no destination exists.
    // `parent` is the widget the dialog opens over (the host when null).
    QCoro::Task<std::optional<MoveChoice>> moves(LedgerPtr ledger, CarryPreview preview,
                                                 bool oneTarget = false, QWidget* parent = nullptr);
    QCoro::Task<> carry(CarryPreview preview);
    QCoro::Task<> editDefaultQuota();
    QCoro::Task<> editQuota(std::string scheduleId);
    QCoro::Task<> addSchedules();

private:
    QCoro::Task<> saveSchedules(QPointer<NewSchedulesDialog> dialog);

    LedgerSessionPtr session_;
    QPointer<QWidget> host_;
    std::function<void(const std::string&)> select_;
    bool autoCarrying_ = false;
};

} // namespace korvila
