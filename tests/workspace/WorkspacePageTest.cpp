// The workspace page against the real account service: the states of the frame and the today
// tab, keyed tiles, automatic carry-over, the unconfirmed commit card and a session closed by
// the server.

#include "WorkspaceTestSupport.h"
#include "ui/AppBar.h"
#include "ui/StatusPill.h"
#include "workspace/HistoryTab.h"
#include "workspace/TodayTab.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace korvila::test {
namespace {

// Fixture for the page in memory. The hooks it offers stand in for the order dialogs and record
// what the page asked for.
class WorkspacePageTest : public WorkspaceTest
{
protected:
    // Hooks that record what the page asked for.
    WorkspaceOptions recordingHooks()
    {
        WorkspaceOptions options;
        WorkspaceHooks hooks;
        // The hook finishes without waiting on anything, so a click that calls it is complete when
        // the click returns.
        hooks.addOrders = [this](WorkspaceContext*, std::string scheduleId) -> QCoro::Task<> {
            addOrdersFor_.push_back(scheduleId);
            co_return;
        };
        hooks.pickup = [this](WorkspaceContext*, std::string unitId) -> QCoro::Task<> {
            pickups_.push_back(unitId);
            co_return;
        };
        options.hooks = hooks;
        return options;
    }
    // Schedule ids in the order the add-orders hook was called.
    std::vector<std::string> addOrdersFor_;
    // Unit ids in the order the pickup hook was called.
    std::vector<std::string> pickups_;
};
// The page over the real account service, for the exchange itself: a lost commit answer and a
// session the service closes.
using WorkspacePageServiceTest = WithService<WorkspacePageTest>;

TEST_F(WorkspacePageTest, BeforeTheFirstRefreshOnlyTheFrameShows)
{
    Gate gate;
    // The held read keeps the first refresh unfinished, so the frame can be checked before any
    // ledger arrives.
    remote_->holdRead = &gate;
    WorkspacePage* page = open({}, false);
    // Waiting until a read has reached the service makes sure the page is in the middle of its
    // refresh, not still before it.
    ASSERT_TRUE(waitUntil([&] { return remote_->reads > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(find<QLabel>("app-bar-title")->text(), QStringLiteral("Pangkalan Sari Jaya"));
    EXPECT_FALSE(find<QToolButton>("open-print-export")->isEnabled());
    EXPECT_EQ(text("connection-status"), QStringLiteral("Memeriksa koneksi server"));
    EXPECT_EQ(text("last-sync-status"), QStringLiteral("Belum ada sinkron berhasil"));
    EXPECT_TRUE(shown("workspace-progress"));
    EXPECT_FALSE(shown("today-tab"));
    EXPECT_FALSE(shown("order-bar"));
    // Tabs switch even without data. The test goes back to today before opening the gate, so the
    // checks after loading apply to the today tab.
    find<QToolButton>("tab-history")->click();
    EXPECT_EQ(page->currentTab(), WorkspacePage::history);
    find<QToolButton>("tab-today")->click();

    // Opening the gate lets the held read finish, and settle then waits for the page to show the
    // loaded state.
    gate.open();
    settle();
    EXPECT_TRUE(shown("today-tab"));
    EXPECT_FALSE(shown("workspace-progress"));
    EXPECT_EQ(text("connection-status"), QStringLiteral("Terhubung ke server"));
    EXPECT_EQ(text("last-sync-status"), QStringLiteral("Sinkron terakhir: 7/3/2026 11:00 WITA"));
}

// The page keeps the sync preference in the store it is given; it never makes up one of its own
// that would forget the preference when the program ends.
TEST_F(WorkspacePageTest, RefusesToOpenWithoutASecureStore)
{
    // Default options carry no secure store, so constructing the page throws instead of building a
    // page.
    EXPECT_THROW(WorkspacePage(session_, WorkspaceOptions{}), std::invalid_argument);
}

TEST_F(WorkspacePageTest, TodayTabSelectionAndOrderBarByLedger)
{
    struct Case
    {
        const char* name;
        std::vector<Schedule> schedules;
        // The schedule the page should pick, or nullopt when it should pick none.
        std::optional<std::string> selected;
        bool addOrdersEnabled;
    };
    // In "first open not before today", s7 is listed last yet picked, so the order of the list
    // does not matter. s3 is past, s12 is closed (fourth argument true), and s20 is later than s7.
    // When nothing is open and ahead, the latest schedule is picked ("s20", "s3") and adding
    // orders is off.
    const std::vector<Case> cases = {
        {"no schedules", {}, std::nullopt, false},
        {"all past or closed",
         {Schedule("s1", march(1), 10), Schedule("s20", march(20), 10, true), Schedule("s3", march(3), 10)},
         "s20",
         false},
        {"last is past", {Schedule("s1", march(1), 10), Schedule("s3", march(3), 10)}, "s3", false},
        {"first open not before today",
         {Schedule("s3", march(3), 10), Schedule("s12", march(12), 10, true), Schedule("s20", march(20), 10),
          Schedule("s7", march(7), 10)},
         "s7",
         true},
        {"next month only", {Schedule("a2", std::chrono::year(2026) / 4 / 2, 10)}, "a2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_ = openSession(remote_); // a new sign-in holds no ledger yet
        Scenario scenario;
        scenario.setSchedules(c.schedules);
        store(scenario);
        WorkspacePage* page = open(recordingHooks());
        EXPECT_EQ(page->selectedScheduleId(), c.selected);
        EXPECT_EQ(shown("no-schedule"), !c.selected);
        EXPECT_EQ(shown("schedule-card"), c.selected.has_value());
        EXPECT_TRUE(shown("order-search"));
        EXPECT_TRUE(shown("status-0") && shown("status-1") && shown("status-2"));
        // No case places orders, so every case has zero tiles.
        EXPECT_TRUE(find<TodayTab>("today-tab")->orderList()->tileCount() == 0);
        EXPECT_EQ(shown("order-bar"), c.selected.has_value());
        if (c.selected) {
            EXPECT_EQ(find<QPushButton>("add-orders")->isEnabled(), c.addOrdersEnabled);
            if (c.addOrdersEnabled) {
                find<QPushButton>("add-orders")->click();
                // The click goes straight to the recording hook, which gets exactly the selected
                // schedule.
                EXPECT_EQ(addOrdersFor_, std::vector<std::string>{*c.selected});
            }
        }
        // Deleting the window makes the next case build a fresh page. processEvents runs the
        // deletions it schedules.
        delete window_.data();
        QApplication::processEvents();
    }
}

TEST_F(WorkspacePageTest, SelectionFallsBackWhenARefreshRemovesTheSchedule)
{
    Scenario first;
    first.setSchedules({Schedule("s10", march(10), 10), Schedule("s20", march(20), 10)});
    store(first);
    WorkspacePage* page = open();
    EXPECT_EQ(page->selectedScheduleId(), "s10");
    // activated is emitted directly, as a user's choice would be. Index 1 is s20.
    find<QComboBox>("schedule-picker")->activated(1);
    settle();
    EXPECT_EQ(page->selectedScheduleId(), "s20");
    // s20 has no orders against a quota of 10.
    EXPECT_EQ(text("booked-figure"), QStringLiteral("0 / 10 TABUNG"));

    Scenario second;
    second.setSchedules({Schedule("s10", march(10), 10), Schedule("s12", march(12), 40)});
    store(second);
    // s20 is gone from the new ledger, so the load falls back to s10. Item 1 is now s12, with all
    // 40 of its quota left.
    runTask(page->load());
    settle();
    EXPECT_EQ(page->selectedScheduleId(), "s10");
    EXPECT_EQ(find<QComboBox>("schedule-picker")->count(), 2);
    EXPECT_EQ(find<QComboBox>("schedule-picker")->itemText(1), QStringLiteral("12/3/2026 · 40 tersisa"));
}

TEST_F(WorkspacePageTest, ClearingTheSearchShowsTheSameTilesAgain)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    const auto ids = scenario.order("s10", {"ani", "budi", "citra"});
    store(scenario);
    open(recordingHooks());
    OrderList* list = find<TodayTab>("today-tab")->orderList();
    // QPointer goes null if a tile is deleted, which the ASSERT_TRUE below would catch.
    std::vector<QPointer<OrderTile>> tiles;
    for (const auto& id : ids) {
        tiles.emplace_back(list->tile(id));
    }
    auto* search = find<QLineEdit>("order-search");
    for (const QString& text : {QStringLiteral("bud"), QString()}) {
        search->setFocus();
        search->selectAll();
        if (text.isEmpty()) {
            // Backspace over the selection clears the text as a user edit, so textEdited fires
            // just as it does for typing.
            QTest::keyClick(search, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(search, text);
        }
        settle();
    }
    ASSERT_EQ(list->tileCount(), 3u);
    // The tiles the search hid come back as they were: neither rebuilt nor redrawn.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(tiles[i]) << i;
        EXPECT_EQ(list->tile(ids[i]), tiles[i].data()) << i;
        EXPECT_TRUE(tiles[i]->isVisible()) << i;
        // One update means each tile was drawn once, when the list was first built, and never
        // again while it was hidden and shown.
        EXPECT_EQ(tiles[i]->updates(), 1) << i;
    }
}

TEST_F(WorkspacePageTest, TilesAreKeptPerUnitAndOnlyTheChangedOneIsRedrawn)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    const auto ids = scenario.order("s10", {"ani", "budi", "citra"});
    store(scenario);
    open(recordingHooks());
    OrderList* list = find<TodayTab>("today-tab")->orderList();
    ASSERT_EQ(list->tileCount(), 3u);
    std::vector<QPointer<OrderTile>> tiles;
    for (const auto& id : ids) {
        tiles.emplace_back(list->tile(id));
        EXPECT_EQ(tiles.back()->updates(), 1);
    }
    EXPECT_EQ(text("booked-figure"), QStringLiteral("3 / 40 TABUNG"));
    // 3 of 40 is 7.5%, shown as 8%.
    EXPECT_EQ(text("booked-percent"), QStringLiteral("8% terpesan · kuota yang sudah dialokasikan"));
    EXPECT_EQ(find<StatusPill>(QString::fromStdString("deposit-" + ids[0]))->label(),
              QStringLiteral("Belum Titip"));

    // One unit changes on the service: only its tile is redrawn, the others stay as they were.
    scenario.markPaid(ids[1]);
    store(scenario);
    // The load picks up only the change to ids[1].
    runTask(page_->load());
    settle();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(tiles[i]);
        EXPECT_EQ(list->tile(ids[i]), tiles[i].data());
        // Only ids[1] changed, so only its tile has a second update.
        EXPECT_EQ(tiles[i]->updates(), i == 1 ? 2 : 1) << i;
    }
    // The tile's checkbox starts the pickup flow through its hook.
    auto* check = find<QCheckBox>(QString::fromStdString("pickup-checkbox-" + ids[2]));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(check->accessibleName(), QStringLiteral("Ambil pesanan CITRA"));
    check->click();
    // The click starts the pickup hook but does not tick the box itself.
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(pickups_, std::vector<std::string>{ids[2]});
    // The search narrows the list and is shared with the history tab.
    find<QLineEdit>("order-search")->setText(QStringLiteral("bud"));
    // setText does not emit textEdited, so the signal is emitted by hand to make the list filter
    // as typing would.
    find<QLineEdit>("order-search")->textEdited(QStringLiteral("bud"));
    settle();
    EXPECT_EQ(list->tileCount(), 1u);
    // The history tab's search takes the shared text only once that tab is shown.
    EXPECT_EQ(find<QLineEdit>("history-search")->text(), QString());
    page_->setCurrentTab(WorkspacePage::history);
    settle();
    EXPECT_EQ(find<QLineEdit>("history-search")->text(), QStringLiteral("bud"));
    EXPECT_EQ(text("history-subtitle-s10"), QStringLiteral("Terbuka · 1 catatan cocok · 3/40 jatah"));
}

TEST_F(WorkspacePageTest, ConnectedDeliveriesShowGroupsWithTheirHeaders)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    scenario.schedule("s14", 14, 40);
    scenario.schedule("s20", 20, 40);
    const auto ids = scenario.order("s10", {"ani", "budi", "citra"});
    scenario.order("s20", {"dodi"});
    // ids[1] moves to s14, leaving two of the three orders on s10.
    scenario.moveDelivery("s10", "s14", {ids[1]}, 2);
    store(scenario);
    WorkspacePage* page = open();
    ASSERT_EQ(page->selectedScheduleId(), "s10");
    EXPECT_TRUE(shown("delivery-groups"));
    EXPECT_FALSE(shown("today-orders"));
    auto* today = find<TodayTab>("today-tab");
    ASSERT_TRUE(today->groupList("s10") && today->groupList("s14"));
    EXPECT_EQ(today->groupList("s10")->tileCount(), 2u);
    EXPECT_EQ(today->groupList("s14")->tileCount(), 1u);
    // Joins the texts of every label under the named widget with '|', in the order findChildren
    // returns them.
    auto labels = [&](const char* key) {
        QStringList texts;
        for (auto* label : find(QString::fromUtf8(key))->findChildren<QLabel*>()) {
            texts << label->text();
        }
        return texts.join(QLatin1Char('|'));
    };
    EXPECT_EQ(labels("delivery-group-s10"),
              QStringLiteral("Jadwal pilihan · 10/3/2026|Terhubung ke 14/3/2026"));
    EXPECT_EQ(labels("delivery-group-s14"),
              QStringLiteral("Jadwal terhubung · 14/3/2026|Dijadwalkan ulang dari 10/3/2026"));

    // Hidden by the status filter, a group keeps its header and shows the empty card.
    find<QPushButton>("status-2")->click();
    settle();
    EXPECT_TRUE(shown("delivery-group-s10") && shown("delivery-group-s14"));
    EXPECT_EQ(today->groupList("s10")->tileCount(), 0u);
    EXPECT_EQ(today->groupList("s14")->tileCount(), 0u);

    // A schedule with one connected delivery shows the flat list.
    find<QPushButton>("status-0")->click();
    find<QComboBox>("schedule-picker")->activated(2);
    settle();
    EXPECT_EQ(page->selectedScheduleId(), "s20");
    EXPECT_TRUE(shown("today-orders"));
    EXPECT_FALSE(shown("delivery-groups"));
}

TEST_F(WorkspacePageTest, AFittingCarryRunsOnItsOwnButNotUnderADialog)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    scenario.schedule("s10", 10, 10);
    const auto waiting = scenario.order("s3", {"ani", "budi"});
    scenario.order("s10", {"citra"});
    store(scenario);

    Gate gate;
    remote_->holdRead = &gate;
    WorkspaceOptions options;
    // A 40 ms carry interval lets the carry timer fire several times within the waits below.
    options.carryInterval = milliseconds(40);
    open(options, false);
    ASSERT_TRUE(waitUntil([&] { return remote_->reads > 0; }));
    // A dialog covers the workspace when the first refresh ends: nothing is carried.
    QDialog cover(window_.data());
    cover.open();
    gate.open();
    settle();
    // 150 ms is more than three carry intervals, so a carry would have committed by now if a
    // dialog did not block it.
    QTest::qWait(150);
    ASSERT_TRUE(session_->ledger());
    EXPECT_EQ(session_->ledger()->unit(waiting[0])->scheduleId(), "s3");
    EXPECT_EQ(remote_->commits, 0);
    EXPECT_FALSE(shown("carry-card"));

    cover.reject();
    // Once the cover is rejected, the next tick carries. This polls until the waiting order sits
    // on s10.
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->unit(waiting[0])->scheduleId() == "s10"; }));
    settle();
    // One commit carries both waiting orders.
    EXPECT_EQ(remote_->commits, 1);
    for (const auto& id : waiting) {
        EXPECT_TRUE(session_->ledger()->unit(id)->isCarry());
    }
}

TEST_F(WorkspacePageTest, AnOverflowingCarryShowsTheCardOnEveryTabAndNeverRunsAlone)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    // s10 has a quota of 2 with one order booked, leaving 1 free for 3 waiting orders. 3 − 1 gives
    // the card's "kurang 2".
    scenario.schedule("s10", 10, 2);
    scenario.order("s3", {"ani", "budi", "citra"});
    scenario.order("s10", {"dodi"});
    store(scenario);
    WorkspaceOptions options;
    options.carryInterval = milliseconds(30);
    WorkspacePage* page = open(options);
    const std::int64_t revision = session_->ledger()->revision();
    for (int tab = 0; tab < 4; ++tab) {
        page->setCurrentTab(tab);
        settle();
        EXPECT_TRUE(shown("carry-card")) << tab;
        EXPECT_EQ(text("carry-text"),
                  QStringLiteral("3 tabung belum diambil perlu diteruskan. Kuota tujuan kurang 2."));
    }
    // 200 ms spans several 30 ms intervals, and still nothing is committed, so an overflowing
    // carry never runs on its own.
    QTest::qWait(200);
    EXPECT_EQ(remote_->commits, 0);
    EXPECT_EQ(session_->ledger()->revision(), revision);
}

TEST_F(WorkspacePageServiceTest, AnUnconfirmedCommitOffersCheckAndResend)
{
    // Each pass builds its own page and deletes it at the end, so the two buttons are tested from
    // the same state.
    for (const char* button : {"reconcile", "retry"}) {
        SCOPED_TRACE(button);
        Scenario scenario;
        scenario.schedule("s10", 10, 40);
        scenario.order("s10", {"ani"});
        store(scenario);
        WorkspacePage* page = open(recordingHooks());
        const std::int64_t revision = session_->ledger()->revision();
        // The commit reaches the service but its answer is dropped, so save reports failure while
        // the change exists on the service.
        remote_->dropNextAnswer = true;
        EXPECT_FALSE(
            runTask(session_->save([](const LedgerPtr& l) { return l->next({.defaultQuota = 25}); })));
        settle();
        EXPECT_TRUE(shown("error-card"));
        EXPECT_EQ(text("error-text"), orderMessage("NETWORK_ERROR"));
        EXPECT_TRUE(shown("reconcile") && shown("retry"));
        EXPECT_FALSE(shown("reload-latest"));
        // While the commit is unconfirmed, reloading, adding orders and syncing are all blocked.
        EXPECT_FALSE(find<QToolButton>("reload")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("add-orders")->isEnabled());
        EXPECT_FALSE(page->maySync());

        find<QPushButton>(QString::fromUtf8(button))->click();
        settle();
        EXPECT_FALSE(session_->pending().has_value());
        // Either button ends with exactly one new revision, so a resend does not apply the change
        // twice.
        EXPECT_EQ(session_->ledger()->revision(), revision + 1);
        EXPECT_EQ(session_->ledger()->defaultQuota(), 25);
        EXPECT_FALSE(shown("error-card"));
        EXPECT_TRUE(find<QToolButton>("reload")->isEnabled());
        EXPECT_TRUE(find<QPushButton>("add-orders")->isEnabled());
        delete window_.data();
        QApplication::processEvents();
    }
}

TEST_F(WorkspacePageServiceTest, ASessionClosedByTheServerClosesDialogsAndThePage)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    store(scenario);
    WorkspacePage* page = open();
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    find<QPushButton>("default-quota")->click();
    // This dialog is left open to check that closing the session also closes it.
    QPointer<QDialog> quota = modal(QStringLiteral("default-quota-dialog"));
    ASSERT_TRUE(quota);

    // Every sign-in of the account is revoked from another device.
    auto other = makeClient();
    // A second client signs in to the same account, and signOutAll then revokes every sign-in,
    // this page's included.
    runTask(other->signIn(email_, password(), false));
    runTask(other->signOutAll());
    // The next load meets the revoked session, and that is what closes the page.
    runTask(page->load());
    // Polls until page_ is cleared, which happens when the page is gone.
    ASSERT_TRUE(waitUntil([&] { return !page_; }));
    EXPECT_TRUE(session_->closed());
    // Access loss is reported once, not once per closed dialog.
    EXPECT_EQ(accessLost_, 1);
    EXPECT_FALSE(quota && quota->isVisible());
    // The navigator is back to a single entry once the page has closed.
    EXPECT_EQ(window_->navigator()->depth(), 1);
}

} // namespace
} // namespace korvila::test
