// Not a check: renders the workspace's four tabs to PNG files when KORVILA_SCREENSHOT_DIR is
// set (scripts/screenshots.sh); skipped otherwise. The page is wired as the application wires it
// (order dialogs and cylinder panel plugged in), in a window of the operator's 1366x768 screen.

#include "WorkspaceTestSupport.h"
#include "ui/KorvilaTheme.h"
#include "workspace/WorkspaceWiring.h"

#include <QScrollArea>
#include <QScrollBar>

namespace korvila::test {
namespace {

class WorkspaceScreenshots : public WorkspaceServiceTest
{
};

TEST_F(WorkspaceScreenshots, FourTabs)
{
    const QString dir = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "KORVILA_SCREENSHOT_DIR not set";
    }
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

} // namespace
} // namespace korvila::test
