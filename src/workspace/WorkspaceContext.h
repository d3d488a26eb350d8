#pragma once
// What the parts under the workspace page see of it: the session, the state the page keeps for
// its tabs (chosen schedule, filter, search, period, opened tiles), the hooks, and the requests
// a tab may make. The page implements it; the tabs, the order list, the order actions and the
// cylinder panel know only this face, so the page sits on top and nothing below it reaches up.
//
// Hooks for the order dialogs and the cylinder panel. The page calls a hook only when it is set;
// without it the control it serves stays disabled (or empty):
//   addOrders(context, scheduleId)         "Tambah pesanan" (key "add-orders"): the batch order
//                                          dialog of the selected schedule.
//   pickup(context, unitId)                a tile's checkbox ("pickup-checkbox-<id>") and its
//                                          "Ambil & lunasi" button ("pickup-<id>").
//   orderMenu(context, unitId, anchor)     a tile's menu button ("order-menu-<id>"); show the
//                                          order menu at `anchor` and run the chosen action.
//   changeDelivery(context, scheduleId, dateOnly) -> schedule id to select, or none
//                                          "Jadwalkan ulang pesanan" ("bulk-delivery-change",
//                                          dateOnly false) and "Ubah tanggal pengantaran"
//                                          ("change-delivery-date", dateOnly true).
//   cylinderPanel(context, compact) -> widget the cylinder panel; compact in a card on the today
//                                          tab ("cylinder-panel-compact", only while the ledger
//                                          keeps a stock journal), full in the settings tab
//                                          ("cylinder-panel-full"). Built once per place; the
//                                          panel follows the session itself.
// Coroutine hooks receive a raw context pointer: take a QPointer to context->host() before the
// first co_await and stop when it is null afterwards; dialogs open over host().

#include "domain/Ledger.h"
#include "session/LedgerSession.h"
#include "session/SyncPreferences.h"
#include "ui/SupportContacts.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace korvila {

class LedgerArchives;
class SecureStore;
class WorkspaceContext;

struct WorkspaceHooks
{
    std::function<QCoro::Task<>(WorkspaceContext* context, std::string scheduleId)> addOrders;
    std::function<QCoro::Task<>(WorkspaceContext* context, std::string unitId)> pickup;
    std::function<QCoro::Task<>(WorkspaceContext* context, std::string unitId, QWidget* anchor)> orderMenu;
    std::function<QCoro::Task<std::optional<std::string>>(WorkspaceContext* context, std::string scheduleId,
                                                          bool dateOnly)>
        changeDelivery;
    std::function<QWidget*(WorkspaceContext* context, bool compact)> cylinderPanel;
};

// The tabs of the workspace, in the order of the navigation bar.
enum WorkspaceTab
{
    todayTab = 0,
    historyTab = 1,
    recapTab = 2,
    settingsTab = 3
};

class WorkspaceContext
{
public:
    // ---- the session and the host ----
    virtual LedgerSession& session() const = 0;
    virtual const LedgerSessionPtr& sessionPtr() const = 0;
    // The widget dialogs open over; it lives exactly as long as the context.
    virtual QWidget* host() = 0;
    virtual const WorkspaceHooks& hooks() const = 0;
    virtual const LinkLauncher& launcher() const = 0;
    // The secure store of the page's settings (the order dialogs read the monthly NIK limit).
    virtual const std::shared_ptr<SecureStore>& secureStore() const = 0;
    // The business's monthly archives (history, recap and the print page read archived months
    // through it); null when the page was built without them.
    virtual const std::shared_ptr<LedgerArchives>& archives() const = 0;

    // ---- what the tabs show ----
    // The schedule the today tab shows (after the selection rule of the last rebuild).
    virtual const std::optional<std::string>& selectedScheduleId() const = 0;
    virtual void selectSchedule(const std::string& scheduleId) = 0;
    // Ledger schedules sorted by date (the last rebuild's ledger).
    virtual const std::vector<SchedulePtr>& sortedSchedules() const = 0;
    virtual int statusFilter() const = 0;
    virtual void setStatusFilter(int filter) = 0;
    virtual QString searchText() const = 0;
    virtual void setSearchText(const QString& text) = 0;
    virtual const std::optional<std::string>& selectedPeriod() const = 0;
    virtual void setSelectedPeriod(const std::string& period) = 0;
    // Expansion state of tiles and history cards, by storage key ("order-0-<id>", "history-<id>").
    virtual bool isExpanded(const QString& key) const = 0;
    virtual void setExpanded(const QString& key, bool expanded) = 0;
    virtual bool animationsDisabled() const = 0;
    virtual SyncInterval syncInterval() const = 0;
    virtual bool preferenceBusy() const = 0;
    virtual const QString& preferenceMessage() const = 0;

    // ---- what a tab may ask for ----
    virtual QCoro::Task<> addSchedules() = 0;
    virtual QCoro::Task<> editQuota(std::string scheduleId) = 0;
    virtual QCoro::Task<> editDefaultQuota() = 0;
    virtual QCoro::Task<> changeDelivery(std::string scheduleId, bool dateOnly) = 0;
    virtual QCoro::Task<> setSyncInterval(SyncInterval interval) = 0;
    virtual void openPrintPage() = 0;

protected:
    ~WorkspaceContext() = default;
};

} // namespace korvila
