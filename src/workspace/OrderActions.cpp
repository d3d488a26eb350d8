/*
 * Turns a user's choice on one order into a confirmed ledger change. Each OrderActions flow shows
 * a question or dialog over the page and waits for it through ask or askQuestion. It then hands a
 * single OrderRules call to LedgerSession::save, as a change applied to the session's current
 * ledger. The order menu builds QActions whose data strings runEntry maps back to these flows,
 * with a fresh OrderActions for each choice. The free flow functions take the workspace page, look
 * the unit up again by id and are installed as the page's hooks; ask deletes each dialog once its
 * result is read.
 */
#include "workspace/OrderActions.h"

#include "domain/DeliveryQueries.h"
#include "domain/Ids.h"
#include "platform/Logging.h"
#include "session/SyncPreferences.h"
#include "ui/CustomerFormat.h"
#include "ui/DialogAwait.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "workspace/BatchOrderDialog.h"
#include "workspace/CarryDialog.h"
#include "workspace/DeliveryChangeDialog.h"
#include "workspace/EditOrderDialog.h"
#include "workspace/ExchangeDialog.h"
#include "workspace/PickupDialog.h"
#include "workspace/RescheduleDialog.h"
#include "workspace/SessionRules.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvila {

namespace {

// Awaits `dialog`, deletes it afterwards and gives its result (rejected when it went away).
template <typename D, typename F> QCoro::Task<bool> ask(D* dialog, F read)
{
    // The dialog can be destroyed while it is awaited, for example together with its parent; the
    // guard turns that into a false result instead of a dangling pointer.
    QPointer<D> guard(dialog);
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    if (!guard) {
        co_return false;
    }
    // read runs only for an accepted dialog, because && stops at a rejection; it must copy what
    // the caller needs out of the dialog before deleteLater schedules its deletion.
    const bool accepted = result == QDialog::Accepted && read(*guard);
    guard->deleteLater();
    co_return accepted;
}

// Reads the monthly limit per NIK of the session's server and business and hands it to the
// dialog (BatchOrderDialog or EditOrderDialog) if it is still open. The dialog opens at once and
// the limit follows a moment later.
template <typename D>
QCoro::Task<> applyNikLimit(QPointer<D> dialog, std::shared_ptr<SecureStore> store, QString server,
                            QString business)
{
    // Without a store the limit is never set and the dialog is left as it opened.
    if (!store) {
        co_return;
    }
    std::optional<int> limit;
    try {
        SecureNikLimit preference(store, server, business);
        auto loading = preference.load();
        // The dialog stays usable during this wait; the QPointer tells below whether it is still
        // there when the value arrives.
        limit = co_await std::move(loading);
    } catch (...) {
        // Without the setting the dialog shows the counts and no limit; ordering goes on.
        qCWarning(logWorkspace) << "nik limit not loaded:" << loggedCode().c_str();
    }
    // An empty optional, from nothing stored or a failed load, is handed on as well.
    if (dialog) {
        dialog->setMonthlyLimit(limit);
    }
}

} // namespace

OrderActions::OrderActions(QWidget* parent, LedgerSessionPtr session, MessageFunction message)
    : parent_(parent), session_(std::move(session)), message_(std::move(message))
{
}

QCoro::Task<> OrderActions::confirmAndSave(Question question, LedgerSession::Change change)
{
    auto asking = askQuestion(parent_, std::move(question));
    const bool yes = co_await std::move(asking);
    // A no, a page that closed during the question, or a session that lost write access while it
    // was open all end the flow without saving.
    if (!yes || !mounted() || !session_->canWrite()) {
        co_return;
    }
    auto saving = session_->save(std::move(change));
    co_await std::move(saving);
}

QCoro::Task<> OrderActions::cancel(UnitPtr unit)
{
    // A snapshot taken when the flow starts; it feeds the question text and the revisions handed
    // to the rule.
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !parent_) {
        co_return;
    }
    QString text =
        customerLabel(qs(unit->displayName())) +
        QStringLiteral("\n\nSatu tabung dilepas dari kuota jadwal ") +
        scheduleDateOf(*ledger, unit->scheduleId()) +
        QStringLiteral(". Catatan pesanan tetap ada di riwayat. Periksa pembayaran sebelum melanjutkan.");
    // The extra paragraph appears only for a deposited unit in a ledger that keeps an inventory.
    if (unit->deposited() && ledger->inventory()) {
        text += QStringLiteral(
            "\n\nTabung titipan langsung dihitung dikembalikan: jumlah fisik berkurang satu. Pastikan "
            "tabung kosong diserahkan kembali kepada pelanggan.");
    }
    const OrderRules rules = rulesFor(*session_);
    // Read before the question opens, so the rule receives the revisions of the ledger and unit
    // the text was built from, not those at save time.
    const std::int64_t expected = ledger->revision();
    const std::int64_t unitRevision = unit->revision();
    const std::string unitId = unit->id();
    auto flow = confirmAndSave({.key = QStringLiteral("cancel-order-dialog"),
                                .title = QStringLiteral("Batalkan pesanan?"),
                                .text = text,
                                .backText = QStringLiteral("Kembali"),
                                .backKey = QStringLiteral("cancel-order-back"),
                                .confirmText = QStringLiteral("Batalkan pesanan"),
                                .confirmKey = QStringLiteral("confirm-cancel-order")},
                               [rules, expected, unitRevision, unitId](const LedgerPtr& current) {
                                   // The lambda captures plain values rather than the unit or
                                   // ledger snapshot, and gets the ledger to change from the
                                   // session as `current`.
                                   return rules.cancelOrder(current, {.expectedRevision = expected,
                                                                      .expectedUnitRevision = unitRevision,
                                                                      .unitId = unitId});
                               });
    co_await std::move(flow);
}

QCoro::Task<> OrderActions::restore(UnitPtr unit)
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !parent_) {
        co_return;
    }
    QString text = customerLabel(qs(unit->displayName())) +
                   QStringLiteral("\n\nPesanan kembali aktif dan memakai satu tabung dari kuota jadwal ") +
                   scheduleDateOf(*ledger, unit->scheduleId()) + QStringLiteral(".");
    if (unit->deposited() && ledger->inventory()) {
        text +=
            QStringLiteral("\n\nTabung kosong titipan dicatat diterima lagi: jumlah fisik bertambah satu. "
                           "Pastikan tabung kosongnya memang sudah ada di pangkalan.");
    }
    // The same checks as booking it: the rule refuses a delivery that passed, a full quota or a
    // malformed NIK, and the workspace shows why.
    const OrderRules rules = rulesFor(*session_);
    const std::int64_t expected = ledger->revision();
    const std::int64_t unitRevision = unit->revision();
    const std::string unitId = unit->id();
    // Fixed when the flow starts, so a question left open past midnight is still judged with the
    // day it was asked on.
    const Day today = session_->today();
    auto flow = confirmAndSave({.key = QStringLiteral("restore-order-dialog"),
                                .title = QStringLiteral("Pulihkan pesanan?"),
                                .text = text,
                                .backText = QStringLiteral("Kembali"),
                                .backKey = QStringLiteral("restore-order-back"),
                                .confirmText = QStringLiteral("Pulihkan pesanan"),
                                .confirmKey = QStringLiteral("confirm-restore-order")},
                               [rules, expected, unitRevision, today, unitId](const LedgerPtr& current) {
                                   return rules.restoreOrder(current, {.expectedRevision = expected,
                                                                       .expectedUnitRevision = unitRevision,
                                                                       .today = today,
                                                                       .unitId = unitId});
                               });
    co_await std::move(flow);
}

QCoro::Task<> OrderActions::reschedule(UnitPtr unit)
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !parent_) {
        co_return;
    }
    const Day today = session_->today();
    // Only the schedules moveDestinations returns for this unit's delivery on `today` are offered;
    // with none the user is told to add a later delivery and nothing is saved.
    const std::vector<SchedulePtr> destinations = moveDestinations(*ledger, today, unit->scheduleId(), true);
    if (destinations.empty()) {
        KorvilaDialog* notice =
            noticeDialog(parent_, QStringLiteral("Perlu jadwal berikutnya"),
                         QStringLiteral("Tambahkan jadwal penyaluran yang lebih baru melalui Pengaturan."));
        auto waiting = ask(notice, [](KorvilaDialog&) { return true; });
        co_await std::move(waiting);
        co_return;
    }
    auto* dialog = new RescheduleDialog(parent_, *ledger, *unit, destinations);
    std::optional<std::string> target;
    // target is captured by reference, which holds because ask is awaited below while target is
    // still in scope; read sets it only for an accepted dialog, and an accepted dialog without a
    // choice counts as declined.
    auto asking = ask(dialog, [&target](RescheduleDialog& d) {
        target = d.choice();
        return target.has_value();
    });
    const bool chosen = co_await std::move(asking);
    // The same guards as confirmAndSave: a choice alone is not enough if the page or write access
    // went away while the dialog was open.
    if (!chosen || !mounted() || !session_->canWrite()) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session_);
    // The revisions still come from the snapshot taken before the dialog opened.
    const std::int64_t expected = ledger->revision();
    const std::int64_t unitRevision = unit->revision();
    const std::string unitId = unit->id();
    const std::string targetId = *target;
    auto saving =
        session_->save([rules, expected, unitRevision, today, targetId, unitId](const LedgerPtr& l) {
            return rules.rescheduleOrder(l, {.expectedRevision = expected,
                                             .expectedUnitRevision = unitRevision,
                                             .today = today,
                                             .unitId = unitId,
                                             .targetScheduleId = targetId});
        });
    co_await std::move(saving);
}

QCoro::Task<> OrderActions::editStatus(UnitPtr unit)
{
    if (!parent_) {
        co_return;
    }
    // The edit dialog saves by itself with the session and message function; this flow only opens
    // it, starts the limit load and waits for it to close.
    auto* dialog = new EditOrderDialog(session_, std::move(unit), message_, parent_);
    // Not awaited: the dialog opens at once and the limit follows when the load finishes; with no
    // settings store set, applyNikLimit returns at once.
    applyNikLimit(QPointer<EditOrderDialog>(dialog), store_, session_->serverAddress(),
                  session_->businessId());
    auto waiting = ask(dialog, [](EditOrderDialog&) { return true; });
    co_await std::move(waiting);
}

QCoro::Task<> OrderActions::exchange(UnitPtr unit)
{
    if (!parent_ || !session_->ledger()) {
        co_return;
    }
    // Like the edit flow, the exchange dialog saves by itself and nothing is read from it
    // afterwards.
    auto* dialog = new ExchangeDialog(session_, std::move(unit), message_, parent_);
    auto waiting = ask(dialog, [](ExchangeDialog&) { return true; });
    co_await std::move(waiting);
}

QCoro::Task<> OrderActions::pickup(UnitPtr unit)
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !parent_) {
        co_return;
    }
    const Day today = session_->today();
    std::optional<std::string> allocation;
    std::vector<PickupSlot> offeredSlots;
    // A carried unit gets the slots pickupSlots finds for it and no preset allocation; any other
    // unit is preset to its own schedule and gets no slot list.
    if (unit->isCarry()) {
        offeredSlots = OrderRules::pickupSlots(*ledger, today, unit->id());
    } else {
        allocation = unit->scheduleId();
    }
    auto* dialog = new PickupDialog(parent_, *ledger, *unit, allocation, offeredSlots);
    // A dialog accepted without an allocation counts as declined.
    auto asking = ask(dialog, [&allocation](PickupDialog& d) {
        allocation = d.allocation();
        return allocation.has_value();
    });
    const bool yes = co_await std::move(asking);
    if (!yes) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session_);
    const std::int64_t unitRevision = unit->revision();
    const std::string unitId = unit->id();
    auto saving = session_->save([rules, allocation, unitRevision, today, unitId](const LedgerPtr& l) {
        // The ledger revision is read from the ledger the change is applied to, so only the unit's
        // revision is compared with what the dialog showed.
        return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                       .expectedUnitRevision = unitRevision,
                                       .today = today,
                                       .unitId = unitId,
                                       .slotScheduleId = allocation});
    });
    co_await std::move(saving);
}

QMenu* orderMenu(QWidget* parent, const OrderUnit& unit)
{
    // Without a ledger the menu never offers the restore entry.
    return orderMenu(parent, unit, nullptr, Day{});
}

QMenu* orderMenu(QWidget* parent, const OrderUnit& unit, const Ledger* ledger, Day today)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("order-menu-popup"));
    // The menu deletes itself once it hides, so each popup is built anew and no caller keeps a
    // pointer to it.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Entries 48 pixels high: comfortable targets on a touch screen as well.
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 40px; padding: 4px 24px 4px 16px; }"));
    // Editing is enabled for any unit that is neither cancelled nor carried out; moving,
    // exchanging and cancelling follow unit.canMove().
    const bool open = !unit.cancelled() && !unit.carriedOut();
    const struct
    {
        const char* text;
        const char* value;
        bool enabled;
    } entries[] = {
        {"Ubah pesanan", "status", open},
        {"Pindahkan jadwal", "move", unit.canMove()},
        {"Tukar jadwal", "exchange", unit.canMove()},
        {"Batalkan pesanan", "cancel", unit.canMove()},
    };
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(QString::fromUtf8(entry.text));
        // The value serves as object name and as action data; runEntry dispatches on the data, so
        // the strings here and there must match.
        action->setObjectName(QString::fromLatin1(entry.value));
        action->setData(QString::fromLatin1(entry.value));
        action->setEnabled(entry.enabled);
    }
    if (unit.cancelled() && ledger) {
        // Offered while its delivery still takes orders; the rule checks the rest (quota, NIK).
        const Schedule* schedule = ledger ? ledger->findSchedule(unit.scheduleId()) : nullptr;
        // A delivery that is closed, dated before today or of another period leaves the entry
        // shown but disabled.
        const bool orderable = schedule && !schedule->closed() && schedule->date() >= today &&
                               schedule->period() == ledger->currentPeriod();
        QAction* action = menu->addAction(QStringLiteral("Pulihkan pesanan"));
        action->setObjectName(QStringLiteral("restore"));
        action->setData(QStringLiteral("restore"));
        action->setEnabled(orderable);
    }
    return menu;
}

namespace {

QCoro::Task<> runEntry(QPointer<QWidget> host, LedgerSessionPtr session, std::shared_ptr<SecureStore> store,
                       QString value, UnitPtr unit)
{
    if (!host) {
        co_return;
    }
    // A new OrderActions for each choice, over the guarded host; the settings store is set so the
    // edit dialog can show the monthly NIK limit.
    OrderActions actions(host, std::move(session), orderMessage);
    actions.setSettingsStore(std::move(store));
    // A value with no branch here does nothing.
    if (value == QLatin1String("status")) {
        co_await actions.editStatus(unit);
    } else if (value == QLatin1String("move")) {
        co_await actions.reschedule(unit);
    } else if (value == QLatin1String("exchange")) {
        co_await actions.exchange(unit);
    } else if (value == QLatin1String("cancel")) {
        co_await actions.cancel(unit);
    } else if (value == QLatin1String("restore")) {
        co_await actions.restore(unit);
    }
}

UnitPtr currentUnit(WorkspaceContext* page, const std::string& unitId)
{
    const LedgerPtr ledger = page->session().ledger();
    // findUnit is checked first, so a unit removed since the tile was drawn yields nullptr instead
    // of a lookup of a missing id.
    if (!ledger || !ledger->findUnit(unitId)) {
        return nullptr;
    }
    return ledger->unit(unitId);
}

} // namespace

QCoro::Task<> orderMenuFlow(WorkspaceContext* page, std::string unitId, QWidget* anchor)
{
    // Without write access no menu is shown at all.
    if (!page || !page->session().canWrite()) {
        co_return;
    }
    const UnitPtr unit = currentUnit(page, unitId);
    if (!unit) {
        co_return;
    }
    QWidget* host = page->host();
    const LedgerPtr ledger = page->session().ledger();
    QMenu* menu = orderMenu(host, *unit, ledger.get(), page->session().today());
    QPointer<QWidget> guard(host);
    // The connection's context is host, so it is dropped with the page; the lambda holds the
    // session, store and unit snapshot by value, and runEntry is not awaited inside the slot.
    QObject::connect(
        menu, &QMenu::triggered, host,
        [guard, session = page->sessionPtr(), store = page->secureStore(), unit](QAction* action) {
            runEntry(guard, session, store, action->data().toString(), unit);
        });
    QWidget* at = anchor ? anchor : host;
    // Mapping (0, height) places the menu at the anchor's bottom-left corner, just below the
    // widget.
    menu->popup(at->mapToGlobal(QPoint(0, at->height())));
    co_return;
}

QCoro::Task<> pickupFlow(WorkspaceContext* page, std::string unitId)
{
    if (!page) {
        co_return;
    }
    const UnitPtr unit = currentUnit(page, unitId);
    // Only a unit that canMove gets the pickup flow; a missing unit or any other unit is ignored.
    if (!unit || !unit->canMove()) {
        co_return;
    }
    // Created without a settings store, unlike the order menu's flows.
    OrderActions actions(page->host(), page->sessionPtr(), orderMessage);
    co_await actions.pickup(unit);
}

QCoro::Task<> addOrdersFlow(WorkspaceContext* page, std::string scheduleId)
{
    if (!page) {
        co_return;
    }
    auto* dialog =
        new BatchOrderDialog(page->sessionPtr(), std::move(scheduleId), orderMessage, page->host());
    // Loaded in the background like the edit dialog's limit, so the batch dialog opens without
    // waiting for it.
    applyNikLimit(QPointer<BatchOrderDialog>(dialog), page->secureStore(), page->session().serverAddress(),
                  page->session().businessId());
    auto waiting = ask(dialog, [](BatchOrderDialog&) { return true; });
    co_await std::move(waiting);
}

QCoro::Task<std::optional<std::string>> changeDeliveryFlow(WorkspaceContext* page, std::string scheduleId,
                                                           bool dateOnly)
{
    if (!page) {
        co_return std::nullopt;
    }
    const LedgerPtr ledger = page->session().ledger();
    // A schedule that no longer exists stops the flow before any dialog opens.
    if (!ledger || !ledger->findSchedule(scheduleId)) {
        co_return std::nullopt;
    }
    auto* dialog = new DeliveryChangeDialog(page->sessionPtr(), std::move(scheduleId), orderMessage, dateOnly,
                                            page->host());
    std::optional<std::string> result;
    // read is called only when the dialog was accepted, so `result` stays empty on a rejection or
    // a destroyed dialog; otherwise it holds whatever savedTarget reports.
    auto waiting = ask(dialog, [&result](DeliveryChangeDialog& d) {
        result = d.savedTarget();
        return true;
    });
    co_await std::move(waiting);
    // The caller gets the saved target id, or nothing.
    co_return result;
}

void installOrderHooks(WorkspaceHooks& hooks)
{
    hooks.addOrders = addOrdersFlow;
    hooks.pickup = pickupFlow;
    hooks.orderMenu = orderMenuFlow;
    hooks.changeDelivery = changeDeliveryFlow;
}

} // namespace korvila
