#pragma once
// The workspace of a signed-in business: app bar, connection and sync line, error, closed and
// carry cards, the four tabs ("Hari ini", "Riwayat", "Rekap", "Pengaturan") and the bottom bar.
// The page never changes the ledger itself: every change is one LedgerSession::save with a
// function that applies one rule to the ledger it is handed.
//
// Rendering: a notification that brings a new ledger rebuilds at once, so the page and the panels
// that follow the session themselves show the same revision in the same turn; other
// notifications (busy, sync state) are coalesced into one rebuild on the next event-loop turn.
// A rebuild takes the session's ledger once and hands that snapshot to every part. Only the
// visible tab is brought up to date (the others when they are shown, from the same snapshot),
// and order tiles are kept per unit id, so a change touches only the tiles whose unit changed.
//
// Hooks for the order dialogs and the cylinder panel (WorkspaceHooks below). The page calls a
// hook only when it is set; without it the control it serves stays disabled (or empty):
//   addOrders(page, scheduleId)            "Tambah pesanan" (key "add-orders"): the batch order
//                                          dialog of the selected schedule.
//   pickup(page, unitId)                   a tile's checkbox ("pickup-checkbox-<id>") and its
//                                          "Ambil & lunasi" button ("pickup-<id>").
//   orderMenu(page, unitId, anchor)        a tile's menu button ("order-menu-<id>"); show the
//                                          order menu at `anchor` and run the chosen action.
//   changeDelivery(page, scheduleId, dateOnly) -> schedule id to select, or none
//                                          "Jadwalkan ulang pesanan" ("bulk-delivery-change",
//                                          dateOnly false) and "Ubah tanggal pengantaran"
//                                          ("change-delivery-date", dateOnly true).
//   cylinderPanel(page, compact) -> widget the cylinder panel; compact in a card on the today
//                                          tab ("cylinder-panel-compact", only while the ledger
//                                          keeps a stock journal), full in the settings tab
//                                          ("cylinder-panel-full"). Built once per place; the
//                                          panel follows the session itself.
// Coroutine hooks receive a raw page pointer: take a QPointer before the first co_await and
// stop when it is null afterwards. What they may use: session()/sessionPtr(), today(), rules(),
// selectSchedule(), moves() and the KorvilaDialog/awaitDialog pattern. Whoever builds a page
// passes its hooks in WorkspaceOptions (installWorkspaceHooks fills them as the application does).

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "session/SyncPreferences.h"
#include "ui/SupportContacts.h"
#include "workspace/CarryDialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace korvila {

class AppBar;
class LogbookOutput;
class NewSchedulesDialog;
class NavigationBar;
class SecureStore;
class SmoothScrollController;
class TodayTab;
class HistoryTab;
class RecapTab;
class SettingsTab;
class WorkspacePage;

struct WorkspaceHooks
{
    std::function<QCoro::Task<>(WorkspacePage* page, std::string scheduleId)> addOrders;
    std::function<QCoro::Task<>(WorkspacePage* page, std::string unitId)> pickup;
    std::function<QCoro::Task<>(WorkspacePage* page, std::string unitId, QWidget* anchor)> orderMenu;
    std::function<QCoro::Task<std::optional<std::string>>(WorkspacePage* page, std::string scheduleId,
                                                          bool dateOnly)>
        changeDelivery;
    std::function<QWidget*(WorkspacePage* page, bool compact)> cylinderPanel;
};

struct WorkspaceOptions
{
    // The secure store of the sync preference and of the print page's identity (required).
    std::shared_ptr<SecureStore> store;
    // Files and printing of the print and export page.
    std::shared_ptr<LogbookOutput> logbookOutput;
    LinkLauncher launcher = openExternalLink;
    // The automatic carry-over timer.
    std::chrono::milliseconds carryInterval{60000};
    // Length of the sync timer for an interval; empty: the interval's own seconds.
    std::function<std::chrono::milliseconds(SyncInterval)> syncLength;
    // The order dialogs and the cylinder panel; an empty hook leaves its control disabled.
    WorkspaceHooks hooks;
    // Whether the application is in the foreground; automatic refresh and carry-over run only
    // then. Empty: the application is active, or the page's window is the active window.
    std::function<bool()> applicationActive;
    // Whether the platform asks to disable animations. Empty: platformDisablesAnimations().
    std::function<bool()> animationsDisabled;
};

class WorkspacePage : public QWidget
{
    Q_OBJECT
public:
    enum Tab
    {
        today = 0,
        history = 1,
        recap = 2,
        settings = 3
    };

    WorkspacePage(LedgerSessionPtr session, WorkspaceOptions options, QWidget* parent = nullptr);
    ~WorkspacePage() override;

    // ---- for the order dialogs and the cylinder panel ----
    LedgerSession& session() const { return *session_; }
    const LedgerSessionPtr& sessionPtr() const { return session_; }
    Day todayDate() const { return session_->today(); }
    // Rules with fresh ids and the session's clock.
    OrderRules rules() const;
    const WorkspaceHooks& hooks() const { return hooks_; }
    void selectSchedule(const std::string& scheduleId);
    // The schedule the today tab shows (after the selection rule of the last rebuild).
    const std::optional<std::string>& selectedScheduleId() const { return selectedSchedule_; }
    // The carry-over choice: which units go where when `preview.overflow()` units do not fit.
    // An empty map at once when nothing overflows; none when cancelled or no destination exists.
    // `parent` is the widget the dialog opens over (the page when null).
    QCoro::Task<std::optional<MoveChoice>> moves(LedgerPtr ledger, CarryPreview preview,
                                                 bool oneTarget = false, QWidget* parent = nullptr);
    const LinkLauncher& launcher() const { return options_.launcher; }
    // The secure store of the page's settings (the order dialogs read the monthly NIK limit).
    const std::shared_ptr<SecureStore>& secureStore() const { return options_.store; }

    // ---- flows ----
    QCoro::Task<> load();
    QCoro::Task<> autoCarry();
    QCoro::Task<> carry(CarryPreview preview);
    QCoro::Task<> setSyncInterval(SyncInterval interval);
    QCoro::Task<> editDefaultQuota();
    QCoro::Task<> editQuota(std::string scheduleId);
    QCoro::Task<> addSchedules();
    // The delivery change dialog of a schedule through its hook; selects the schedule it returns.
    QCoro::Task<> changeDelivery(std::string scheduleId, bool dateOnly);
    void openPrintPage();
    bool maySync() const;

    // ---- state ----
    int currentTab() const { return tab_; }
    void setCurrentTab(int tab);
    int statusFilter() const { return statusFilter_; }
    void setStatusFilter(int filter);
    QString searchText() const { return search_; }
    void setSearchText(const QString& text);
    const std::optional<std::string>& selectedPeriod() const { return selectedPeriod_; }
    void setSelectedPeriod(const std::string& period);
    SyncInterval syncInterval() const { return syncInterval_; }
    bool preferenceBusy() const { return preferenceBusy_; }
    const QString& preferenceMessage() const { return preferenceMessage_; }
    bool foreground() const { return foreground_; }
    // The application's lifecycle: true exactly while it is active (resumed).
    void setForeground(bool foreground);
    // The foreground probe of the options, asked at each timer tick.
    bool applicationActive() const;
    bool autoCarryRunning() const { return autoCarrying_; }
    bool isSyncTimerActive() const;
    bool animationsDisabled() const { return animationsDisabled_; }
    // Expansion state of tiles and history cards, by storage key ("order-0-<id>", "history-<id>").
    bool isExpanded(const QString& key) const { return expanded_.contains(key); }
    void setExpanded(const QString& key, bool expanded);
    // Runs a rebuild now instead of on the next turn of the event loop (tests, benchmarks).
    void rebuildNow();
    // Ledger schedules sorted by date (the last rebuild's ledger).
    const std::vector<SchedulePtr>& sortedSchedules() const { return sorted_; }
    // The ledger the page shows: the session's ledger taken once by the last rebuild. Every part
    // of the page draws from it, so the page never mixes two revisions.
    const LedgerPtr& shownLedger() const { return shown_; }
    // The session's write permission taken with that ledger.
    bool shownCanWrite() const { return shownCanWrite_; }

Q_SIGNALS:
    // After each rebuild (tests and benchmarks wait for it).
    void rebuilt();

private:
    void buildFrame();
    void changed();
    void scheduleRebuild();
    void rebuild();
    // Takes the session's ledger and state once for the parts drawn next.
    void takeSnapshot();
    void refreshFrame();
    void resolveSelection(const LedgerPtr& ledger);
    void showTab(int tab, bool animate);
    void scheduleSync();
    void closeEverything();
    QCoro::Task<> loadPreferences();
    QCoro::Task<> runAddOrders();
    QCoro::Task<> saveSchedules(QPointer<NewSchedulesDialog> dialog);
    std::chrono::milliseconds syncLength(SyncInterval interval) const;

    LedgerSessionPtr session_;
    WorkspaceOptions options_;
    WorkspaceHooks hooks_;
    std::unique_ptr<SecureSyncPreferences> preferences_;

    int tab_ = today;
    std::optional<std::string> selectedSchedule_;
    std::optional<std::string> selectedPeriod_;
    int statusFilter_ = 0;
    QString search_;
    SyncInterval syncInterval_ = SyncInterval::manual;
    bool preferenceBusy_ = true;
    QString preferenceMessage_;
    bool foreground_ = true;
    bool autoCarrying_ = false;
    bool animationsDisabled_ = false;
    bool rebuildPending_ = false;
    bool closing_ = false;
    QSet<QString> expanded_;
    std::vector<SchedulePtr> sorted_;
    LedgerPtr sortedFor_;
    LedgerPtr shown_;
    bool shownCanWrite_ = false;

    QTimer* carryTimer_ = nullptr;
    QTimer* syncTimer_ = nullptr;

    AppBar* appBar_ = nullptr;
    QToolButton* printAction_ = nullptr;
    QToolButton* syncAction_ = nullptr;
    QWidget* statusStrip_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SmoothScrollController* smooth_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* connectionIcon_ = nullptr;
    QLabel* connectionText_ = nullptr;
    QLabel* lastSync_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* errorCard_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* reconcileButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QWidget* closedCard_ = nullptr;
    QWidget* carryCard_ = nullptr;
    QLabel* carryText_ = nullptr;
    QPushButton* carryButton_ = nullptr;
    std::optional<CarryPreview> carryPreview_;
    QWidget* tabHolder_ = nullptr;
    TodayTab* todayTab_ = nullptr;
    HistoryTab* historyTab_ = nullptr;
    RecapTab* recapTab_ = nullptr;
    SettingsTab* settingsTab_ = nullptr;
    bool dirty_[4] = {true, true, true, true};
    QWidget* bottomBar_ = nullptr;
    QPushButton* addOrders_ = nullptr;
    QLabel* addOrdersReason_ = nullptr;
    NavigationBar* navigation_ = nullptr;
    QVariantAnimation* tabAnimation_ = nullptr;
};

} // namespace korvila
