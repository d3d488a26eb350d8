// Not a test: pictures of the print and export page for people, written as PNG files to the
// folder named by KORVILA_SCREENSHOT_DIR (scripts/screenshots.sh runs this program under Xvfb).

#include "LogbookPageFixture.h"
#include "logbook/LogbookPreviewDialog.h"
#include "ui/KorvilaTheme.h"

#include <QPushButton>
#include <QScrollArea>

using namespace korvila;
using namespace korvila::test;

namespace {

// The page at the size of a 1366×768 window after printing, and the preview over it.
TEST_F(PageTest, PrintedPageAndPreview)
{
    const QString shots = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
    ASSERT_FALSE(shots.isEmpty()) << "KORVILA_SCREENSHOT_DIR names the folder for the pictures";
    korvilaTheme(ensureApplication());
    auto page = open(ledger(), [] { return at(day(2026, 1, 12), 1); });
    showAt(page.get(), QSize(1366, 700));
    click(*page, "print-logbook");
    page->findChild<QScrollArea*>()->ensureWidgetVisible(control(*page, "export-csv"));
    EXPECT_TRUE(savePng(page.get(), shots + QStringLiteral("/logbook-page-printed.png")));
    auto empty = open(ledger(false));
    showAt(empty.get(), QSize(1366, 700));
    EXPECT_TRUE(savePng(empty.get(), shots + QStringLiteral("/logbook-page-no-schedules.png")));
    control<QPushButton>(*page, "preview-logbook")->click();
    LogbookPreviewDialog* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = page->findChild<LogbookPreviewDialog*>()) != nullptr; }));
    QApplication::processEvents();
    EXPECT_TRUE(savePng(preview, shots + QStringLiteral("/logbook-preview.png")));
    preview->reject();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
}

} // namespace
