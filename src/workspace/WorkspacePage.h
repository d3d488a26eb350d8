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
// The page is the top of the workspace: the tabs, the order list, the order actions and the
// cylinder panel see it only through WorkspaceContext (which also describes the hooks); the
// connection strip, the schedule, quota and carry flows live in their own classes.
// Whoever builds a page passes its hooks in WorkspaceOptions (installWorkspaceHooks fills them as
// the application does).

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "session/SyncPreferences.h"
#include "ui/SupportContacts.h"
#include "workspace/CarryDialog.h"
#include "workspace/WorkspaceContext.h"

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
class BookCloser;
class LedgerArchives;
class LogbookOutput;
class NavigationBar;
class SecureStore;
class SmoothScrollController;
class TodayTab;
class HistoryTab;
class RecapTab;
class SettingsTab;
class SyncStatusStrip;
class WorkspaceFlows;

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
    // The monthly archives of the page's session; empty: the page shows the live ledger only.
    std::function<std::shared_ptr<LedgerArchives>(const LedgerSessionPtr&)> archives;
    // Shared by every page built from these options: set once the automatic archiving run had its
    // chance, so it starts at most once after each start of the application. Empty: no automatic
    // run. (The run needs the session's own archives, SessionArchives.)
    std::shared_ptr<bool> automaticArchiving;
    // The order dialogs and the cylinder panel; an empty hook leaves its control disabled.
    WorkspaceHooks hooks;
    // Whether the application is in the foreground; automatic refresh and carry-over run only
    // then. Empty: the application is active, or the page's window is the active window.
    std::function<bool()> applicationActive;
    // Whether the platform asks to disable animations. Empty: platformDisablesAnimations().
    std::function<bool()> animationsDisabled;
};

class WorkspacePage : public QWidget, public WorkspaceContext
{
    Q_OBJECT
public:
    enum Tab
    {
        today = todayTab,
        history = historyTab,
        recap = recapTab,
        settings = settingsTab
    };

    WorkspacePage(LedgerSessionPtr session, WorkspaceOptions options, QWidget* parent = nullptr);
    ~WorkspacePage() override;

    // ---- WorkspaceContext: what the tabs, the order dialogs and the cylinder panel see ----
    LedgerSession& session() const override { return *session_; }
    const LedgerSessionPtr& sessionPtr() const override { return session_; }
    QWidget* host() override;
    const WorkspaceHooks& hooks() const override { return hooks_; }
    const LinkLauncher& launcher() const override { return options_.launcher; }
    const std::shared_ptr<SecureStore>& secureStore() const override { return options_.store; }
    const std::shared_ptr<LedgerArchives>& archives() const override { return archives_; }
    const std::optional<std::string>& selectedScheduleId() const override { return selectedSchedule_; }
    void selectSchedule(const std::string& scheduleId) override;
    const std::vector<SchedulePtr>& sortedSchedules() const override { return sorted_; }
    int statusFilter() const override { return statusFilter_; }
    void setStatusFilter(int filter) override;
    QString searchText() const override { return search_; }
    void setSearchText(const QString& text) override;
    const std::optional<std::string>& selectedPeriod() const override { return selectedPeriod_; }
    void setSelectedPeriod(const std::string& period) override;
    bool isExpanded(const QString& key) const override { return expanded_.contains(key); }
    void setExpanded(const QString& key, bool expanded) override;
    bool animationsDisabled() const override { return animationsDisabled_; }
    SyncInterval syncInterval() const override { return syncInterval_; }
    bool preferenceBusy() const override { return preferenceBusy_; }
    const QString& preferenceMessage() const override { return preferenceMessage_; }
    QCoro::Task<> addSchedules() override;
    QCoro::Task<> editQuota(std::string scheduleId) override;
    QCoro::Task<> editDefaultQuota() override;
    // The delivery change dialog of a schedule through its hook; selects the schedule it returns.
    QCoro::Task<> changeDelivery(std::string scheduleId, bool dateOnly) override;
    QCoro::Task<> setSyncInterval(SyncInterval interval) override;
    void openPrintPage() override;

    Day todayDate() const { return session_->today(); }
    // Rules with fresh ids and the session's clock.
    OrderRules rules() const;
    // The carry-over choice (WorkspaceFlows::moves).
    QCoro::Task<std::optional<MoveChoice>> moves(LedgerPtr ledger, CarryPreview preview,
                                                 bool oneTarget = false, QWidget* parent = nullptr);

    // ---- flows ----
    QCoro::Task<> load();
    QCoro::Task<> autoCarry();
    QCoro::Task<> carry(CarryPreview preview);
    bool maySync() const;

    // ---- state ----
    int currentTab() const { return tab_; }
    void setCurrentTab(int tab);
    bool foreground() const { return foreground_; }
    // The application's lifecycle: true exactly while it is active (resumed).
    void setForeground(bool foreground);
    // The foreground probe of the options, asked at each timer tick.
    bool applicationActive() const;
    bool autoCarryRunning() const;
    bool isSyncTimerActive() const;
    // The archiving run of the page's session; null without the session's own archives.
    BookCloser* bookCloser() const { return closer_; }
    // Runs a rebuild now instead of on the next turn of the event loop (tests, benchmarks).
    void rebuildNow();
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
    void archiveOnStart();
    QCoro::Task<> runAddOrders();
    std::chrono::milliseconds syncLength(SyncInterval interval) const;

    LedgerSessionPtr session_;
    WorkspaceOptions options_;
    WorkspaceHooks hooks_;
    std::unique_ptr<SecureSyncPreferences> preferences_;
    std::shared_ptr<LedgerArchives> archives_;
    BookCloser* closer_ = nullptr;
    WorkspaceFlows* flows_ = nullptr;

    int tab_ = today;
    std::optional<std::string> selectedSchedule_;
    std::optional<std::string> selectedPeriod_;
    int statusFilter_ = 0;
    QString search_;
    SyncInterval syncInterval_ = SyncInterval::manual;
    bool preferenceBusy_ = true;
    QString preferenceMessage_;
    bool foreground_ = true;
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
    SyncStatusStrip* strip_ = nullptr;
    QWidget* statusStrip_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SmoothScrollController* smooth_ = nullptr;
    QWidget* content_ = nullptr;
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
