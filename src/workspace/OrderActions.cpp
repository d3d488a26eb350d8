#include "workspace/OrderActions.h"

#include "domain/DeliveryQueries.h"
#include "domain/Ids.h"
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
    QPointer<D> guard(dialog);
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    if (!guard) {
        co_return false;
    }
    const bool accepted = result == QDialog::Accepted && read(*guard);
    guard->deleteLater();
    co_return accepted;
}

} // namespace

OrderActions::OrderActions(QWidget* parent, LedgerSessionPtr session, MessageFunction message)
    : parent_(parent), session_(std::move(session)), message_(std::move(message))
{
}

QCoro::Task<> OrderActions::cancel(UnitPtr unit)
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !parent_) {
        co_return;
    }
    QString text =
        customerLabel(qs(unit->displayName())) +
        QStringLiteral("\n\nSatu tabung dilepas dari kuota jadwal ") +
        scheduleDateOf(*ledger, unit->scheduleId()) +
        QStringLiteral(". Catatan pesanan tetap ada di riwayat. Periksa pembayaran sebelum melanjutkan.");
    if (unit->deposited() && ledger->inventory()) {
        text += QStringLiteral(
            "\n\nTabung titipan langsung dihitung dikembalikan: jumlah fisik berkurang satu. Pastikan "
            "tabung kosong diserahkan kembali kepada pelanggan.");
    }
    auto* dialog = new KorvilaDialog(parent_, QStringLiteral("Batalkan pesanan?"));
    dialog->setObjectName(QStringLiteral("cancel-order-dialog"));
    QVBoxLayout* column = simpleDialog(dialog, QStringLiteral("Batalkan pesanan?"), text, 440);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* confirm = actionRow(dialog, row,
                                     {.backText = QStringLiteral("Kembali"),
                                      .backKey = QStringLiteral("cancel-order-back"),
                                      .confirmText = QStringLiteral("Batalkan pesanan"),
                                      .confirmKey = QStringLiteral("confirm-cancel-order")})
                               .confirm;
    column->addLayout(row);
    confirm->setFocus(Qt::OtherFocusReason);
    auto asking = ask(dialog, [](KorvilaDialog&) { return true; });
    const bool yes = co_await std::move(asking);
    if (!yes || !mounted() || !session_->canWrite()) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session_);
    const std::int64_t expected = ledger->revision();
    const std::int64_t unitRevision = unit->revision();
    const std::string unitId = unit->id();
    auto saving = session_->save([rules, expected, unitRevision, unitId](const LedgerPtr& current) {
        return rules.cancelOrder(
            current, {.expectedRevision = expected, .expectedUnitRevision = unitRevision, .unitId = unitId});
    });
    co_await std::move(saving);
}

QCoro::Task<> OrderActions::reschedule(UnitPtr unit)
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !parent_) {
        co_return;
    }
    const Day today = session_->today();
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
    auto asking = ask(dialog, [&target](RescheduleDialog& d) {
        target = d.choice();
        return target.has_value();
    });
    const bool chosen = co_await std::move(asking);
    if (!chosen || !mounted() || !session_->canWrite()) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session_);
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
    auto* dialog = new EditOrderDialog(session_, std::move(unit), message_, parent_);
    auto waiting = ask(dialog, [](EditOrderDialog&) { return true; });
    co_await std::move(waiting);
}

QCoro::Task<> OrderActions::exchange(UnitPtr unit)
{
    if (!parent_ || !session_->ledger()) {
        co_return;
    }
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
    if (unit->isCarry()) {
        offeredSlots = OrderRules::pickupSlots(*ledger, today, unit->id());
    } else {
        allocation = unit->scheduleId();
    }
    auto* dialog = new PickupDialog(parent_, *ledger, *unit, allocation, offeredSlots);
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
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("order-menu-popup"));
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Entries 48 pixels high: comfortable targets on a touch screen as well.
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 40px; padding: 4px 24px 4px 16px; }"));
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
        action->setObjectName(QString::fromLatin1(entry.value));
        action->setData(QString::fromLatin1(entry.value));
        action->setEnabled(entry.enabled);
    }
    return menu;
}

namespace {

QCoro::Task<> runEntry(QPointer<QWidget> host, LedgerSessionPtr session, QString value, UnitPtr unit)
{
    if (!host) {
        co_return;
    }
    OrderActions actions(host, std::move(session), orderMessage);
    if (value == QLatin1String("status")) {
        co_await actions.editStatus(unit);
    } else if (value == QLatin1String("move")) {
        co_await actions.reschedule(unit);
    } else if (value == QLatin1String("exchange")) {
        co_await actions.exchange(unit);
    } else if (value == QLatin1String("cancel")) {
        co_await actions.cancel(unit);
    }
}

UnitPtr currentUnit(WorkspaceContext* page, const std::string& unitId)
{
    const LedgerPtr ledger = page->session().ledger();
    if (!ledger || !ledger->findUnit(unitId)) {
        return nullptr;
    }
    return ledger->unit(unitId);
}

} // namespace

QCoro::Task<> orderMenuFlow(WorkspaceContext* page, std::string unitId, QWidget* anchor)
{
    if (!page || !page->session().canWrite()) {
        co_return;
    }
    const UnitPtr unit = currentUnit(page, unitId);
    if (!unit) {
        co_return;
    }
    QWidget* host = page->host();
    QMenu* menu = orderMenu(host, *unit);
    QPointer<QWidget> guard(host);
    QObject::connect(menu, &QMenu::triggered, host,
                     [guard, session = page->sessionPtr(), unit](QAction* action) {
                         runEntry(guard, session, action->data().toString(), unit);
                     });
    QWidget* at = anchor ? anchor : host;
    menu->popup(at->mapToGlobal(QPoint(0, at->height())));
    co_return;
}

QCoro::Task<> pickupFlow(WorkspaceContext* page, std::string unitId)
{
    if (!page) {
        co_return;
    }
    const UnitPtr unit = currentUnit(page, unitId);
    if (!unit || !unit->canMove()) {
        co_return;
    }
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
    if (!ledger || !ledger->findSchedule(scheduleId)) {
        co_return std::nullopt;
    }
    auto* dialog = new DeliveryChangeDialog(page->sessionPtr(), std::move(scheduleId), orderMessage, dateOnly,
                                            page->host());
    std::optional<std::string> result;
    auto waiting = ask(dialog, [&result](DeliveryChangeDialog& d) {
        result = d.savedTarget();
        return true;
    });
    co_await std::move(waiting);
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
