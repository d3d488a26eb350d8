// The workspace page as the operator moves through it: the status strip that stays in view, tab
// switches, the status chips, automatic work only while the application is active, one ledger
// revision per rebuild, history cards that open from their header, pills that wrap and the
// reason beside a disabled "Tambah pesanan".

#include "WorkspaceTestSupport.h"
#include "ui/MetricGrid.h"
#include "ui/StatusPill.h"
#include "workspace/TodayTab.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace korvila::test {
namespace {

class WorkspaceViewTest : public WorkspaceTest
{
protected:
    WorkspaceOptions withHooks(WorkspaceOptions options = {})
    {
        WorkspaceHooks hooks;
        hooks.addOrders = [](WorkspaceContext*, std::string) -> QCoro::Task<> { co_return; };
        hooks.pickup = [](WorkspaceContext*, std::string) -> QCoro::Task<> { co_return; };
        options.hooks = hooks;
        return options;
    }

    // A schedule on 10 March with `count` waiting orders: a list much taller than the window.
    Scenario longList(int count)
    {
        Scenario scenario;
        scenario.schedule("s10", 10, 80);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("pelanggan " + std::to_string(i + 1));
        }
        scenario.order("s10", names);
        return scenario;
    }

    QScrollBar* scrollBar() { return find<QScrollArea>("workspace-scroll")->verticalScrollBar(); }

    // Turns the mouse wheel over the list by `notches` (positive scrolls down).
    void wheel(int notches)
    {
        QWidget* viewport = find<QScrollArea>("workspace-scroll")->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

    void click(const QString& key)
    {
        QWidget* widget = find(key);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }

    // The widget is shown and some of it lies inside the window's visible area, not scrolled
    // away or clipped by the list.
    bool inView(const QString& key)
    {
        QWidget* widget = find(key);
        if (!widget->isVisible() || widget->visibleRegion().isEmpty()) {
            return false;
        }
        const QRect inWindow(widget->mapTo(window_.data(), QPoint(0, 0)), widget->size());
        return window_->rect().intersects(inWindow);
    }
};

TEST_F(WorkspaceViewTest, TheStatusStripStaysInViewWhileTheListIsScrolled)
{
    store(longList(30));
    open(withHooks());
    window_->resize(1000, 700);
    settle();
    wheel(40);
    QTest::qWait(300);
    ASSERT_GT(scrollBar()->value(), 600);
    EXPECT_TRUE(inView("connection-status"));

    // A refresh that waits on the service: the busy bar shows above the scrolled list.
    Gate gate;
    remote_->holdRead = &gate;
    page_->load();
    ASSERT_TRUE(waitUntil([&] { return remote_->reads > 1; }));
    QApplication::processEvents();
    EXPECT_TRUE(inView("workspace-progress"));
    remote_->holdRead = nullptr;
    gate.open();
    settle();

    // A commit whose answer was lost: the error card and both recovery buttons are in view.
    const int scrolled = scrollBar()->value();
    EXPECT_GT(scrolled, 600);
    remote_->dropNextAnswer = true;
    EXPECT_FALSE(runTask(session_->save([](const LedgerPtr& l) { return l->next({.defaultQuota = 25}); })));
    settle();
    EXPECT_TRUE(inView("error-card"));
    EXPECT_TRUE(inView("reconcile"));
    EXPECT_TRUE(inView("retry"));
    click(QStringLiteral("retry"));
    settle();
    EXPECT_FALSE(session_->pending().has_value());
    EXPECT_FALSE(find("error-card")->isVisible());
}

TEST_F(WorkspaceViewTest, TabsOpenAtTheirTopAndTheChipsKeepOneFilter)
{
    store(longList(30));
    WorkspacePage* page = open(withHooks());
    window_->resize(1000, 700);
    settle();

    // The search field keeps the focus while the list is scrolled; the next tab starts at its top.
    click(QStringLiteral("order-search"));
    wheel(30);
    QTest::qWait(300);
    ASSERT_GT(scrollBar()->value(), 300);
    click(QStringLiteral("tab-settings"));
    settle();
    EXPECT_EQ(page->currentTab(), WorkspacePage::settings);
    EXPECT_EQ(scrollBar()->value(), 0);

    // A tab chosen while the wheel is still gliding starts at its top as well.
    click(QStringLiteral("tab-today"));
    settle();
    wheel(30);
    click(QStringLiteral("tab-history"));
    QTest::qWait(300);
    EXPECT_EQ(scrollBar()->value(), 0);
    click(QStringLiteral("tab-today"));
    settle();

    // A click on the selected chip keeps it selected; exactly one chip is selected at a time.
    auto checked = [&] {
        QString keys;
        for (int i = 0; i < 3; ++i) {
            keys += find<QPushButton>(QStringLiteral("status-%1").arg(i))->isChecked() ? QString::number(i)
                                                                                       : QString();
        }
        return keys;
    };
    EXPECT_EQ(checked(), QStringLiteral("0"));
    for (const auto& [key, filter] : std::vector<std::pair<QString, int>>{{QStringLiteral("status-1"), 1},
                                                                          {QStringLiteral("status-1"), 1},
                                                                          {QStringLiteral("status-0"), 0}}) {
        click(key);
        settle();
        EXPECT_EQ(page->statusFilter(), filter) << key.toStdString();
        EXPECT_EQ(checked(), QString::number(filter)) << key.toStdString();
    }
}

TEST_F(WorkspaceViewTest, ARebuildAfterAChangeShowsOneRevision)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    scenario.order("s10", {"ani", "budi", "citra"});
    store(scenario);
    open(withHooks());
    auto* today = find<TodayTab>("today-tab");
    ASSERT_EQ(today->orderList()->tileCount(), 3u);

    // A large batch lands; what the page shows is read in the very turn the session announces it.
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) {
        names.push_back("baru " + std::to_string(i));
    }
    scenario.order("s10", names);
    store(scenario);
    struct Seen
    {
        std::int64_t revision;
        QString booked;
        int ordered;
        std::size_t tiles;
        QString picker;
    };
    std::vector<Seen> seen;
    const std::int64_t before = session_->ledger()->revision();
    QObject::connect(session_.get(), &LedgerSession::changed, window_.data(), [&] {
        if (!session_->ledger() || session_->ledger()->revision() == before || !seen.empty()) {
            return; // not the new revision
        }
        const auto& items = find("today-metrics")->findChild<MetricGrid*>()->items();
        seen.push_back({session_->ledger()->revision(), text("booked-figure"), items.front().count,
                        today->orderList()->tileCount(), find<QComboBox>("schedule-picker")->currentText()});
    });
    runTask(page_->load());
    settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].booked, QStringLiteral("28 / 40 TABUNG"));
    EXPECT_EQ(seen[0].ordered, 28);
    EXPECT_EQ(seen[0].tiles, 28u);
    EXPECT_EQ(seen[0].picker, QStringLiteral("10/3/2026 · 12 tersisa"));
}

TEST_F(WorkspaceViewTest, HistoryCardsOpenFromTheirHeaderAndTurnTheChevron)
{
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "animations disabled" : "animations on");
        Scenario scenario;
        scenario.schedule("s10", 10, 40);
        scenario.order("s10", {"ani", "budi", "citra"});
        store(scenario);
        WorkspaceOptions options = withHooks();
        options.animationsDisabled = [still] { return still; };
        WorkspacePage* page = open(options);
        click(QStringLiteral("tab-history"));
        settle();
        auto* chevron = find<ChevronButton>("history-expand-s10");
        // The body is built when the card is first opened.
        EXPECT_EQ(window_->findChild<QWidget*>(QStringLiteral("history-body-s10")), nullptr);
        EXPECT_EQ(chevron->angle(), 0.0);

        // A click on the subtitle (not the chevron) opens the card.
        click(QStringLiteral("history-subtitle-s10"));
        EXPECT_TRUE(page->isExpanded(QStringLiteral("history-s10")));
        QWidget* body = find("history-body-s10");
        const auto* reveal = body->findChild<QPropertyAnimation*>(QStringLiteral("reveal"));
        if (still) {
            EXPECT_FALSE(reveal);
            EXPECT_EQ(chevron->angle(), 180.0);
            EXPECT_EQ(body->maximumHeight(), QWIDGETSIZE_MAX);
        } else {
            ASSERT_TRUE(reveal);
            EXPECT_EQ(reveal->duration(), 240);
            EXPECT_LT(chevron->angle(), 180.0);
            EXPECT_LT(body->maximumHeight(), body->sizeHint().height());
        }
        EXPECT_TRUE(
            waitUntil([&] { return chevron->angle() == 180.0 && body->maximumHeight() == QWIDGETSIZE_MAX; }));
        EXPECT_TRUE(body->isVisible());
        EXPECT_EQ(chevron->angle(), 180.0);
        EXPECT_EQ(body->maximumHeight(), QWIDGETSIZE_MAX);
        EXPECT_TRUE(shown("history-s10") && body->findChild<OrderList*>());

        // The header closes it again.
        click(QStringLiteral("history-header-s10"));
        EXPECT_FALSE(page->isExpanded(QStringLiteral("history-s10")));
        EXPECT_TRUE(waitUntil([&] { return !body->isVisible() && chevron->angle() == 0.0; }));
        delete window_.data();
        QApplication::processEvents();
    }
}

TEST_F(WorkspaceViewTest, PillsWrapOnANarrowWindow)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    scenario.schedule("s10", 10, 40);
    const auto ids = scenario.order("s3", {"ani"});
    scenario.pickup(scenario.order("s3", {"budi"}, true, false)[0], 3);
    scenario.carry(5); // ani goes on to 10 March: four pills on her tile
    store(scenario);
    open(withHooks());
    window_->resize(380, 800);
    settle();
    for (const QString& key :
         {QStringLiteral("order-pills-") + QString::fromStdString(ids[0]), QStringLiteral("metric-pills")}) {
        SCOPED_TRACE(key.toStdString());
        QWidget* row = find(key);
        const auto pills = row->findChildren<StatusPill*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_GE(pills.size(), 4);
        QSet<int> rows;
        for (const StatusPill* pill : pills) {
            EXPECT_LE(pill->geometry().right(), row->width());
            rows.insert(pill->geometry().top());
        }
        EXPECT_GT(rows.size(), 1);
        EXPECT_LE(row->mapTo(window_.data(), QPoint(row->width(), 0)).x(), window_->width());
    }
}

TEST_F(WorkspaceViewTest, ADisabledAddOrdersSaysWhy)
{
    Scenario scenario;
    scenario.setSchedules({Schedule("s1", march(1), 10), Schedule("s3", march(3), 10)});
    store(scenario);
    WorkspacePage* page = open(withHooks());
    ASSERT_EQ(page->selectedScheduleId(), "s3");
    EXPECT_FALSE(find<QPushButton>("add-orders")->isEnabled());
    EXPECT_TRUE(shown("add-orders-reason"));
    EXPECT_EQ(text("add-orders-reason"),
              QStringLiteral("Tanggal jadwal ini sudah lewat. Pilih jadwal berikutnya."));
    EXPECT_FALSE(find<QComboBox>("schedule-picker")->placeholderText().isEmpty());
    EXPECT_FALSE(find<QComboBox>("sync-interval")->placeholderText().isEmpty());
}

TEST(AddOrdersReason, NamesTheFirstBlock)
{
    struct Case
    {
        const char* name;
        AddOrdersBlock block;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing blocks", {}, ""},
        {"pending before busy",
         {.busy = true, .pending = true},
         "Hasil penyimpanan belum terkonfirmasi. Periksa hasil atau kirim ulang dulu."},
        {"conflict",
         {.conflict = true, .schedulePast = true},
         "Data berubah di perangkat lain. Muat ulang data terbaru dulu."},
        {"busy", {.busy = true, .scheduleClosed = true}, "Tunggu sampai data selesai dimuat atau disimpan."},
        {"closed before past",
         {.scheduleClosed = true, .schedulePast = true},
         "Jadwal ini sudah ditutup. Pilih jadwal lain."},
        {"past",
         {.schedulePast = true, .laterPeriod = true},
         "Tanggal jadwal ini sudah lewat. Pilih jadwal berikutnya."},
        {"next month", {.laterPeriod = true}, "Jadwal bulan berikutnya belum dibuka untuk pesanan."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addOrdersReason(c.block), QString::fromUtf8(c.reason)) << c.name;
    }
}

TEST_F(WorkspaceViewTest, AutomaticWorkWaitsForTheActiveApplication)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    scenario.schedule("s10", 10, 10);
    const auto waiting = scenario.order("s3", {"ani", "budi"});
    store(scenario);
    bool active = false;
    WorkspaceOptions options = withHooks();
    options.carryInterval = milliseconds(40);
    options.syncLength = [](SyncInterval) { return milliseconds(40); };
    options.applicationActive = [&active] { return active; };
    WorkspacePage* page = open(options);
    runTask(page->setSyncInterval(SyncInterval::seconds30));
    // The platform announces every change of the application state; the probe answers for it.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    const int reads = remote_->reads;
    QTest::qWait(300);
    EXPECT_EQ(remote_->commits, 0);
    EXPECT_EQ(remote_->reads, reads);
    EXPECT_EQ(session_->ledger()->unit(waiting[0])->scheduleId(), "s3");

    active = true;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->unit(waiting[0])->scheduleId() == "s10"; }));
    EXPECT_TRUE(waitUntil([&] { return remote_->reads > reads + 1; }));
    active = false;
    settle();
}

} // namespace
} // namespace korvila::test
