#pragma once
// What the workspace does to one order: the order menu of a tile and the flows behind it
// (cancel, move to a later delivery, the edit and exchange dialogs), the pickup ("Ambil &
// lunasi"), and the workspace hooks that open the batch order and delivery change dialogs.
// Every flow ends in at most one LedgerSession::save of one rule; a failure stays in the session
// and the workspace's error card shows it, so these flows show no failure of their own.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "workspace/OrderDialogSupport.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace korvila {

class WorkspaceContext;
struct WorkspaceHooks;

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
QCoro::Task<> addOrdersFlow(WorkspaceContext* page, std::string scheduleId);
QCoro::Task<> pickupFlow(WorkspaceContext* page, std::string unitId);
QCoro::Task<> orderMenuFlow(WorkspaceContext* page, std::string unitId, QWidget* anchor);
QCoro::Task<std::optional<std::string>> changeDeliveryFlow(WorkspaceContext* page, std::string scheduleId,
                                                           bool dateOnly);
// Sets addOrders, pickup, orderMenu and changeDelivery.
void installOrderHooks(WorkspaceHooks& hooks);

} // namespace korvila
