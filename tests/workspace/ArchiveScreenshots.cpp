// Not a test: pictures of an archived month in the history and recap tabs (written with the
// workspace pictures to KORVILA_SCREENSHOT_DIR): the month being read, the month shown read-only
// with a card opened, and the recap's message when the archive cannot be reached.

#include "ArchiveTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "testing/MemoryLedgerArchives.h"
#include "ui/KorvilaTheme.h"
#include "workspace/WorkspaceWiring.h"

#include <QComboBox>

namespace korvila::test {
namespace {

using ArchiveScreenshots = WorkspaceTest;

TEST_F(ArchiveScreenshots, ArchivedMonth)
{
    const QString dir = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "KORVILA_SCREENSHOT_DIR names the folder for the pictures";
    korvilaTheme(ensureApplication());
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    scenario.order("s10", {"Ayu Lestari", "I Gede Putra"});
    store(scenario);
    auto archives = std::make_shared<MemoryLedgerArchives>();
    archives->add("2026_01", januaryArchive({"Siti Aminah", "Made Wirawan", "Yohanes Lake", "Nur Halimah"},
                                            {"Ketut Arsana", "Rahmat Hidayat", "Baiq Nurul"}));
    archives->add("2025_12", januaryArchive()); // shown failing: the service cannot be reached
    WorkspaceOptions options;
    WorkspaceHooks hooks;
    installWorkspaceHooks(hooks);
    options.hooks = hooks;
    options.archives = [archives](const LedgerSessionPtr&) -> std::shared_ptr<LedgerArchives> {
        return archives;
    };
    WorkspacePage* page = open(options);
    window_->resize(1366, 768);
    page->setCurrentTab(WorkspacePage::history);
    settle();
    Gate gate;
    archives->holdOn(&gate);
    auto* picker = find<QComboBox>(QStringLiteral("period-1"));
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    settle();
    QTest::qWait(260);
    EXPECT_TRUE(savePng(window_.data(), dir + QStringLiteral("/workspace-1-history-archive-loading.png")));
    archives->holdOn(nullptr);
    gate.open();
    settle();
    page->setExpanded(QStringLiteral("history-j20"), true);
    page->rebuildNow();
    settle();
    EXPECT_TRUE(savePng(window_.data(), dir + QStringLiteral("/workspace-1-history-archive.png")));

    archives->failWith("SERVER_UNREACHABLE");
    page->setSelectedPeriod("2025_12");
    page->setCurrentTab(WorkspacePage::recap);
    settle();
    QTest::qWait(260);
    EXPECT_TRUE(savePng(window_.data(), dir + QStringLiteral("/workspace-2-recap-archive-offline.png")));
}

} // namespace
} // namespace korvila::test
