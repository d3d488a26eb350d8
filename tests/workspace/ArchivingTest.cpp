// Closing the books in the workspace: the archiving run against the real service (lost answers
// and a service killed between the archive and the live commit never lose a unit), the settings
// tab's manual run with its confirmation, the progress line of the connection strip and the
// automatic run once per start of the application.

#include "WorkspaceTestSupport.h"
#include "domain/BookClosing.h"
#include "session/BookCloser.h"
#include "session/ClosedBooks.h"
#include "session/FakeLedgerRemote.h"
#include "session/SessionArchives.h"
#include "testing/Gate.h"
#include "workspace/WorkspaceWiring.h"

#include <QPushButton>
#include <set>

namespace korvila::test {
namespace {

std::set<std::string> unitIds(const Ledger& ledger)
{
    std::set<std::string> ids;
    for (const UnitPtr& u : ledger.units())
        ids.insert(u->id());
    return ids;
}

const std::set<std::string> liveAfterClosing{"u7", "u8", "u9"};

// The months the service lists for the business.
std::vector<std::string> listed(const LedgerSessionPtr& session)
{
    SessionArchives archives(session);
    const ArchivedMonths months = runTask(archives.months());
    EXPECT_EQ(months.code, "");
    return months.periods;
}

class ArchivingServiceTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        now_ = Instant(closedBooksToday() + hours(3));
        store(closedBooks());
        ASSERT_TRUE(runTask(session_->refresh()));
    }

    // Runs the archiving of `session` to its end.
    BookCloser::Outcome closeBooks(const LedgerSessionPtr& session)
    {
        BookCloser closer(session, std::make_shared<SessionArchives>(session));
        runTask(closer.run(), seconds(30));
        return *closer.lastOutcome();
    }
};

TEST_F(ArchivingServiceTest, ALostArchiveAnswerIsReadBackAndNothingIsWrittenTwice)
{
    remote_->dropNextArchiveAnswer = true;
    const BookCloser::Outcome outcome = closeBooks(session_);
    EXPECT_EQ(outcome.code, "");
    EXPECT_EQ(outcome.months, 2);
    EXPECT_EQ(remote_->archiveWrites, 2);
    EXPECT_EQ(listed(session_), (std::vector<std::string>{"2025_12", "2026_01"}));

    auto reader = openSession(backend_);
    ASSERT_TRUE(runTask(reader->refresh()));
    EXPECT_EQ(unitIds(*reader->ledger()), liveAfterClosing);
}

TEST_F(ArchivingServiceTest, AServiceKilledBeforeTheLiveCommitLeavesUnitsInBothPlacesUntilTheNextRun)
{
    Gate commit;
    remote_->holdCommit = &commit;
    BookCloser closer(session_, std::make_shared<SessionArchives>(session_));
    auto running = closer.run();
    // December's archive is stored and confirmed; its live commit waits.
    ASSERT_TRUE(waitUntil([&] { return remote_->commits == 1; }, seconds(20)));
    EXPECT_EQ(remote_->archiveWrites, 1);
    server().kill();
    commit.open();
    ASSERT_TRUE(waitUntil([&] { return !closer.running(); }, seconds(30)));
    EXPECT_NE(closer.lastOutcome()->code, "");
    EXPECT_EQ(closer.lastOutcome()->months, 0);

    // The application starts again once the service is back.
    server().start();
    client_ = makeClient();
    runTask(client_->signIn(email_, password(), false));
    backend_ = std::make_shared<NativeLedgerRemote>(client_, businessId_);
    auto next = openSession(backend_);
    ASSERT_TRUE(runTask(next->refresh()));
    EXPECT_EQ(unitIds(*next->ledger()), unitIds(*closedBooks()));
    EXPECT_EQ(listed(next), std::vector<std::string>{"2025_12"});
    // Reading merges the two places: every unit once.
    SessionArchives archives(next);
    const ArchiveRead december = runTask(archives.open("2025_12"));
    ASSERT_TRUE(december.ledger) << december.code;
    const LedgerPtr merged = BookClosing::mergeForReading(*next->ledger(), {december.ledger});
    EXPECT_EQ(merged->units().size(), closedBooks()->units().size());
    EXPECT_EQ(unitIds(*merged), unitIds(*closedBooks()));

    const BookCloser::Outcome outcome = closeBooks(next);
    EXPECT_EQ(outcome.code, "");
    EXPECT_EQ(outcome.months, 2);
    EXPECT_EQ(listed(next), (std::vector<std::string>{"2025_12", "2026_01"}));
    EXPECT_EQ(unitIds(*next->ledger()), liveAfterClosing);
}

// ---- the screens ------------------------------------------------------------------------------

class ArchivingPageTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        now_ = Instant(closedBooksToday() + hours(3));
        store(closedBooks());
        service = std::dynamic_pointer_cast<FakeLedgerRemote>(backend_);
        ASSERT_TRUE(service);
    }

    WorkspaceOptions archiving(std::shared_ptr<bool> once = {})
    {
        WorkspaceOptions options;
        installWorkspaceArchives(options);
        options.automaticArchiving = std::move(once);
        return options;
    }

    // Presses a control from the keyboard.
    void press(QWidget* widget)
    {
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, Qt::Key_Space);
    }

    std::shared_ptr<FakeLedgerRemote> service;
};

TEST_F(ArchivingPageTest, TheSettingsButtonAsksThenRunsWithProgressInTheStrip)
{
    WorkspacePage* page = open(archiving());
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    auto* button = find<QPushButton>("close-books");
    EXPECT_EQ(text("close-books-text"), QStringLiteral("2 bulan siap dipindahkan ke arsip"));
    ASSERT_TRUE(button->isEnabled());
    EXPECT_FALSE(shown("archive-progress"));

    // Cancelling changes nothing.
    press(button);
    QPointer<QDialog> question = modal(QStringLiteral("close-books-dialog"));
    ASSERT_TRUE(question);
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !question || !question->isVisible(); }));
    QTest::qWait(50);
    EXPECT_TRUE(service->archiveWrites.empty());

    Gate write;
    service->holdArchiveWrite = &write;
    press(button);
    question = modal(QStringLiteral("close-books-dialog"));
    ASSERT_TRUE(question);
    QString asked;
    for (QLabel* label : question->findChildren<QLabel*>())
        asked += label->text() + QLatin1Char('\n');
    EXPECT_TRUE(asked.contains(QStringLiteral("Desember 2025 sampai Januari 2026 (2 bulan)")))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Riwayat dan Rekap"))) << asked.toStdString();
    QTest::keyClick(find<QPushButton>("close-books-confirm"), Qt::Key_Space);

    ASSERT_TRUE(waitUntil([&] { return !service->archiveWrites.empty(); }));
    EXPECT_TRUE(shown("archive-progress"));
    EXPECT_EQ(text("archive-progress"), QStringLiteral("Menutup buku Desember 2025\u2026 (1 dari 2)"));
    EXPECT_FALSE(button->isEnabled());
    // The operator keeps working: the run waits on the service, not on the screen.
    EXPECT_FALSE(session_->busy());

    service->holdArchiveWrite = nullptr; // January's write goes through at once
    write.open();
    ASSERT_TRUE(waitUntil([&] { return !page->bookCloser()->running(); }, seconds(10)));
    settle();
    EXPECT_EQ(text("archive-progress"), QStringLiteral("Tutup buku selesai: 2 bulan dipindahkan ke arsip."));
    EXPECT_EQ(unitIds(*session_->ledger()), liveAfterClosing);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(text("close-books-text"),
              QStringLiteral("Belum ada bulan lama yang selesai semua pesanannya."));
}

TEST_F(ArchivingPageTest, TheAutomaticRunHappensOncePerStart)
{
    const auto once = std::make_shared<bool>(false);
    WorkspacePage* page = open(archiving(once));
    ASSERT_TRUE(waitUntil([&] { return page->bookCloser()->lastOutcome().has_value(); }, seconds(10)));
    EXPECT_EQ(page->bookCloser()->lastOutcome()->months, 2);
    EXPECT_EQ(service->archiveWrites.size(), 2u);
    EXPECT_TRUE(shown("archive-progress"));

    // More months close later (another device stores them); reloading or opening the workspace
    // again in the same run of the application does not archive on its own.
    store(closedBooks());
    runTask(page->load());
    settle();
    EXPECT_FALSE(BookClosing::closedPeriods(*session_->ledger(), closedBooksToday()).empty());
    delete window_.data();
    QApplication::processEvents();
    page = open(archiving(once));
    settle();
    QTest::qWait(200);
    EXPECT_FALSE(page->bookCloser()->lastOutcome());
    EXPECT_EQ(service->archiveWrites.size(), 2u);
    EXPECT_FALSE(BookClosing::closedPeriods(*session_->ledger(), closedBooksToday()).empty());

    // A new start of the application (a fresh flag) runs again.
    delete window_.data();
    QApplication::processEvents();
    page = open(archiving(std::make_shared<bool>(false)));
    ASSERT_TRUE(waitUntil([&] { return page->bookCloser()->lastOutcome().has_value(); }, seconds(10)));
    EXPECT_EQ(page->bookCloser()->lastOutcome()->code, "");
    EXPECT_EQ(unitIds(*session_->ledger()), liveAfterClosing);
}

} // namespace
} // namespace korvila::test
