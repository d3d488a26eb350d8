/*
 * Runs the workspace's multi-step editing flows as coroutines: carrying waiting orders forward,
 * editing quotas, and creating schedules or a new period. Each flow reads the session's ledger,
 * may open dialogs over the host, and ends with a session save. The save closure rebuilds the
 * change from the ledger it is handed, using that ledger's revision as the expected one. The moves
 * coroutine is shared by the carry, quota and schedule flows whenever more units exist than fit.
 * Every await is followed by a QPointer check, because the flows object is a child of host_ and
 * can be destroyed while a dialog is open.
 */
#include "workspace/WorkspaceFlows.h"

#include "domain/DeliveryQueries.h"
#include "domain/Ids.h"
#include "domain/PeriodPreview.h"
#include "ui/DialogAwait.h"
#include "workspace/MovesDialog.h"
#include "workspace/ScheduleDialogs.h"
#include "workspace/SessionRules.h"
#include "workspace/WorkspaceMessages.h"

#include <QDialog>
#include <QWidget>
#include <algorithm>

namespace korvila {

// Parenting to host ties this object's lifetime to the host widget. select_ is called with the id
// of the earliest newly created schedule after a successful save.
WorkspaceFlows::WorkspaceFlows(LedgerSessionPtr session, QWidget* host,
                               std::function<void(const std::string&)> select)
    : QObject(host), session_(std::move(session)), host_(host), select_(std::move(select))
{
}

QCoro::Task<> WorkspaceFlows::autoCarry(bool allowed)
{
    // The shared session is copied locally so it outlives this object across the await.
    LedgerSessionPtr session = session_;
    const LedgerPtr ledger = session->ledger();
    // autoCarrying_ keeps a second call from starting while a save is pending.
    if (!allowed || !session->canWrite() || autoCarrying_ || !ledger) {
        co_return;
    }
    const Day today = session->today();
    const auto preview = OrderRules::previewCarry(*ledger, today);
    // Only carries without user input: there must be waiting units and no overflow, since overflow
    // would require choosing which units move.
    if (!preview || preview->waiting().empty() || preview->overflow() > 0) {
        co_return;
    }
    QPointer<WorkspaceFlows> self(this);
    autoCarrying_ = true;
    const OrderRules rules = rulesFor(*session_);
    auto saving = session->save([rules, today](const LedgerPtr& current) {
        return rules.carryWaiting(current, {.expectedRevision = current->revision(), .today = today});
    });
    co_await std::move(saving);
    // The flag is reset only when this object still exists after the save.
    if (self) {
        autoCarrying_ = false;
    }
}

// The result uses an engaged optional for a choice and an empty optional for a cancelled or
// impossible move. With no overflow, the result is an engaged, empty choice, meaning nothing needs
// to move.
QCoro::Task<std::optional<MoveChoice>> WorkspaceFlows::moves(LedgerPtr ledger, CarryPreview preview,
                                                             bool oneTarget, QWidget* parent)
{
    if (preview.overflow() <= 0) {
        co_return std::optional<MoveChoice>(MoveChoice{});
    }
    QPointer<WorkspaceFlows> self(this);
    const Day today = session_->today();
    std::vector<SchedulePtr> destinations =
        moveDestinations(*ledger, today, preview.targetScheduleId(), true);
    // A given parent is used so the dialog can stack over another open dialog, such as the
    // new-schedules dialog.
    QWidget* over = parent ? parent : host_.data();
    // Without any destination schedule, nothing can move; a notice gives the overflow count, and
    // the flow ends as cancelled.
    if (destinations.empty()) {
        KorvilaDialog* notice = noticeDialog(
            over, QStringLiteral("Perlu jadwal tujuan"),
            QStringLiteral(
                "Ada kelebihan %1 tabung. Tambahkan jadwal penyaluran berikutnya untuk memilih nama yang "
                "akan dipindahkan.")
                .arg(preview.overflow()));
        QPointer<KorvilaDialog> guard(notice);
        auto waiting = awaitDialog(notice);
        co_await std::move(waiting);
        if (guard) {
            guard->deleteLater();
        }
        co_return std::optional<MoveChoice>();
    }
    auto* dialog = new MovesDialog(over, *ledger, preview, std::move(destinations), oneTarget);
    QPointer<MovesDialog> guard(dialog);
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    std::optional<MoveChoice> choice;
    if (guard) {
        // The selection is read only on acceptance and before deleteLater; a rejected or destroyed
        // dialog yields no choice.
        if (result == QDialog::Accepted) {
            choice = guard->selection();
        }
        guard->deleteLater();
    }
    if (!self) {
        co_return std::optional<MoveChoice>();
    }
    co_return choice;
}

QCoro::Task<> WorkspaceFlows::carry(CarryPreview preview)
{
    QPointer<WorkspaceFlows> self(this);
    LedgerSessionPtr session = session_;
    const LedgerPtr ledger = session->ledger();
    if (!ledger) {
        co_return;
    }
    auto choosing = moves(ledger, preview);
    const std::optional<MoveChoice> choice = co_await std::move(choosing);
    // An empty optional means the user cancelled or this object is gone, so nothing is saved.
    if (!self || !choice) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session_);
    const Day today = session->today();
    const UnitTargets targets = toTargets(*choice);
    auto saving = session->save([rules, today, targets](const LedgerPtr& current) {
        return rules.carryWaiting(
            current,
            {.expectedRevision = current->revision(), .today = today, .rescheduledUnitTargets = targets});
    });
    co_await std::move(saving);
}

QCoro::Task<> WorkspaceFlows::editDefaultQuota()
{
    QPointer<WorkspaceFlows> self(this);
    LedgerSessionPtr session = session_;
    const LedgerPtr ledger = session->ledger();
    if (!ledger || !session->canWrite()) {
        co_return;
    }
    auto* dialog = new QuantityDialog(
        host_, QStringLiteral("Kuota bawaan usaha"),
        QStringLiteral("Hanya berlaku untuk jadwal baru. Kuota jadwal yang sudah dibuat tetap."),
        ledger->defaultQuota(), QStringLiteral("Simpan"));
    dialog->setObjectName(QStringLiteral("default-quota-dialog"));
    auto asking = askQuantity(dialog);
    // An empty optional means the dialog was cancelled.
    const std::optional<std::int64_t> quota = co_await std::move(asking);
    if (!self || !quota) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session_);
    const std::int64_t value = *quota;
    auto saving = session->save([rules, value](const LedgerPtr& current) {
        return rules.changeDefaultQuota(current, {.expectedRevision = current->revision(), .quota = value});
    });
    co_await std::move(saving);
}

QCoro::Task<> WorkspaceFlows::editQuota(std::string scheduleId)
{
    QPointer<WorkspaceFlows> self(this);
    LedgerSessionPtr session = session_;
    const LedgerPtr ledger = session->ledger();
    const Schedule* schedule = ledger ? ledger->findSchedule(scheduleId) : nullptr;
    if (!schedule || !session->canWrite()) {
        co_return;
    }
    auto* dialog = new QuantityDialog(host_, QStringLiteral("Kuota ") + scheduleDate(schedule->date()), {},
                                      schedule->quota(), QStringLiteral("Lanjut"));
    dialog->setObjectName(QStringLiteral("quota-dialog"));
    auto asking = askQuantity(dialog);
    const std::optional<std::int64_t> quota = co_await std::move(asking);
    if (!self || !quota) {
        co_return;
    }
    // The ledger is re-read after the dialog, since it may have changed while the user typed. The
    // flow stops if the schedule was removed in the meantime.
    const LedgerPtr current = session->ledger();
    if (!current || !current->findSchedule(scheduleId)) {
        co_return;
    }
    MoveChoice choice;
    // Units beyond the new quota must move, for example 40 booked with a new quota of 35 gives an
    // excess of 5. One target is forced, and the candidates are the schedule's movable units. An
    // excess of zero or less skips the dialog and leaves the choice empty.
    const std::int64_t excess = current->booked(scheduleId) - *quota;
    if (excess >= 1) {
        auto choosing =
            moves(current, CarryPreview(scheduleId, {}, movableUnits(*current, scheduleId), excess), true);
        const std::optional<MoveChoice> chosen = co_await std::move(choosing);
        if (!self || !chosen) {
            co_return;
        }
        choice = *chosen;
    }
    std::vector<std::string> unitIds;
    for (const auto& [unitId, target] : choice) {
        unitIds.push_back(unitId);
    }
    // With one target forced, the first entry's destination is used for every unit. An empty
    // choice sends no target and no unit ids, so only the quota changes.
    const std::optional<std::string> target =
        choice.empty() ? std::nullopt : std::optional<std::string>(choice.front().second);
    const OrderRules rules = rulesFor(*session_);
    const Day today = session->today();
    const std::int64_t value = *quota;
    auto saving = session->save([rules, today, value, unitIds, scheduleId, target](const LedgerPtr& l) {
        return rules.changeQuotaAndMove(l, {.expectedRevision = l->revision(),
                                            .today = today,
                                            .scheduleId = scheduleId,
                                            .quota = value,
                                            .unitIds = unitIds,
                                            .targetScheduleId = target});
    });
    co_await std::move(saving);
}

QCoro::Task<> WorkspaceFlows::addSchedules()
{
    QPointer<WorkspaceFlows> self(this);
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !session_->canWrite()) {
        co_return;
    }
    auto* dialog = new NewSchedulesDialog(host_, session_->today(), ledger);
    QPointer<NewSchedulesDialog> guard(dialog);
    // The dialog stays open while saves are attempted. Each save request runs saveSchedules with a
    // guarded pointer, and the dialog closes itself by accept on success.
    connect(dialog, &NewSchedulesDialog::saveRequested, this, [this, guard] { saveSchedules(guard); });
    auto waiting = awaitDialog(dialog);
    co_await std::move(waiting);
    if (guard) {
        guard->deleteLater();
    }
}

QCoro::Task<> WorkspaceFlows::saveSchedules(QPointer<NewSchedulesDialog> dialog)
{
    QPointer<WorkspaceFlows> self(this);
    LedgerSessionPtr session = session_;
    const LedgerPtr ledger = session->ledger();
    // A busy dialog means a save is already running, so repeated requests are ignored.
    if (!dialog || dialog->busy() || !ledger) {
        co_return;
    }
    const auto input =
        parseScheduleInput(dialog->datesText(), dialog->quotaText(), dialog->year(), dialog->month());
    if (!input) {
        dialog->setError(QStringLiteral("Isi tanggal dengan angka dipisahkan koma dan kuota minimal 1."));
        co_return;
    }
    dialog->setError({});
    const Day today = session->today();
    std::vector<Schedule> schedules;
    // Each day becomes a schedule with a fresh id in the dialog's year and month, all sharing the
    // single parsed quota.
    for (const int day : input->days) {
        const Day date = std::chrono::year(dialog->year()) / std::chrono::month(dialog->month()) /
                         std::chrono::day(unsigned(day));
        schedules.emplace_back(newKorvilaId(), date, input->quota);
    }
    // Sorted by date, so front() is the earliest new schedule; it decides the period and is the
    // one selected afterwards.
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const Schedule& a, const Schedule& b) { return a.date() < b.date(); });
    const bool carryForward = dialog->carryForward();
    MoveChoice targets;
    // Moving into another period with carry-forward may overflow the first upcoming schedule, and
    // then the user picks which carried units move.
    if (schedules.front().period() != ledger->currentPeriod() && carryForward) {
        // The orders carrying the current month forward moves, as createPeriod chooses them.
        const std::vector<UnitPtr> movable = newPeriodEffect(*ledger, today).carried;
        std::vector<const Schedule*> upcoming;
        for (const auto& schedule : schedules) {
            if (schedule.date() >= today) {
                upcoming.push_back(&schedule);
            }
        }
        // Only schedules dated today or later can receive units. For example, 12 carried units
        // against a quota of 10 give an overflow of 2. The choice is made against a preview ledger
        // already switched to the new period with the new schedules added.
        if (!upcoming.empty() && input->quota < std::int64_t(movable.size())) {
            std::vector<SchedulePtr> all = ledger->schedules();
            for (const auto& schedule : schedules) {
                all.push_back(std::make_shared<const Schedule>(schedule));
            }
            const LedgerPtr previewLedger =
                ledger->next({.currentPeriod = schedules.front().period(), .schedules = all});
            const std::int64_t overflow = std::int64_t(movable.size()) - input->quota;
            auto choosing = moves(previewLedger, CarryPreview(upcoming.front()->id(), movable, {}, overflow),
                                  false, dialog.data());
            const std::optional<MoveChoice> chosen = co_await std::move(choosing);
            if (!self || !dialog || !chosen) {
                co_return;
            }
            targets = *chosen;
        }
    }
    // Marked busy before the save so further save requests are ignored until it finishes.
    dialog->setBusy(true);
    const OrderRules rules = rulesFor(*session_);
    const UnitTargets moves = toTargets(targets);
    auto saving = session->save([rules, today, schedules, carryForward, moves](const LedgerPtr& l) {
        // The period is compared with the ledger the save is given, not the one read above.
        // Schedules in the current period are simply added, and others create a new period with
        // the chosen carry and moves.
        if (schedules.front().period() == l->currentPeriod()) {
            return rules.addSchedules(
                l, {.expectedRevision = l->revision(), .today = today, .schedules = schedules});
        }
        return rules.createPeriod(l, {.expectedRevision = l->revision(),
                                      .today = today,
                                      .schedules = schedules,
                                      .carryPrevious = carryForward,
                                      .moves = moves});
    });
    const bool ok = co_await std::move(saving);
    // The dialog may be gone after the save; then there is nothing left to update.
    if (!dialog) {
        co_return;
    }
    dialog->setBusy(false);
    if (ok) {
        if (self && select_) {
            select_(schedules.front().id());
        }
        dialog->accept();
    } else {
        // A failed save shows the message for the session's error code, or for an empty code when
        // none is set, and keeps the dialog open for another try.
        dialog->setError(orderMessage(session->errorCode().value_or(std::string())));
    }
}

} // namespace korvila
