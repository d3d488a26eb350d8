/*
 * Tests LogbookPage through its widgets. It covers the identity fields loaded from and saved to
 * the secure store, the schedule list and page count, the export and print buttons with the status
 * labels beside them, the preview, and closing the session. Most tests open the page on the
 * three-schedule ledger, press buttons by object name, and then check three things: the page text,
 * the bytes that reach the fake printer or the temporary folder, and what the store holds.
 */
#include "logbook/LogbookPage.h"

#include "LogbookPageFixture.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookPreviewDialog.h"
#include "logbook/SecurePrintIdentityStore.h"
#include "testing/FakeFileSaveDialog.h"
#include "testing/FakePrintService.h"
#include "testing/MemorySecureStore.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// With nothing stored, the name field starts with the account's business name. Saving trims spaces
// and tabs, and fields left empty are stored as empty strings.
TEST_F(PageTest, withoutStoredIdentityOffersTheBusinessNameAndSavesTrimmedTexts)
{
    auto page = open(ledger());
    EXPECT_TRUE(page->identityLoaded());
    EXPECT_EQ(control<QLineEdit>(*page, "print-identity-name")->text(), QStringLiteral("Usaha Maju"));
    EXPECT_EQ(control<QLineEdit>(*page, "print-identity-registration")->text(), QString());
    EXPECT_EQ(control<QLineEdit>(*page, "print-identity-supplier")->text(), QString());

    control<QLineEdit>(*page, "print-identity-name")->setText(QStringLiteral("  Pangkalan Maju  "));
    control<QLineEdit>(*page, "print-identity-address")->setText(QStringLiteral(" Jl. Kenari 3\t"));
    click(*page, "save-print-identity");
    EXPECT_EQ(page->successText(), QStringLiteral("Identitas cetak disimpan."));
    EXPECT_EQ(page->errorText(), QString());
    const QString key = SecurePrintIdentityStore::keyFor(server, business);
    EXPECT_EQ(store->peek(key),
              QString::fromStdString(PrintIdentity("Pangkalan Maju", "", "Jl. Kenari 3", "").toJson()));

    // Opened again, the stored identity is shown; another business sees none of it.
    auto again = open(ledger());
    EXPECT_EQ(control<QLineEdit>(*again, "print-identity-address")->text(), QStringLiteral("Jl. Kenari 3"));
    // This page is built directly with business biz-2, so it waits for loading itself. It reads
    // another key and falls back to its own account name.
    source = std::make_shared<LogbookSource>(
        LogbookSource::Account{server, QStringLiteral("biz-2"), QStringLiteral("Lain")}, ledger());
    LogbookPage other(source, store, output);
    ASSERT_TRUE(waitUntil([&] { return !other.isLoading(); }));
    EXPECT_EQ(find<QLineEdit>(&other, QStringLiteral("print-identity-name"))->text(), QStringLiteral("Lain"));
    EXPECT_EQ(find<QLineEdit>(&other, QStringLiteral("print-identity-address"))->text(), QString());
}

TEST_F(PageTest, unreadableStoredIdentityLocksTheFieldsAndKeepsTheValue)
{
    const QString key = SecurePrintIdentityStore::keyFor(server, business);
    runTask(store->write(key, QStringLiteral("{broken")));
    auto page = open(ledger());
    EXPECT_FALSE(page->identityLoaded());
    EXPECT_EQ(page->errorText(),
              QStringLiteral("Identitas cetak tersimpan belum dapat dibuka. Data tidak ditimpa. "
                             "Coba buka kembali halaman ini."));
    // A stored value that cannot be read locks the name field and the save button, but exports
    // stay enabled, and the stored value is left as it was.
    EXPECT_FALSE(control(*page, "print-identity-name")->isEnabled());
    EXPECT_FALSE(control(*page, "save-print-identity")->isEnabled());
    EXPECT_TRUE(control(*page, "export-csv")->isEnabled());
    EXPECT_EQ(store->peek(key), QStringLiteral("{broken"));

    // A store that cannot be reached at all fails the same way.
    store->setFailing(true);
    auto failing = open(ledger());
    EXPECT_FALSE(failing->identityLoaded());
    EXPECT_FALSE(failing->errorText().isEmpty());
}

TEST_F(PageTest, scheduleListLatestFirstWithThePageCount)
{
    auto page = open(ledger());
    auto* schedules = control<QComboBox>(*page, "print-schedule");
    // The schedules are listed newest first, whatever order they were given in, and the newest is
    // selected. "new" has two units and a quota of 20, which gives the two-order, two-page
    // summary.
    ASSERT_EQ(schedules->count(), 3);
    EXPECT_EQ(schedules->itemText(0), QStringLiteral("2026-01-19 · 20 tabung"));
    EXPECT_EQ(schedules->itemText(1), QStringLiteral("2026-01-12 · 15 tabung"));
    EXPECT_EQ(schedules->itemText(2), QStringLiteral("2026-01-05 · 10 tabung"));
    EXPECT_EQ(page->selectedScheduleId(), QStringLiteral("new"));
    EXPECT_EQ(control<QLabel>(*page, "print-page-count")->text(),
              QStringLiteral("2 pesanan · kuota 20 tabung · 2 halaman A4"));
    EXPECT_TRUE(control(*page, "print-no-schedules")->isHidden());

    schedules->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal is emitted here as a user's choice
    // would emit it. Index 2 is "old", which has one unit.
    Q_EMIT schedules->activated(2);
    EXPECT_EQ(control<QLabel>(*page, "print-page-count")->text(),
              QStringLiteral("1 pesanan · kuota 10 tabung · 1 halaman A4"));
}

TEST_F(PageTest, ledgerWithoutSchedulesStillExports)
{
    auto page = open(ledger(false));
    EXPECT_FALSE(control(*page, "print-no-schedules")->isHidden());
    EXPECT_EQ(control<QLabel>(*page, "print-no-schedules")->text(),
              QStringLiteral("Buat jadwal penyaluran terlebih dahulu."));
    // The empty drop-down says so instead of showing a blank field.
    auto* schedules = control<QComboBox>(*page, "print-schedule");
    // With no schedules, the drop-down is disabled, has no current index and shows a placeholder.
    EXPECT_FALSE(schedules->isEnabled());
    EXPECT_EQ(schedules->currentIndex(), -1);
    EXPECT_EQ(schedules->placeholderText(), QStringLiteral("Belum ada jadwal penyaluran"));
    for (const char* key : {"preview-logbook", "print-logbook", "save-logbook"})
        EXPECT_FALSE(control(*page, key)->isEnabled()) << key;
    // Beside the disabled logbook buttons: why they cannot be used.
    EXPECT_EQ(control<QLabel>(*page, "print-logbook-status")->text(),
              QStringLiteral("Belum ada jadwal untuk dicetak."));
    for (const char* key : {"export-csv", "export-json"})
        EXPECT_TRUE(control(*page, key)->isEnabled()) << key;
}

TEST_F(PageTest, opensOnTodaysDeliveryOrTheNearestComingOne)
{
    // 12 January 2026 (WITA) has the "mid" delivery; on the 13th the nearest coming one is "new".
    auto today = open(ledger(), [] { return at(day(2026, 1, 12), 1); });
    EXPECT_EQ(today->selectedScheduleId(), QStringLiteral("mid"));
    EXPECT_EQ(control<QComboBox>(*today, "print-schedule")->currentText(),
              QStringLiteral("2026-01-12 · 15 tabung"));
    auto coming = open(ledger(), [] { return at(day(2026, 1, 13), 1); });
    EXPECT_EQ(coming->selectedScheduleId(), QStringLiteral("new"));
}

TEST_F(PageTest, headingsAreTwentyPixelsBold)
{
    auto page = open(ledger());
    // The heading size comes from the application stylesheet, so it is applied to this page before
    // polishing.
    page->setStyleSheet(korvilaStyleSheet()); // the application's theme, on this page only
    for (const char* key : {"print-identity-heading", "print-export-heading"}) {
        auto* heading = control<QLabel>(*page, key);
        heading->ensurePolished();
        EXPECT_EQ(QFontInfo(heading->font()).pixelSize(), 20) << key;
        EXPECT_TRUE(heading->font().bold()) << key;
    }
}

TEST_F(PageTest, outcomesShowBesideTheButtonsAndNothingMoves)
{
    auto page = open(ledger());
    const char* keys[] = {"print-schedule", "save-print-identity", "print-logbook", "export-csv"};
    // Events are processed first so pending layout has run. Positions are taken relative to the
    // page, so any status text or progress bar that pushed a control would show up as a
    // difference.
    const auto positions = [&] {
        QApplication::processEvents();
        std::vector<QPoint> at;
        for (const char* key : keys)
            at.push_back(control(*page, key)->mapTo(page.get(), QPoint()));
        return at;
    };
    const std::vector<QPoint> before = positions();

    click(*page, "print-logbook");
    EXPECT_EQ(control<QLabel>(*page, "print-logbook-status")->text(),
              QStringLiteral("Dokumen diteruskan ke layanan cetak."));
    // Each outcome shows only under its own group; the other group's status label is cleared.
    EXPECT_EQ(control<QLabel>(*page, "print-export-status")->text(), QString());
    EXPECT_EQ(positions(), before);

    dialog->answerWith(dir.filePath(QStringLiteral("orders.csv")));
    click(*page, "export-csv");
    EXPECT_EQ(control<QLabel>(*page, "print-export-status")->text(), QStringLiteral("CSV disimpan."));
    EXPECT_EQ(control<QLabel>(*page, "print-logbook-status")->text(), QString());
    EXPECT_EQ(positions(), before);

    printer->answerWith(FakePrintService::Answer::fail);
    click(*page, "print-logbook");
    EXPECT_EQ(control<QLabel>(*page, "print-logbook-status")->text(),
              QStringLiteral("Belum berhasil. Periksa pilihan file/printer lalu coba lagi."));
    EXPECT_EQ(positions(), before);

    // Busy with the preview open: the progress bar shows without pushing anything down.
    control<QPushButton>(*page, "preview-logbook")->click();
    LogbookPreviewDialog* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = page->findChild<LogbookPreviewDialog*>()) != nullptr; }));
    EXPECT_TRUE(control(*page, "print-progress")->isVisible());
    EXPECT_EQ(positions(), before);
    preview->reject();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
}

TEST_F(PageTest, exportsSaveTheFilesOrNothingWhenCancelled)
{
    const LedgerPtr l = ledger();
    auto page = open(l);
    const QString csvPath = dir.filePath(QStringLiteral("orders.csv"));
    dialog->answerWith(csvPath);
    click(*page, "export-csv");
    EXPECT_EQ(page->successText(), QStringLiteral("CSV disimpan."));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The saved CSV must be byte for byte what exportOrdersCsv produces for the same ledger.
    EXPECT_EQ(csv.readAll().toStdString(), exportOrdersCsv(*l));
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Pesanan.csv"));

    const QString jsonPath = dir.filePath(QStringLiteral("data.json"));
    dialog->answerWith(jsonPath);
    click(*page, "export-json");
    EXPECT_EQ(page->successText(), QStringLiteral("JSON disimpan."));
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Data.json"));
    EXPECT_EQ(dialog->requests().back().extension, QStringLiteral("json"));
    EXPECT_TRUE(QFile::exists(jsonPath));

    dialog->cancel();
    click(*page, "export-csv");
    EXPECT_EQ(page->successText(), QString());
    EXPECT_EQ(page->errorText(), QString());

    // A failing export (a unit names a missing schedule) shows the general failure, writes nothing.
    source->setLedger(makeLedger({{"s1", date, 10}}, {{.id = "x", .name = "A", .schedule = "gone"}}));
    dialog->answerWith(dir.filePath(QStringLiteral("never.csv")));
    click(*page, "export-csv");
    EXPECT_EQ(page->errorText(),
              QStringLiteral("Belum berhasil. Periksa pilihan file/printer lalu coba lagi."));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never.csv"))));
}

TEST_F(PageTest, printAndSaveUseTheUnsavedIdentityAndTheScheduleFileName)
{
    auto page = open(ledger());
    // The supplier name is typed but never saved. Print and save must still put it into the PDF,
    // and the store must stay empty.
    control<QLineEdit>(*page, "print-identity-supplier")->setText(QStringLiteral("PT Agen Baru"));
    click(*page, "print-logbook");
    EXPECT_EQ(page->successText(), QStringLiteral("Dokumen diteruskan ke layanan cetak."));
    ASSERT_EQ(printer->printed().size(), 1);
    EXPECT_TRUE(pdfText(printer->printed()[0]).contains(QStringLiteral("NamaAgenPenyuplai:PTAgenBaru")));
    EXPECT_TRUE(store->keys().isEmpty()); // printing did not save the identity

    const QString path = dir.filePath(QStringLiteral("logbook.pdf"));
    dialog->answerWith(path);
    click(*page, "save-logbook");
    EXPECT_EQ(page->successText(), QStringLiteral("PDF disimpan."));
    // The suggested file name comes from the selected schedule's date: the 19th, for "new".
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Logbook-2026-01-19.pdf"));
    EXPECT_TRUE(QFile::exists(path));

    printer->answerWith(FakePrintService::Answer::cancel);
    click(*page, "print-logbook");
    // A cancelled print leaves neither success nor error text.
    EXPECT_EQ(page->successText(), QString());
    EXPECT_EQ(page->errorText(), QString());
}

TEST_F(PageTest, previewKeepsThePageBusyAndSavesUnderTheSameName)
{
    auto page = open(ledger());
    control<QPushButton>(*page, "preview-logbook")->click();
    LogbookPreviewDialog* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = page->findChild<LogbookPreviewDialog*>()) != nullptr; }));
    // While the preview is open, the page stays busy. The preview's own save uses the same
    // suggested name as the page's save button.
    EXPECT_TRUE(page->isBusy());
    EXPECT_EQ(preview->pageCount(), 2);
    dialog->answerWith(dir.filePath(QStringLiteral("p.pdf")));
    find<QPushButton>(preview, QStringLiteral("preview-save-pdf"))->click();
    ASSERT_TRUE(waitUntil([&] { return !preview->isBusy(); }));
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Logbook-2026-01-19.pdf"));
    preview->reject();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(page->successText(), QString());
    // Rejecting the preview frees the page, shows no success text and removes the dialog from the
    // page's children.
    EXPECT_EQ(page->findChild<LogbookPreviewDialog*>(), nullptr);
}

TEST_F(PageTest, closedSessionShowsNoDataAndAsksToClose)
{
    auto page = open(ledger());
    bool closed = false;
    QObject::connect(page.get(), &LogbookPage::sessionClosed, [&] { closed = true; });
    // Closing the source takes access away: allowed() turns false, the closed notice shows, and
    // sessionClosed is emitted, possibly later, which is why the test waits for it.
    source->close();
    EXPECT_FALSE(page->allowed());
    EXPECT_TRUE(control<QLabel>(*page, "print-access-closed")->isVisible());
    ASSERT_TRUE(waitUntil([&] { return closed; }));

    // An action started before the close writes nothing afterwards.
    auto second = open(ledger());
    dialog->answerWith(dir.filePath(QStringLiteral("late.csv")));
    // The session is closed after the dialog answer is queued but before the click, so the export
    // must write no file.
    source->close();
    control<QPushButton>(*second, "export-csv")->click();
    QApplication::processEvents();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("late.csv"))));
}

} // namespace
