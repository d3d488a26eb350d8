// Archived months in the history and recap tabs: listed in the pickers once the archives answer,
// read on demand with a progress state, shown read-only, failures with a retry, late answers
// dropped, a month both live and archived shown once; and the tabs redrawing only what changed.

#include "ArchiveTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "testing/MemoryLedgerArchives.h"
#include "ui/QtText.h"
#include "workspace/HistoryTab.h"
#include "workspace/RecapTab.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace korvila::test {
namespace {

class ArchivedMonthsTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        scenario_.schedule("s10", 10, 40);
        scenario_.order("s10", {"fajar", "gita"});
        archives_->add("2026_01", januaryArchive());
    }

    WorkspacePage* openWithArchives()
    {
        WorkspaceOptions options;
        WorkspaceHooks hooks;
        hooks.pickup = [](WorkspaceContext*, std::string) -> QCoro::Task<> { co_return; };
        hooks.orderMenu = [](WorkspaceContext*, std::string, QWidget*) -> QCoro::Task<> { co_return; };
        options.hooks = hooks;
        options.animationsDisabled = [] { return true; };
        std::shared_ptr<MemoryLedgerArchives> archives = archives_;
        options.archives = [archives](const LedgerSessionPtr&) -> std::shared_ptr<LedgerArchives> {
            return archives;
        };
        return open(options);
    }

    QWidget* tab(const char* key) { return find(QString::fromLatin1(key)); }
    // A control of one tab (the two tabs carry the same keys for their archive states).
    template <typename T = QWidget> T* in(const char* tabKey, const QString& key)
    {
        return test::find<T>(tab(tabKey), key);
    }
    bool visibleIn(const char* tabKey, const QString& key)
    {
        auto* widget = tab(tabKey)->findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(window_.data());
    }

    void showTab(const char* key)
    {
        QWidget* button = find(QString::fromLatin1(key));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        settle();
    }

    QStringList items(const QString& picker)
    {
        QStringList texts;
        auto* combo = find<QComboBox>(picker);
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    // Chooses the picker's item `index` from the keyboard: focus, then Home and Down.
    void choose(const QString& picker, int index)
    {
        auto* combo = find<QComboBox>(picker);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
        settle();
    }

    Scenario scenario_;
    std::shared_ptr<MemoryLedgerArchives> archives_ = std::make_shared<MemoryLedgerArchives>();
};

TEST_F(ArchivedMonthsTest, AnArchivedMonthIsListedReadOnceAndShownReadOnly)
{
    store(scenario_);
    openWithArchives();
    EXPECT_EQ(archives_->monthReads(), 0); // nothing asked before a tab that needs it is shown
    showTab("tab-history");
    EXPECT_EQ(archives_->monthReads(), 1);
    EXPECT_EQ(items(QStringLiteral("period-1")),
              QStringList({QStringLiteral("Maret 2026"), QStringLiteral("Januari 2026 · arsip")}));

    // The live month's orders can be picked up; the archived month's cannot.
    QTest::mouseClick(find("history-header-s10"), Qt::LeftButton);
    settle();
    const std::string fajar = scenario_.ledger()->units()[0]->id();
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("pickup-checkbox-") + qs(fajar))->isEnabled());

    Gate gate;
    archives_->holdOn(&gate);
    choose(QStringLiteral("period-1"), 1);
    EXPECT_TRUE(visibleIn("history-tab", QStringLiteral("archive-loading")));
    EXPECT_EQ(in("history-tab", QStringLiteral("archive-loading"))->findChild<QLabel*>()->text(),
              QStringLiteral("Memuat arsip Januari 2026…"));
    EXPECT_FALSE(shown(QStringLiteral("history-s10")));
    EXPECT_FALSE(shown(QStringLiteral("history-empty")));
    EXPECT_EQ(archives_->openReads(), 1);

    archives_->holdOn(nullptr);
    gate.open();
    settle();
    EXPECT_FALSE(visibleIn("history-tab", QStringLiteral("archive-loading")));
    EXPECT_TRUE(visibleIn("history-tab", QStringLiteral("archive-note")));
    EXPECT_TRUE(shown(QStringLiteral("history-j20")) && shown(QStringLiteral("history-j10")));
    EXPECT_EQ(text(QStringLiteral("history-subtitle-j10")),
              QStringLiteral("Terbuka · 3 catatan · 3/40 jatah"));
    EXPECT_EQ(text(QStringLiteral("history-subtitle-j20")),
              QStringLiteral("Terbuka · 2 catatan · 1/40 jatah"));
    QTest::mouseClick(find("history-header-j20"), Qt::LeftButton);
    settle();
    for (const char* id : {"ja4", "ja5"}) {
        EXPECT_FALSE(find<QCheckBox>(QStringLiteral("pickup-checkbox-") + id)->isEnabled()) << id;
        EXPECT_FALSE(find<QToolButton>(QStringLiteral("order-menu-") + id)->isEnabled()) << id;
    }

    // The recap shows the same month from the same read; leaving and choosing it again reads
    // nothing more.
    showTab("tab-recap");
    EXPECT_EQ(text(QStringLiteral("recap-month")), QStringLiteral("Januari 2026"));
    EXPECT_TRUE(text(QStringLiteral("recap-line")).startsWith(QStringLiteral("2 jadwal · ")));
    choose(QStringLiteral("period-2"), 0);
    EXPECT_EQ(text(QStringLiteral("recap-month")), QStringLiteral("Maret 2026"));
    choose(QStringLiteral("period-2"), 1);
    EXPECT_EQ(text(QStringLiteral("recap-month")), QStringLiteral("Januari 2026"));
    EXPECT_EQ(archives_->openReads(), 1);
    EXPECT_EQ(archives_->monthReads(), 1);
}

TEST_F(ArchivedMonthsTest, AFailedReadShowsItsMessageAndTheRetryReadsAgain)
{
    store(scenario_);
    openWithArchives();
    showTab("tab-recap");
    archives_->failWith("CONNECTION_TIMEOUT");
    choose(QStringLiteral("period-2"), 1);
    EXPECT_TRUE(visibleIn("recap-tab", QStringLiteral("archive-message")));
    EXPECT_EQ(in<QLabel>("recap-tab", QStringLiteral("archive-message-text"))->text(),
              QStringLiteral("Arsip bulan ini tersimpan di server. Sambungkan internet untuk membukanya."));
    EXPECT_FALSE(shown(QStringLiteral("recap-card")));
    // The history tab shares the month's state: the same message, no second read.
    showTab("tab-history");
    EXPECT_TRUE(visibleIn("history-tab", QStringLiteral("archive-message")));
    EXPECT_FALSE(shown(QStringLiteral("history-j10")));
    EXPECT_EQ(archives_->openReads(), 1);

    archives_->failWith({});
    auto* retry = in<QPushButton>("history-tab", QStringLiteral("archive-retry"));
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    settle();
    EXPECT_EQ(archives_->openReads(), 2);
    EXPECT_FALSE(visibleIn("history-tab", QStringLiteral("archive-message")));
    EXPECT_TRUE(shown(QStringLiteral("history-j10")));
}

TEST_F(ArchivedMonthsTest, ArchiveCodesBecomeTheirMessages)
{
    const struct
    {
        const char* code;
        const char* starts;
    } cases[] = {
        {"SERVER_UNREACHABLE", "Arsip bulan ini tersimpan di server. Sambungkan internet"},
        {"SERVICE_UNAVAILABLE", "Arsip bulan ini tersimpan di server. Sambungkan internet"},
        {"ARCHIVE_NOT_FOUND", "Arsip bulan ini tidak ditemukan di server."},
        {"INVALID_ARCHIVE", "Arsip bulan ini belum dapat diverifikasi."},
        {"AUTHENTICATION_FAILED", "Data belum dapat diverifikasi."},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(archiveMessage(c.code).startsWith(QString::fromUtf8(c.starts))) << c.code;
    }
}

TEST_F(ArchivedMonthsTest, AnAnswerForAMonthLeftMeanwhileIsDropped)
{
    store(scenario_);
    openWithArchives();
    showTab("tab-history");
    Gate gate;
    archives_->holdOn(&gate);
    archives_->failWith("CONNECTION_FAILED");
    choose(QStringLiteral("period-1"), 1);
    ASSERT_TRUE(visibleIn("history-tab", QStringLiteral("archive-loading")));
    choose(QStringLiteral("period-1"), 0);
    gate.open();
    settle();
    // The live month stays, without the failure of the month left.
    EXPECT_TRUE(shown(QStringLiteral("history-s10")));
    EXPECT_FALSE(visibleIn("history-tab", QStringLiteral("archive-message")));
    EXPECT_FALSE(visibleIn("history-tab", QStringLiteral("archive-loading")));
    // Coming back reads the month anew rather than showing the dropped answer.
    archives_->holdOn(nullptr);
    archives_->failWith({});
    choose(QStringLiteral("period-1"), 1);
    EXPECT_EQ(archives_->openReads(), 2);
    EXPECT_TRUE(shown(QStringLiteral("history-j10")));
}

TEST_F(ArchivedMonthsTest, AMonthBothLiveAndArchivedShowsEachOrderOnce)
{
    // The archive was written but the live commit without January was lost: January is in both.
    const LedgerPtr archive = januaryArchive();
    std::vector<CustomerPtr> customers = scenario_.ledger()->customers();
    customers.insert(customers.end(), archive->customers().begin(), archive->customers().end());
    std::vector<SchedulePtr> schedules = archive->schedules();
    schedules.insert(schedules.end(), scenario_.ledger()->schedules().begin(),
                     scenario_.ledger()->schedules().end());
    std::vector<UnitPtr> units = archive->units();
    units.insert(units.end(), scenario_.ledger()->units().begin(), scenario_.ledger()->units().end());
    store(scenario_.ledger()->next({.customers = customers, .schedules = schedules, .units = units}));
    openWithArchives();
    showTab("tab-history");
    EXPECT_EQ(items(QStringLiteral("period-1")),
              QStringList({QStringLiteral("Maret 2026"), QStringLiteral("Januari 2026 · arsip")}));
    choose(QStringLiteral("period-1"), 1);
    EXPECT_EQ(text(QStringLiteral("history-subtitle-j10")),
              QStringLiteral("Terbuka · 3 catatan · 3/40 jatah"));
    QTest::mouseClick(find("history-header-j10"), Qt::LeftButton);
    settle();
    // Read-only, although the live ledger still holds these orders.
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("pickup-checkbox-ja1"))->isEnabled());
    EXPECT_EQ(find("history-body-j10")->findChildren<OrderTile*>().size(), 3);
    showTab("tab-recap");
    EXPECT_TRUE(text(QStringLiteral("recap-line")).startsWith(QStringLiteral("2 jadwal · ")));
}

TEST_F(ArchivedMonthsTest, TheTabsRedrawOnlyWhatChanged)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    scenario.schedule("s20", 20, 40);
    scenario.order("s10", {"ani", "budi"});
    scenario.order("s20", {"citra"});
    store(scenario);
    WorkspacePage* page = openWithArchives();
    auto* history = find<HistoryTab>(QStringLiteral("history-tab"));
    auto* recap = find<RecapTab>(QStringLiteral("recap-tab"));
    showTab("tab-history");
    // A card's body and order list are built when it is first opened.
    EXPECT_EQ(window_->findChild<QWidget*>(QStringLiteral("history-body-s10")), nullptr);
    const int fills = history->cardFills();
    EXPECT_EQ(fills, 2);

    // A rebuild without a new revision, and months left and chosen again, redraw no card.
    choose(QStringLiteral("period-1"), 1);
    choose(QStringLiteral("period-1"), 0);
    const int drawn = history->cardFills();
    EXPECT_EQ(drawn, fills + 2); // January's two cards
    page->rebuildNow();
    choose(QStringLiteral("period-1"), 1);
    choose(QStringLiteral("period-1"), 0);
    EXPECT_EQ(history->cardFills(), drawn);

    // A search redraws the cards of the month shown, once per change of the text.
    auto* search = find<QLineEdit>(QStringLiteral("history-search"));
    search->setFocus();
    QTest::keyClick(search, Qt::Key_C);
    settle();
    EXPECT_EQ(history->cardFills(), drawn + 2);
    EXPECT_EQ(text(QStringLiteral("history-subtitle-s20")),
              QStringLiteral("Terbuka · 1 catatan cocok · 1/40 jatah"));

    // The recap sums a month up once per ledger and month.
    showTab("tab-recap");
    const int sums = recap->computations();
    page->rebuildNow();
    showTab("tab-today");
    showTab("tab-recap");
    EXPECT_EQ(recap->computations(), sums);
    choose(QStringLiteral("period-2"), 1);
    EXPECT_EQ(recap->computations(), sums + 1);
}

} // namespace
} // namespace korvila::test
