// Not a test: pictures of the print and export page for people, written as PNG files to the
// folder named by KORVILA_SCREENSHOT_DIR (scripts/screenshots.sh runs this program under Xvfb).

#include "LogbookPageFixture.h"
#include "account/AccountCodes.h"
#include "logbook/LogbookPreviewDialog.h"
#include "testing/MemoryLedgerArchives.h"
#include "ui/KorvilaTheme.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>

using namespace korvila;
using namespace korvila::test;

namespace {

// The page at the size of a 1366×768 window after printing, and the preview over it.
TEST_F(PageTest, PrintedPageAndPreview)
{
    // The folder comes from the environment; without it, the test stops before anything is drawn.
    const QString shots = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
    ASSERT_FALSE(shots.isEmpty()) << "KORVILA_SCREENSHOT_DIR names the folder for the pictures";
    // Applies the application theme, so the pictures show the styled look.
    korvilaTheme(ensureApplication());
    // The page's clock is fixed on 12 January 2026, so the pictures do not depend on the day they
    // are taken.
    auto page = open(ledger(), [] { return at(day(2026, 1, 12), 1); });
    showAt(page.get(), QSize(1366, 700));
    click(*page, "print-logbook");
    // Scrolls the export buttons into view before the first picture.
    page->findChild<QScrollArea*>()->ensureWidgetVisible(control(*page, "export-csv"));
    EXPECT_TRUE(savePng(page.get(), shots + QStringLiteral("/logbook-page-printed.png")));
    // ledger(false) gives the ledger shown in the "no-schedules" picture.
    auto empty = open(ledger(false));
    showAt(empty.get(), QSize(1366, 700));
    EXPECT_TRUE(savePng(empty.get(), shots + QStringLiteral("/logbook-page-no-schedules.png")));
    control<QPushButton>(*page, "preview-logbook")->click();
    LogbookPreviewDialog* preview = nullptr;
    // The preview opens later than the click, so waitUntil polls until the dialog is a child of
    // the page.
    ASSERT_TRUE(waitUntil([&] { return (preview = page->findChild<LogbookPreviewDialog*>()) != nullptr; }));
    QApplication::processEvents();
    EXPECT_TRUE(savePng(preview, shots + QStringLiteral("/logbook-preview.png")));
    // Closes the preview and waits until the page is no longer busy, so the test ends with the
    // page idle.
    preview->reject();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
}

// An archived month opened for its logbook, with the export choice, and the same month offline.
TEST_F(PageTest, ArchivedMonth)
{
    const QString shots = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
    ASSERT_FALSE(shots.isEmpty()) << "KORVILA_SCREENSHOT_DIR names the folder for the pictures";
    korvilaTheme(ensureApplication());
    auto archives = std::make_shared<MemoryLedgerArchives>();
    // The archive "2025_12" holds a December ledger with two schedules and 12 sample units.
    archives->add("2025_12", makeLedger({{"s1", day(2025, 12, 15), 15}, {"d1", day(2025, 12, 1), 10}},
                                        sampleUnits(12, day(2025, 12, 8))));
    auto page = open(
        ledger(), [] { return at(day(2026, 1, 12), 1); }, archives);
    showAt(page.get(), QSize(1366, 700));
    auto* choice = control<QComboBox>(*page, "print-schedule");
    // The choice holds four entries once the archives are listed; index 3 is the archived month.
    ASSERT_TRUE(waitUntil([&] { return choice->count() == 4; }));
    const auto chooseMonth = [&] {
        choice->setCurrentIndex(3);
        // setCurrentIndex does not emit activated, the signal of a user's choice, so it is emitted
        // by hand.
        Q_EMIT choice->activated(3);
    };
    chooseMonth();
    // The archived month counts as loaded once the page reports a selected archive schedule.
    ASSERT_TRUE(waitUntil([&] { return page->selectedArchiveScheduleId().has_value(); }));
    QApplication::processEvents();
    EXPECT_TRUE(savePng(page.get(), shots + QStringLiteral("/logbook-page-archived.png")));
    page->findChild<QScrollArea*>()->ensureWidgetVisible(control(*page, "export-csv"));
    QApplication::processEvents();
    EXPECT_TRUE(savePng(page.get(), shots + QStringLiteral("/logbook-page-archive-exports.png")));
    // From here on, every archive call fails with the server-unreachable code.
    archives->failWith(std::string(accountCodes::SERVER_UNREACHABLE));
    // Switches to the first entry and back again, so the month is fetched anew while the archives
    // fail.
    choice->setCurrentIndex(0);
    Q_EMIT choice->activated(0);
    chooseMonth();
    QApplication::processEvents();
    EXPECT_TRUE(savePng(page.get(), shots + QStringLiteral("/logbook-page-archive-offline.png")));
}

} // namespace
