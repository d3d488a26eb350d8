/*
 * Builds the workspace screen and keeps it in step with one ledger session. The app bar, the sync
 * strip, the carry-over card, four tabs in a scroll area, the add-orders bar and the navigation
 * bar are laid out once, in buildFrame. Each session change either redraws at once (a new ledger)
 * or queues one coalesced rebuild. A rebuild takes a snapshot of the ledger and the derived state,
 * refreshes the frame from that snapshot, and refreshes only the visible tab, leaving the others
 * marked dirty until they are shown. Two timers drive the automatic carry-over and the periodic
 * reload, both gated by maySync. The dialog flows are forwarded to a WorkspaceFlows instance, and
 * adding orders and changing deliveries are forwarded to optional hooks.
 */
#include "workspace/WorkspacePage.h"

#include "domain/DeliveryQueries.h"
#include "logbook/LogbookOutput.h"
#include "logbook/LogbookPage.h"
#include "logbook/LogbookSource.h"
#include "platform/Logging.h"
#include "session/BookCloser.h"
#include "session/LedgerArchives.h"
#include "session/SessionArchives.h"
#include "ui/AppBar.h"
#include "ui/DialogAwait.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/NavigationBar.h"
#include "ui/Navigator.h"
#include "ui/PlatformAnimations.h"
#include "ui/SmoothScrollController.h"
#include "workspace/HistoryTab.h"
#include "workspace/PeriodPicker.h"
#include "workspace/RecapTab.h"
#include "workspace/SessionRules.h"
#include "workspace/SettingsTab.h"
#include "workspace/SyncStatusStrip.h"
#include "workspace/TodayTab.h"
#include "workspace/WorkspaceFlows.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <stdexcept>

namespace korvila {

namespace {

// The length of the tab switch fade, which also eases the 6-pixel slide of the tab back to its
// place.
constexpr int tabFadeMs = 180;
// Content wider than this stops growing; the extra width goes to the side stretches.
constexpr int maxContentWidth = 1160;

// Caps the width of the list and keeps it centred.
class CenteredColumn : public QWidget
{
public:
    // The inner widget takes stretch 1 between two zero-stretch spacers. Once it reaches
    // maxContentWidth, the spacers share the remaining width equally, which keeps it centred.
    explicit CenteredColumn(QWidget* inner, QMargins margins = {16, 16, 16, 24}, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(margins);
        row->addStretch(0);
        inner->setMaximumWidth(maxContentWidth);
        row->addWidget(inner, 1);
        row->addStretch(0);
    }
};

} // namespace

// Order matters: the store check throws before anything is built, closer_ must exist before
// buildFrame hands it to the strip and the settings tab, and the timers are connected after the
// frame exists.
WorkspacePage::WorkspacePage(LedgerSessionPtr session, WorkspaceOptions options, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), options_(std::move(options)), hooks_(options_.hooks)
{
    setObjectName(QStringLiteral("workspace-page"));
    // The store is chosen by whoever opens the page (the keychain in the application); a page
    // without one would lose the sync preference and the print identity without a word.
    if (!options_.store) {
        throw std::invalid_argument("WorkspacePage needs a secure store");
    }
    preferences_ = std::make_unique<SecureSyncPreferences>(options_.store, session_->serverAddress(),
                                                           session_->businessId());
    if (options_.archives) {
        archives_ = options_.archives(session_);
    }
    // A closer is made only when the archives object is a SessionArchives. Otherwise none is
    // created, the strip and the settings tab get no closer, and archiveOnStart returns at once.
    if (auto own = std::dynamic_pointer_cast<SessionArchives>(archives_)) {
        closer_ = new BookCloser(session_, std::move(own), this);
    }
    // The flows get this page as their dialog host and as their QObject parent. After new
    // schedules are saved, the callback selects one through the page's usual deferred rebuild.
    flows_ = new WorkspaceFlows(session_, this, [this](const std::string& id) { selectSchedule(id); });
    buildFrame();

    carryTimer_ = new QTimer(this);
    carryTimer_->setInterval(options_.carryInterval);
    // The carry timer fires at a fixed interval. autoCarry itself passes maySync to the flows, so
    // a tick outside the foreground does nothing.
    connect(carryTimer_, &QTimer::timeout, this, [this] { autoCarry(); });
    // The sync timer's interval is set, and the timer started, only in scheduleSync, once the
    // foreground and the chosen interval are known.
    syncTimer_ = new QTimer(this);
    connect(syncTimer_, &QTimer::timeout, this, [this] {
        if (maySync()) {
            load();
        }
    });
    // Every session notification goes through changed(), which chooses between an immediate
    // rebuild and a queued one.
    connect(session_.get(), &LedgerSession::changed, this, &WorkspacePage::changed);
    // Automatic refresh and carry-over run only while the operator works in Korvila: another
    // application in front (inactive), hidden or suspended stops the sync timer, and each tick
    // asks the probe again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState) { setForeground(applicationActive()); });

    // The first rebuild draws the current session state before the preferences and the first
    // reload, which are coroutines started here and not awaited, have finished.
    rebuild();
    loadPreferences();
    load();
    carryTimer_->start();
}

// The timers stop and the session connection is cut first, so a tick or a changed signal during
// destruction cannot call into members that are being torn down.
WorkspacePage::~WorkspacePage()
{
    carryTimer_->stop();
    syncTimer_->stop();
    disconnect(session_.get(), nullptr, this, nullptr);
}

OrderRules WorkspacePage::rules() const
{
    return rulesFor(*session_);
}

QWidget* WorkspacePage::host()
{
    return this;
}

// The option overrides the length. Otherwise syncSeconds converts the interval, and an interval
// without a length gives 0 ms.
std::chrono::milliseconds WorkspacePage::syncLength(SyncInterval interval) const
{
    if (options_.syncLength) {
        return options_.syncLength(interval);
    }
    return std::chrono::seconds(syncSeconds(interval).value_or(0));
}

// ---- frame ------------------------------------------------------------------------------------

void WorkspacePage::buildFrame()
{
    // The widgets are added top to bottom: app bar, status strip, scroll area (the only one with
    // stretch 1, so it takes the free height), add-orders bar and navigation bar.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    appBar_ = new AppBar(session_->account().name(), this);
    // The way back to the account view (and from there to signing out).
    appBar_->showBackButton();
    connect(appBar_, &AppBar::backClicked, this, [this] {
        if (auto* navigator = Navigator::of(this)) {
            // Pops the pages down to and including this one.
            navigator->popUntilRemoved(this);
        }
    });
    printAction_ = appBar_->addAction(QStringLiteral("print"), QStringLiteral("Cetak & ekspor"),
                                      QStringLiteral("open-print-export"));
    syncAction_ =
        appBar_->addAction(QStringLiteral("sync"), QStringLiteral("Muat ulang"), QStringLiteral("reload"));
    connect(printAction_, &QToolButton::clicked, this, &WorkspacePage::openPrintPage);
    connect(syncAction_, &QToolButton::clicked, this, [this] { load(); });
    outer->addWidget(appBar_);

    // The connection strip stays in view above the scrolled tabs.
    strip_ = new SyncStatusStrip;
    strip_->setBookCloser(closer_);
    connect(strip_, &SyncStatusStrip::reconcileRequested, this, [this] { session_->reconcile(); });
    connect(strip_, &SyncStatusStrip::retryRequested, this, [this] { session_->retry(); });
    connect(strip_, &SyncStatusStrip::reloadRequested, this, [this] { load(); });
    statusStrip_ = new CenteredColumn(strip_, {16, 10, 16, 6}, this);
    statusStrip_->setObjectName(QStringLiteral("workspace-status"));
    outer->addWidget(statusStrip_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("workspace-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    smooth_ = new SmoothScrollController(scroll_);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Shown only when some waiting units do not fit, as refreshFrame decides. Without that, the
    // automatic carry runs with no choice to make.
    auto* carryCard = new WorkspaceCard(content_, KorvilaColors::soft(KorvilaColors::warning));
    carryCard->setObjectName(QStringLiteral("carry-card"));
    carryText_ = coloredLabel({}, KorvilaColors::ink, 14, 700, carryCard);
    carryText_->setObjectName(QStringLiteral("carry-text"));
    carryText_->setWordWrap(true);
    carryCard->column()->addWidget(carryText_);
    carryButton_ = new QPushButton(QStringLiteral("Pilih pesanan yang dijadwalkan ulang"), carryCard);
    carryButton_->setObjectName(QStringLiteral("carry-choose"));
    carryCard->column()->addWidget(carryButton_, 0, Qt::AlignLeft);
    // Reads carryPreview_ at click time, so the dialog uses the latest snapshot's preview, and
    // nothing happens if there is none.
    connect(carryButton_, &QPushButton::clicked, this, [this] {
        if (carryPreview_) {
            carry(*carryPreview_);
        }
    });
    carryCard_ = carryCard;
    column->addWidget(carryCard_);

    tabHolder_ = new QWidget(content_);
    tabHolder_->setObjectName(QStringLiteral("workspace-tab-0"));
    auto* tabs = new QVBoxLayout(tabHolder_);
    tabs->setContentsMargins(0, 0, 0, 0);
    todayTab_ = new TodayTab(this, tabHolder_);
    historyTab_ = new HistoryTab(this, tabHolder_);
    recapTab_ = new RecapTab(this, tabHolder_);
    settingsTab_ = new SettingsTab(this, tabHolder_);
    settingsTab_->setBookCloser(closer_);
    // The layout order, and the indices used by showTab, dirty_ and the navigation bar, are today,
    // history, recap, settings (0..3). All four start hidden, and only the today tab is shown.
    for (QWidget* tab : {static_cast<QWidget*>(todayTab_), static_cast<QWidget*>(historyTab_),
                         static_cast<QWidget*>(recapTab_), static_cast<QWidget*>(settingsTab_)}) {
        tabs->addWidget(tab);
        tab->hide();
    }
    todayTab_->show();
    column->addWidget(tabHolder_);
    column->addStretch(1);

    // The whole content column, carry card and tabs, is centred and width-capped inside the scroll
    // area.
    scroll_->setWidget(new CenteredColumn(content_, {16, 8, 16, 24}));
    outer->addWidget(scroll_, 1);

    bottomBar_ = new QWidget(this);
    bottomBar_->setObjectName(QStringLiteral("order-bar"));
    bottomBar_->setAutoFillBackground(true);
    QPalette barPalette = bottomBar_->palette();
    barPalette.setColor(QPalette::Window, KorvilaColors::surface);
    bottomBar_->setPalette(barPalette);
    auto* bar = new QHBoxLayout(bottomBar_);
    bar->setContentsMargins(16, 8, 16, 8);
    addOrdersReason_ = coloredLabel({}, KorvilaColors::mutedInk, 13, 400, bottomBar_);
    addOrdersReason_->setObjectName(QStringLiteral("add-orders-reason"));
    addOrdersReason_->setWordWrap(true);
    addOrdersReason_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(addOrdersReason_, 1);
    addOrders_ = new QPushButton(korvilaIcon(QStringLiteral("add"), KorvilaColors::surface),
                                 QStringLiteral("Tambah pesanan"), bottomBar_);
    addOrders_->setObjectName(QStringLiteral("add-orders"));
    bar->addWidget(addOrders_, 0, Qt::AlignRight);
    // The lambda discards the coroutine's task, so the click returns at once while the hook runs
    // on.
    connect(addOrders_, &QPushButton::clicked, this, [this] { runAddOrders(); });
    outer->addWidget(bottomBar_);

    // The destinations are added in the same 0..3 order as the tabs, so a destination's index can
    // be passed straight to setCurrentTab.
    navigation_ = new NavigationBar(this);
    navigation_->addDestination(QStringLiteral("today"), QStringLiteral("Hari ini"),
                                QStringLiteral("tab-today"));
    navigation_->addDestination(QStringLiteral("history"), QStringLiteral("Riwayat"),
                                QStringLiteral("tab-history"));
    navigation_->addDestination(QStringLiteral("bar_chart"), QStringLiteral("Rekap"),
                                QStringLiteral("tab-recap"));
    navigation_->addDestination(QStringLiteral("settings"), QStringLiteral("Pengaturan"),
                                QStringLiteral("tab-settings"));
    navigation_->setCurrentIndex(0);
    connect(navigation_, &NavigationBar::destinationSelected, this, &WorkspacePage::setCurrentTab);
    outer->addWidget(navigation_);

    tabAnimation_ = new QVariantAnimation(this);
    tabAnimation_->setDuration(tabFadeMs);
    tabAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    tabAnimation_->setStartValue(0.0);
    tabAnimation_->setEndValue(1.0);
    // t goes from 0 to 1: the opacity follows t, and the top margin shrinks from 6 to 0 pixels.
    // For example, at t = 0.5 the margin is int(3 + 0.5) = 3.
    connect(tabAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(scroll_->viewport()->graphicsEffect())) {
            effect->setOpacity(t);
        }
        tabHolder_->setContentsMargins(0, int((1.0 - t) * 6.0 + 0.5), 0, 0);
    });
    // The effect is removed at the end, so the viewport is not drawn through an offscreen picture
    // between switches.
    connect(tabAnimation_, &QVariantAnimation::finished, this, [this] {
        scroll_->viewport()->setGraphicsEffect(nullptr);
        tabHolder_->setContentsMargins(0, 0, 0, 0);
    });
}

// ---- notifications and rebuild ----------------------------------------------------------------

void WorkspacePage::changed()
{
    // closing_ makes this run once. The timers stop at once, while the dialogs and pages are
    // closed on the next turn of the event loop.
    if (session_->closed() && !closing_) {
        closing_ = true;
        carryTimer_->stop();
        syncTimer_->stop();
        // After the current frame: close every dialog and the page itself.
        QTimer::singleShot(0, this, &WorkspacePage::closeEverything);
    }
    // Compares ledger pointers, so any new ledger object from the session redraws synchronously
    // within this notification.
    if (session_->ledger() != shown_) {
        // A new revision: draw it now, in the turn that announced it, never half of it.
        rebuildNow();
        return;
    }
    // Other notifications, busy or pending changes for example, share one queued rebuild.
    scheduleRebuild();
}

void WorkspacePage::closeEverything()
{
    // Rejecting each visible dialog ends any flow that awaits it as if it were cancelled.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            dialog->reject();
        }
    }
    Navigator* navigator = Navigator::of(this);
    if (navigator && navigator->contains(this)) {
        // Pops the pages above the first one; this page is among them and is deleted.
        while (navigator->depth() > 1) {
            navigator->pop();
        }
    }
}

// Marks all four tabs dirty and queues at most one rebuild per turn. For example, three quick
// search edits give a single rebuild.
void WorkspacePage::scheduleRebuild()
{
    for (bool& dirty : dirty_) {
        dirty = true;
    }
    if (rebuildPending_) {
        return;
    }
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // takeSnapshot clears the flag, so a rebuildNow or a tab switch that came first makes this
        // queued call do nothing.
        if (rebuildPending_) {
            rebuild();
        }
    });
}

// Synchronous: takeSnapshot clears rebuildPending_, so any queued rebuild is skipped.
void WorkspacePage::rebuildNow()
{
    for (bool& dirty : dirty_) {
        dirty = true;
    }
    rebuild();
}

// Keeps the selected schedule while the new ledger still has it. Otherwise it picks deliveryToShow
// for today, or no selection when that gives none.
void WorkspacePage::resolveSelection(const LedgerPtr& ledger)
{
    if (!ledger) {
        return;
    }
    if (selectedSchedule_ && ledger->findSchedule(*selectedSchedule_)) {
        return;
    }
    selectedSchedule_.reset();
    if (const SchedulePtr shown = deliveryToShow(*ledger, session_->today())) {
        selectedSchedule_ = shown->id();
    }
}

// Everything the frame and the tabs draw from is read here, once, so they all describe the same
// ledger revision even if the session moves on before they finish.
void WorkspacePage::takeSnapshot()
{
    rebuildPending_ = false;
    animationsDisabled_ =
        options_.animationsDisabled ? options_.animationsDisabled() : platformDisablesAnimations();
    smooth_->setAnimationsDisabled(animationsDisabled_);
    shown_ = session_->ledger();
    shownCanWrite_ = session_->canWrite();
    const LedgerPtr& ledger = shown_;
    // The date-sorted schedule list is recomputed only when the ledger object changes.
    if (ledger != sortedFor_) {
        sortedFor_ = ledger;
        sorted_ = ledger ? schedulesByDate(*ledger) : std::vector<SchedulePtr>{};
    }
    resolveSelection(ledger);
    if (ledger) {
        const auto periods = pickerPeriods(*ledger, knownArchivedMonths(archives_.get()));
        // A selected month that the picker no longer offers falls back to the ledger's current
        // period.
        if (!selectedPeriod_ ||
            std::find(periods.begin(), periods.end(), *selectedPeriod_) == periods.end()) {
            selectedPeriod_ = ledger->currentPeriod();
        }
    }
    // The preview is recomputed on each snapshot, and there is none without a ledger or once the
    // session is closed.
    carryPreview_.reset();
    if (ledger && !session_->closed()) {
        carryPreview_ = OrderRules::previewCarry(*ledger, session_->today());
    }
}

void WorkspacePage::rebuild()
{
    takeSnapshot();
    refreshFrame();
    // Without animation, and only the current tab is refreshed; the other tabs stay dirty until
    // they are shown.
    showTab(tab_, false);
    Q_EMIT rebuilt();
}

// Ledger-derived parts come from the snapshot, shown_ and shownCanWrite_. Busy, pending and
// conflict are read live from the session.
void WorkspacePage::refreshFrame()
{
    LedgerSession& s = *session_;
    const LedgerPtr& ledger = shown_;
    const bool canWrite = shownCanWrite_;
    appBar_->setTitle(s.account().name());
    printAction_->setEnabled(!s.closed() && ledger && options_.logbookOutput);
    syncAction_->setEnabled(!s.busy() && !s.pending());

    strip_->refresh(s);

    // For example, with 5 waiting units and an overflow of 2, the card reads "5 tabung … kurang
    // 2". With an overflow of 0 it stays hidden.
    const bool carryShown = ledger && !s.closed() && carryPreview_ && !carryPreview_->waiting().empty() &&
                            carryPreview_->overflow() > 0;
    carryCard_->setVisible(carryShown);
    if (carryShown) {
        carryText_->setText(
            QStringLiteral("%1 tabung belum diambil perlu diteruskan. Kuota tujuan kurang %2.")
                .arg(carryPreview_->waiting().size())
                .arg(carryPreview_->overflow()));
        carryButton_->setEnabled(canWrite);
    }

    tabHolder_->setVisible(ledger && !s.closed());

    const Schedule* selected =
        ledger && selectedSchedule_ ? ledger->findSchedule(*selectedSchedule_) : nullptr;
    // The bar belongs to the today tab only and needs a selected schedule that exists in the shown
    // ledger.
    bottomBar_->setVisible(tab_ == today && selected && ledger && !s.closed());
    if (selected) {
        AddOrdersBlock block;
        block.busy = s.busy();
        block.pending = s.pending().has_value();
        block.conflict = s.conflict();
        block.scheduleClosed = selected->closed();
        block.schedulePast = selected->date() < s.today();
        block.laterPeriod = selected->period() != ledger->currentPeriod();
        // Enabled only with write access, a hook and a schedule that takesOrders accepts for
        // today. The reason shows only while the button is disabled and some block flag gave a
        // text.
        addOrders_->setEnabled(canWrite && hooks_.addOrders && takesOrders(*ledger, *selected, s.today()));
        // Without the order hook there is nothing to explain: the button is not wired at all.
        const QString reason = hooks_.addOrders ? addOrdersReason(block) : QString();
        addOrdersReason_->setText(reason);
        addOrdersReason_->setVisible(!addOrders_->isEnabled() && !reason.isEmpty());
    }
}

// Hides the other tabs first, so only one is ever visible.
void WorkspacePage::showTab(int tab, bool animate)
{
    QWidget* tabs[4] = {todayTab_, historyTab_, recapTab_, settingsTab_};
    for (int i = 0; i < 4; ++i) {
        if (i != tab) {
            tabs[i]->hide();
        }
    }
    const LedgerPtr& ledger = shown_;
    // Without a ledger, or once the session is closed, the tab is not refreshed and stays dirty,
    // so it refreshes on the first snapshot that has one.
    if (dirty_[tab] && ledger && !session_->closed()) {
        switch (tab) {
        case today:
            todayTab_->refresh(ledger, shownCanWrite_);
            break;
        case history:
            historyTab_->refresh(ledger, shownCanWrite_);
            break;
        case recap:
            recapTab_->refresh(ledger);
            break;
        // Index 3, the settings tab; the index is never outside 0..3 here.
        default:
            settingsTab_->refresh(ledger, shownCanWrite_);
            break;
        }
        dirty_[tab] = false;
    }
    tabs[tab]->show();
    tabHolder_->setObjectName(QStringLiteral("workspace-tab-%1").arg(tab));
    if (!animate) {
        return;
    }
    // A fade still running is stopped, so a quick second switch restarts from t = 0 instead of
    // mixing two runs.
    tabAnimation_->stop();
    // Without animations, the effect and the margin are reset, which ends any fade that was in
    // progress.
    if (animationsDisabled_) {
        scroll_->viewport()->setGraphicsEffect(nullptr);
        tabHolder_->setContentsMargins(0, 0, 0, 0);
        return;
    }
    // The fade draws what it covers into one picture: the viewport is a screenful, where the tab
    // itself is as tall as its longest list.
    auto* effect = new QGraphicsOpacityEffect(scroll_->viewport());
    // The viewport owns the effect and deletes it when it is replaced or removed.
    effect->setOpacity(0.0);
    scroll_->viewport()->setGraphicsEffect(effect);
    tabHolder_->setContentsMargins(0, 6, 0, 0);
    tabAnimation_->start();
}

void WorkspacePage::setCurrentTab(int tab)
{
    // Indices outside the four tabs are ignored.
    if (tab < 0 || tab > 3) {
        return;
    }
    const int previous = tab_;
    tab_ = tab;
    navigation_->setCurrentIndex(tab);
    // A field of the tab being left that keeps the focus would pull the scroll area to the next
    // focusable widget when its tab hides.
    QWidget* tabs[4] = {todayTab_, historyTab_, recapTab_, settingsTab_};
    if (QWidget* focus = QApplication::focusWidget(); focus && tabs[previous]->isAncestorOf(focus)) {
        focus->clearFocus();
    }
    // A notification still waiting for its rebuild: the tab shows the newest snapshot, and the
    // frame with it, not the session's ledger beside an older schedule list and selection.
    if (rebuildPending_) {
        // Brings the snapshot up to date before the frame and the newly shown tab are drawn.
        takeSnapshot();
    }
    refreshFrame();
    showTab(tab, true);
    // Every tab starts at its top; a wheel animation still running would scroll on.
    smooth_->setAnimationsDisabled(true);
    scroll_->verticalScrollBar()->setValue(0);
    smooth_->setAnimationsDisabled(animationsDisabled_);
}

// Selection changes always go through a deferred rebuild, so several in one turn draw once.
void WorkspacePage::selectSchedule(const std::string& scheduleId)
{
    selectedSchedule_ = scheduleId;
    scheduleRebuild();
}

// An unchanged value queues no rebuild.
void WorkspacePage::setStatusFilter(int filter)
{
    if (filter != statusFilter_) {
        statusFilter_ = filter;
        scheduleRebuild();
    }
}

void WorkspacePage::setSearchText(const QString& text)
{
    if (text != search_) {
        search_ = text;
        scheduleRebuild();
    }
}

void WorkspacePage::setSelectedPeriod(const std::string& period)
{
    selectedPeriod_ = period;
    scheduleRebuild();
}

// Only remembers the key; it queues no rebuild, because the widget that calls this already shows
// the change.
void WorkspacePage::setExpanded(const QString& key, bool expanded)
{
    if (expanded) {
        expanded_.insert(key);
    } else {
        expanded_.remove(key);
    }
}

// ---- lifecycle and timers ---------------------------------------------------------------------

void WorkspacePage::setForeground(bool foreground)
{
    // Every state change restarts the sync timer, which also resets its countdown.
    foreground_ = foreground;
    scheduleSync();
}

// The option overrides the probe. Otherwise either the application state or the page's own window
// being active counts as active.
bool WorkspacePage::applicationActive() const
{
    if (options_.applicationActive) {
        return options_.applicationActive();
    }
    return QGuiApplication::applicationState() == Qt::ApplicationActive ||
           (window() && window()->isActiveWindow());
}

bool WorkspacePage::isSyncTimerActive() const
{
    return syncTimer_->isActive();
}

// Stops the timer and then starts it again with the full length, so each call postpones the next
// reload. Manual mode and a closing page leave it stopped.
void WorkspacePage::scheduleSync()
{
    syncTimer_->stop();
    if (foreground_ && !closing_ && syncInterval_ != SyncInterval::manual) {
        syncTimer_->start(syncLength(syncInterval_));
    }
}

// Besides the session's state, the page must be the navigator's current page, or, outside a
// navigator, no modal dialog may be open.
bool WorkspacePage::maySync() const
{
    const LedgerSession& s = *session_;
    if (closing_ || !foreground_ || !applicationActive() || s.closed() || s.busy() || s.pending() ||
        s.conflict()) {
        return false;
    }
    const Navigator* navigator = Navigator::of(this);
    return navigator ? navigator->isCurrent(this) : !Navigator::modalDialogOpen();
}

QCoro::Task<> WorkspacePage::loadPreferences()
{
    // The page can be deleted while the load is awaited; the guard is checked before any member is
    // touched.
    QPointer<WorkspacePage> self(this);
    std::optional<SyncInterval> loaded;
    bool failed = false;
    try {
        auto loading = preferences_->load();
        loaded = co_await std::move(loading);
    } catch (...) {
        // Manual refresh stays available; the page says the setting could not be read.
        qCWarning(logWorkspace) << "sync interval not loaded:" << loggedCode().c_str();
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // The interval takes effect only when the store returned one; otherwise the previous interval
    // stays and the timer is not restarted.
    if (loaded) {
        syncInterval_ = *loaded;
        scheduleSync();
    }
    if (failed) {
        preferenceMessage_ =
            QStringLiteral("Pengaturan sinkronisasi belum dapat dibaca. Refresh manual tetap tersedia.");
    }
    // Clears preferenceBusy_, after which setSyncInterval accepts a choice.
    preferenceBusy_ = false;
    scheduleRebuild();
}

QCoro::Task<> WorkspacePage::setSyncInterval(SyncInterval interval)
{
    // A choice made while a load or a save is still running is ignored.
    if (preferenceBusy_) {
        co_return;
    }
    QPointer<WorkspacePage> self(this);
    preferenceBusy_ = true;
    // The first rebuild shows the busy state while the save runs.
    scheduleRebuild();
    bool saved = false;
    try {
        auto saving = preferences_->save(interval);
        co_await std::move(saving);
        saved = true;
    } catch (...) {
        // The previous interval stays; the page says the setting was not saved.
        qCWarning(logWorkspace) << "sync interval not saved:" << loggedCode().c_str();
    }
    if (!self) {
        co_return;
    }
    // The interval changes, and the timer restarts, only after the store confirms the save.
    if (saved) {
        syncInterval_ = interval;
        preferenceMessage_.clear();
        scheduleSync();
    } else {
        preferenceMessage_ = QStringLiteral("Pilihan belum tersimpan. Coba lagi.");
    }
    preferenceBusy_ = false;
    scheduleRebuild();
}

// ---- flows ------------------------------------------------------------------------------------

QCoro::Task<> WorkspacePage::load()
{
    QPointer<WorkspacePage> self(this);
    // The copy keeps the session alive across the await even if the page goes away.
    LedgerSessionPtr session = session_;
    auto refreshing = session->refresh();
    const bool ok = co_await std::move(refreshing);
    // A failed refresh skips both the carry-over and the archiving.
    if (!self || !ok) {
        co_return;
    }
    // The automatic carry-over runs after each successful refresh, then the one-time archiving
    // check.
    auto carrying = autoCarry();
    co_await std::move(carrying);
    if (self) {
        archiveOnStart();
    }
}

// Runs at most once for each flag the options share: the flag is set before the run, so later
// loads skip it. Without a flag, nothing is archived automatically.
void WorkspacePage::archiveOnStart()
{
    // After the first successful read while the session can write; the run itself never blocks
    // the operator (it waits for the session between its steps).
    const auto& once = options_.automaticArchiving;
    if (!closer_ || !once || *once || !session_->ledger() || !session_->canWrite()) {
        return;
    }
    *once = true;
    // The closer decides whether a run is due; the flag is set either way.
    if (closer_->automaticRunDue()) {
        closer_->run();
    }
}

// The carry-over is asked with the page's current sync rules, so it never runs in the background
// or while a dialog is over the page.
QCoro::Task<> WorkspacePage::autoCarry()
{
    return flows_->autoCarry(maySync());
}

bool WorkspacePage::autoCarryRunning() const
{
    return flows_->autoCarryRunning();
}

QCoro::Task<std::optional<MoveChoice>> WorkspacePage::moves(LedgerPtr ledger, CarryPreview preview,
                                                            bool oneTarget, QWidget* parent)
{
    return flows_->moves(std::move(ledger), std::move(preview), oneTarget, parent);
}

QCoro::Task<> WorkspacePage::carry(CarryPreview preview)
{
    return flows_->carry(std::move(preview));
}

QCoro::Task<> WorkspacePage::editDefaultQuota()
{
    return flows_->editDefaultQuota();
}

QCoro::Task<> WorkspacePage::editQuota(std::string scheduleId)
{
    return flows_->editQuota(std::move(scheduleId));
}

QCoro::Task<> WorkspacePage::addSchedules()
{
    return flows_->addSchedules();
}

// The hook returns the schedule to select afterwards, or none when nothing changed.
QCoro::Task<> WorkspacePage::changeDelivery(std::string scheduleId, bool dateOnly)
{
    if (!hooks_.changeDelivery || !session_->canWrite()) {
        co_return;
    }
    QPointer<WorkspacePage> self(this);
    auto hook = hooks_.changeDelivery;
    // The hook is copied first, so the call does not depend on hooks_ while it is awaited.
    auto changing = hook(this, scheduleId, dateOnly);
    const std::optional<std::string> chosen = co_await std::move(changing);
    if (self && chosen) {
        selectSchedule(*chosen);
    }
}

// Does nothing without a hook or a selected schedule.
QCoro::Task<> WorkspacePage::runAddOrders()
{
    if (!hooks_.addOrders || !selectedSchedule_) {
        co_return;
    }
    auto hook = hooks_.addOrders;
    auto adding = hook(this, *selectedSchedule_);
    co_await std::move(adding);
}

// Requires a ledger, an open session, a navigator and a logbook output; otherwise it returns
// without opening anything.
void WorkspacePage::openPrintPage()
{
    const LedgerPtr ledger = session_->ledger();
    Navigator* navigator = Navigator::of(this);
    if (!ledger || session_->closed() || !navigator || !options_.logbookOutput) {
        return;
    }
    auto source = std::make_shared<LogbookSource>(
        LogbookSource::Account{session_->serverAddress(), session_->businessId(), session_->account().name()},
        ledger, archives_);
    // The source holds the session weakly, so an open print page does not keep the session alive.
    std::weak_ptr<LedgerSession> weak = session_;
    LogbookSource* raw = source.get();
    // The source is the connection's context, so the connection ends when the source is destroyed.
    // The source is closed when the session is gone or closed, and otherwise gets each new ledger.
    connect(session_.get(), &LedgerSession::changed, raw, [raw, weak] {
        const auto session = weak.lock();
        if (!session || session->closed()) {
            raw->close();
        } else if (session->ledger()) {
            raw->setLedger(session->ledger());
        }
    });
    navigator->push(new LogbookPage(source, options_.store, options_.logbookOutput));
}

} // namespace korvila
