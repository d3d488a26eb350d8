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
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace korvila {

class SecureStore;
class WorkspaceContext;
struct WorkspaceHooks;

class OrderActions
{
public:
    // `parent` is the widget the dialogs open over (the workspace page); the flows stop when it
    // is gone after a dialog closed.
    OrderActions(QWidget* parent, LedgerSessionPtr session, MessageFunction message);
    // The store the monthly limit per NIK is read from for the edit dialog; none: no limit.
    void setSettingsStore(std::shared_ptr<SecureStore> store) { store_ = std::move(store); }

    bool mounted() const { return !parent_.isNull(); }

    QCoro::Task<> cancel(UnitPtr unit);
    // Takes a cancellation back after asking ("Pulihkan pesanan").
    QCoro::Task<> restore(UnitPtr unit);
    QCoro::Task<> reschedule(UnitPtr unit);
    QCoro::Task<> editStatus(UnitPtr unit);
    QCoro::Task<> exchange(UnitPtr unit);
    // The pickup flow of a tile's checkbox or "Ambil & lunasi".
    QCoro::Task<> pickup(UnitPtr unit);

private:
    // Asks `question`; answered yes while the page is still there and the session can write, saves
    // `change` (one rule).
    QCoro::Task<> confirmAndSave(Question question, LedgerSession::Change change);

    QPointer<QWidget> parent_;
    LedgerSessionPtr session_;
    MessageFunction message_;
    std::shared_ptr<SecureStore> store_;
};

// The order menu of a unit: "Ubah pesanan", "Pindahkan jadwal", "Tukar jadwal", "Batalkan
// pesanan" (values "status", "move", "exchange", "cancel" as the actions' object names); given the
// ledger, a cancelled unit also offers "Pulihkan pesanan" ("restore"), enabled while its delivery
// of the current period still takes orders on `today`.
QMenu* orderMenu(QWidget* parent, const OrderUnit& unit);
QMenu* orderMenu(QWidget* parent, const OrderUnit& unit, const Ledger* ledger, Day today);

// The hooks of the workspace page for the order work.
QCoro::Task<> addOrdersFlow(WorkspaceContext* page, std::string scheduleId);
QCoro::Task<> pickupFlow(WorkspaceContext* page, std::string unitId);
QCoro::Task<> orderMenuFlow(WorkspaceContext* page, std::string unitId, QWidget* anchor);
QCoro::Task<std::optional<std::string>> changeDeliveryFlow(WorkspaceContext* page, std::string scheduleId,
                                                           bool dateOnly);
// Sets addOrders, pickup, orderMenu and changeDelivery.
void installOrderHooks(WorkspaceHooks& hooks);

} // namespace korvila
