#pragma once
// What the workspace does to one order: the order menu of a tile and the flows behind it
// (cancel, move to a later delivery, the edit and exchange dialogs), the pickup ("Ambil &
// lunasi"), and the workspace hooks that open the batch order and delivery change dialogs.
// Every flow ends in at most one LedgerSession::save of one rule; a failure stays in the session
// and the workspace's error card shows it, so these flows show no failure of their own.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "ui/KorvilaDialog.h"
#include "workspace/OrderDialogSupport.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace korvila {

class WorkspacePage;
struct WorkspaceHooks;

// "Pindahkan jadwal pesanan": one later open delivery for the unit; full ones are disabled.
class RescheduleDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    RescheduleDialog(QWidget* parent, const Ledger& ledger, const OrderUnit& unit,
                     const std::vector<SchedulePtr>& destinations);
    const std::optional<std::string>& choice() const { return choice_; }
    // Chooses the destination at `index` of the drop-down (0 is the empty start).
    void choose(int index);

private:
    QComboBox* target_;
    QLabel* reason_;
    QPushButton* confirm_;
    std::optional<std::string> choice_;
};

// "Ambil & lunasi": for a carried unit the delivery whose allotment serves it.
class PickupDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    PickupDialog(QWidget* parent, const Ledger& ledger, const OrderUnit& unit,
                 std::optional<std::string> allocation, const std::vector<PickupSlot>& candidates);
    const std::optional<std::string>& allocation() const { return allocation_; }
    // The slots offered (those with room), in the drop-down's order after its empty start.
    const std::vector<PickupSlot>& offered() const { return offered_; }
    void choose(int index);

private:
    QComboBox* slotBox_ = nullptr;
    QLabel* reason_ = nullptr;
    QPushButton* confirm_;
    std::optional<std::string> allocation_;
    std::vector<PickupSlot> offered_;
};

class OrderActions
{
public:
    // `parent` is the widget the dialogs open over (the workspace page); the flows stop when it
    // is gone after a dialog closed.
    OrderActions(QWidget* parent, LedgerSessionPtr session, MessageFunction message);

    bool mounted() const { return !parent_.isNull(); }

    QCoro::Task<> cancel(UnitPtr unit);
    QCoro::Task<> reschedule(UnitPtr unit);
    QCoro::Task<> editStatus(UnitPtr unit);
    QCoro::Task<> exchange(UnitPtr unit);
    // The pickup flow of a tile's checkbox or "Ambil & lunasi".
    QCoro::Task<> pickup(UnitPtr unit);

private:
    QPointer<QWidget> parent_;
    LedgerSessionPtr session_;
    MessageFunction message_;
};

// The order menu of a unit: "Ubah pesanan", "Pindahkan jadwal", "Tukar jadwal", "Batalkan
// pesanan" (values "status", "move", "exchange", "cancel" as the actions' object names).
QMenu* orderMenu(QWidget* parent, const OrderUnit& unit);

// The hooks of the workspace page for the order work.
QCoro::Task<> addOrdersFlow(WorkspacePage* page, std::string scheduleId);
QCoro::Task<> pickupFlow(WorkspacePage* page, std::string unitId);
QCoro::Task<> orderMenuFlow(WorkspacePage* page, std::string unitId, QWidget* anchor);
QCoro::Task<std::optional<std::string>> changeDeliveryFlow(WorkspacePage* page, std::string scheduleId,
                                                           bool dateOnly);
// Sets addOrders, pickup, orderMenu and changeDelivery.
void installOrderHooks(WorkspaceHooks& hooks);

} // namespace korvila
