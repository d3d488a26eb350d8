// Not a test: pictures of the workspace for people, written as PNG files to the folder named by
// KORVILA_SCREENSHOT_DIR (scripts/screenshots.sh runs this program under Xvfb). The four tabs of a
// page wired as the application wires it (order dialogs and cylinder panel plugged in), in a
// window of the operator's 1366x768 screen, and both forms of the cylinder panel; the order
// dialogs come from OrderScreenshotTest.cpp, built into this program as well. The ledger is
// served by a real account service started for the run.

#include "WorkspaceTestSupport.h"
#include "ui/KorvilaTheme.h"
#include "workspace/CylinderPanel.h"
#include "workspace/WorkspaceWiring.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace korvila::test {
namespace {

using WorkspaceScreenshots = WorkspaceServiceTest;

// The folder the pictures go to.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
    EXPECT_FALSE(dir.isEmpty()) << "KORVILA_SCREENSHOT_DIR names the folder for the pictures";
    return dir;
}

TEST_F(WorkspaceScreenshots, FourTabs)
{
    const QString dir = screenshotDir();
    ASSERT_FALSE(dir.isEmpty());
    korvilaTheme(ensureApplication());
    Scenario scenario;
    scenario.schedule("s3", 3, 20);
    scenario.schedule("s10", 10, 40);
    scenario.schedule("s17", 17, 40);
    scenario.schedule("s24", 24, 40);
    const auto early =
        scenario.order("s3", {"Siti Aminah", "Made Wirawan", "Yohanes Lake", "Nur Halimah"}, true);
    scenario.order("s3", {"Ketut Arsana", "Rahmat Hidayat"}, false, true);
    scenario.pickup(early[0], 3);
    scenario.pickup(early[1], 3);
    scenario.pickup(early[2], 3);
    scenario.carry(5); // the three orders still waiting on 3 March go on to 10 March
    const auto today = scenario.order("s10",
                                      {"Ayu Lestari", "I Gede Putra", "Fransiska Bota", "Hasanuddin",
                                       "Wayan Sudarma", "Maria Goreti", "Lukas Ndun", "Dewi Sartika"},
                                      false, false);
    scenario.order("s10", {"Baiq Nurul", "Agustinus Tay"}, true, true);
    scenario.moveDelivery("s10", "s17", {today[6], today[7]}, 6);
    scenario.order("s24", {"Yosef Kelen", "Ni Luh Sari"});
    scenario.pickup(early[3], 7);
    store(scenario);
    WorkspaceOptions options;
    WorkspaceHooks hooks;
    installWorkspaceHooks(hooks);
    options.hooks = hooks;
    installWorkspaceArchives(options);
    WorkspacePage* page = open(options);
    window_->resize(1366, 768);
    settle();
    const char* names[4] = {"today", "history", "recap", "settings"};
    for (int tab = 0; tab < 4; ++tab) {
        page->setCurrentTab(tab);
        if (tab == WorkspacePage::history) {
            page->setExpanded(QStringLiteral("history-s10"), true);
            page->rebuildNow();
        }
        settle();
        QTest::qWait(260); // the tab's fade-in
        EXPECT_TRUE(
            savePng(window_.data(), dir + QStringLiteral("/workspace-%1-%2.png").arg(tab).arg(names[tab])));
    }

    // Down the today list with a commit whose answer was lost: the status strip stays above it.
    page->setCurrentTab(WorkspacePage::today);
    settle();
    remote_->dropNextAnswer = true;
    runTask(session_->save([](const LedgerPtr& l) { return l->next({.defaultQuota = 35}); }));
    settle();
    auto* scroll = window_->findChild<QScrollArea*>(QStringLiteral("workspace-scroll"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    settle();
    EXPECT_TRUE(savePng(window_.data(), dir + QStringLiteral("/workspace-0-today-unconfirmed.png")));

    // A narrow window: the status pills wrap.
    runTask(session_->retry());
    window_->resize(560, 768);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    settle();
    EXPECT_TRUE(savePng(window_.data(), dir + QStringLiteral("/workspace-0-today-narrow.png")));
}

// Both forms of the cylinder panel and its form.

TEST_F(WorkspaceScreenshots, CylinderPanel)
{
    const QString dir = screenshotDir();
    ASSERT_FALSE(dir.isEmpty());
    korvilaTheme(ensureApplication());
    Scenario scenario;
    scenario.schedule("s3", 3, 20);
    scenario.schedule("s5", 5, 12);
    scenario.schedule("s7", 7, 30);
    scenario.schedule("s10", 10, 30);
    scenario.order("s5", {"Siti Aminah", "Made Wirawan", "Yohanes Lake"}, true, true);
    scenario.order("s7", {"Ayu Lestari", "I Gede Putra", "Dewi Sartika"}, false, true);
    scenario.order("s7", {"Hasanuddin", "Wayan Sudarma"});
    SteppingRules r(at(march(4), 1));
    LedgerPtr l = r.rules.openCylinders(
        scenario.ledger(), {.expectedRevision = scenario.ledger()->revision(), .full = 24, .empty = 18});
    l = r.rules.receiveCylinders(l, {.expectedRevision = l->revision(), .scheduleId = "s3"});
    l = r.rules.adjustCylinders(l, {.expectedRevision = l->revision(),
                                    .fullDelta = 2,
                                    .emptyDelta = 0,
                                    .reason = "Membeli tabung tambahan"});
    store(l);
    WorkspaceOptions options;
    installCylinderHooks(options.hooks);
    WorkspacePage* page = open(std::move(options));
    window_->resize(1180, 1500);
    settle();
    QTest::qWait(260);
    EXPECT_TRUE(savePng(window_.data(), dir + QStringLiteral("/workspace-cylinder-compact.png")));
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    auto* details =
        test::find<QToolButton>(find(QStringLiteral("cylinder-panel-full")), "cylinder-details-toggle");
    details->click();
    QWidget* full = find(QStringLiteral("cylinder-panel-full"));
    QTest::qWait(260);
    EXPECT_TRUE(savePng(full, dir + QStringLiteral("/workspace-cylinder-full.png")));
    test::find<QPushButton>(full, QStringLiteral("adjust-cylinder-stock"))->click();
    QDialog* form = modal(QStringLiteral("cylinder-form"));
    ASSERT_NE(form, nullptr);
    QTest::qWait(100);
    EXPECT_TRUE(savePng(form, dir + QStringLiteral("/workspace-cylinder-form.png")));
    form->reject();
}

} // namespace
} // namespace korvila::test
