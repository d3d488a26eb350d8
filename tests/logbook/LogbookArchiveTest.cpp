// Archived months on the print and export page: offered beside the live deliveries, read on
// demand with a progress state, printed from the archive, exported alone or with everything.

#include "LogbookPageFixture.h"
#include "account/AccountCodes.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookPreviewDialog.h"
#include "testing/Gate.h"
#include "testing/MemoryLedgerArchives.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Expected when opening one archived month times out; a failed list of months at page opening
// shows a different, longer text.
const QString offlineText =
    QStringLiteral("Arsip bulan ini tersimpan di server. Sambungkan internet untuk membukanya.");

// Before each test, two archived months are stored under "2025_11" and "2025_12" in an in-memory
// store that the page and the test share. The test can hold, fail or release the store's answers
// while the page reads from it.
class ArchivePageTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        archives->add("2025_11", november);
        archives->add("2025_12", december);
    }

    // The live ledger of the page's tests, plus December's delivery "d2" with two of its units:
    // "a1" sits in both places (the archive was written, the live commit without it was lost),
    // "a4" stayed live only.
    LedgerPtr live()
    {
        // Four live deliveries, hence 4 entries in the delivery drop-down before the archived
        // months arrive and 6 after.
        return makeLedger({{"old", date, 10},
                           {"new", day(2026, 1, 19), 20},
                           {"mid", day(2026, 1, 12), 15},
                           {"d2", day(2025, 12, 15), 10}},
                          {{.id = "u1", .name = "Siti", .schedule = "new", .orderedAt = at(date, 1)},
                           {.id = "u2", .name = "Budi", .schedule = "new", .orderedAt = at(date, 2)},
                           {.id = "u3", .name = "Ani", .schedule = "old", .orderedAt = at(date, 3)},
                           {.id = "a1",
                            .name = "Dewi",
                            .schedule = "d2",
                            .orderedAt = at(day(2025, 12, 1), 1),
                            .pickedUp = true},
                           {.id = "a4",
                            .name = "Hadi",
                            .schedule = "d2",
                            .orderedAt = at(day(2025, 12, 1), 3),
                            .pickedUp = true}});
    }

    // Each call builds a fresh live ledger, so exports are compared against another live() of
    // equal content.
    std::unique_ptr<LogbookPage> openWithArchives() { return open(live(), {}, archives); }

    // Chooses an entry of a drop-down from the keyboard, as the operator would.
    static void choose(QComboBox* box, int index)
    {
        box->setFocus();
        // Each Down or Up press moves the index by one, stepping through the box's own keyboard
        // handling rather than setting the index from code.
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }

    // Space activates a focused push button, so retries are triggered from the keyboard.
    static void press(QWidget* button) { QTest::keyClick(button, Qt::Key_Space); }

    std::string readFile(const QString& path)
    {
        QFile file(path);
        // EXPECT, not ASSERT: a missing file is reported with its path, and the empty text
        // returned then fails the caller's comparison as well.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll().toStdString();
    }

    // December as archived: d2 holds a1 and a2, both picked up, and d1 holds only the cancelled
    // a3, so d1 lists no orders.
    const LedgerPtr december = makeLedger({{"d2", day(2025, 12, 15), 10}, {"d1", day(2025, 12, 1), 15}},
                                          {{.id = "a1",
                                            .name = "Dewi",
                                            .schedule = "d2",
                                            .orderedAt = at(day(2025, 12, 1), 1),
                                            .pickedUp = true},
                                           {.id = "a2",
                                            .name = "Eko",
                                            .schedule = "d2",
                                            .orderedAt = at(day(2025, 12, 1), 2),
                                            .pickedUp = true},
                                           {.id = "a3",
                                            .name = "Fajar",
                                            .schedule = "d1",
                                            .orderedAt = at(day(2025, 11, 28), 1),
                                            .cancelled = true}});
    // November: one delivery, n1, with b1, which reaches exports only through the archive.
    const LedgerPtr november =
        makeLedger({{"n1", day(2025, 11, 10), 5}}, {{.id = "b1",
                                                     .name = "Gita",
                                                     .schedule = "n1",
                                                     .orderedAt = at(day(2025, 11, 3), 1),
                                                     .pickedUp = true}});
    std::shared_ptr<MemoryLedgerArchives> archives = std::make_shared<MemoryLedgerArchives>();
};

TEST_F(ArchivePageTest, archivedMonthIsOfferedThenReadWithProgressAndPrinted)
{
    // Store answers wait until open(). Here the first open() releases the list of months and the
    // second the read of December.
    Gate gate;
    archives->holdOn(&gate);
    auto page = openWithArchives();
    auto* choice = control<QComboBox>(*page, "print-schedule");
    // The live deliveries at once, the archived months when the service answers.
    EXPECT_EQ(choice->count(), 4);
    gate.open();
    // The months come after the live deliveries, December first, and their arrival does not move
    // the selection off the live default "new".
    ASSERT_TRUE(waitUntil([&] { return choice->count() == 6; }));
    EXPECT_EQ(choice->itemText(4), QStringLiteral("Desember 2025 · arsip"));
    EXPECT_EQ(choice->itemText(5), QStringLiteral("November 2025 · arsip"));
    EXPECT_EQ(page->selectedScheduleId(), QStringLiteral("new"));
    EXPECT_TRUE(control(*page, "export-scope")->isVisible());

    // Index 4 is December. Its read is held at the gate, so the loading state and the disabled
    // buttons can be checked meanwhile.
    choose(choice, 4);
    EXPECT_EQ(page->selectedArchive(), std::optional<std::string>("2025_12"));
    EXPECT_TRUE(control(*page, "archive-loading")->isVisible());
    for (const char* key : {"preview-logbook", "print-logbook", "save-logbook"})
        EXPECT_FALSE(control(*page, key)->isEnabled()) << key;
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return page->selectedArchiveScheduleId().has_value(); }));
    EXPECT_FALSE(control(*page, "archive-loading")->isVisible());
    EXPECT_EQ(archives->openReads(), 1);

    // The month's own deliveries, latest first; "a1" (live and archived) counts once, "a4" (live
    // only) counts too.
    auto* deliveries = control<QComboBox>(*page, "print-archive-schedule");
    ASSERT_TRUE(deliveries->isVisible());
    ASSERT_EQ(deliveries->count(), 2);
    EXPECT_EQ(deliveries->itemText(0), QStringLiteral("2025-12-15 · 10 tabung"));
    EXPECT_EQ(deliveries->itemText(1), QStringLiteral("2025-12-01 · 15 tabung"));
    EXPECT_EQ(page->selectedArchiveScheduleId(), QStringLiteral("d2"));
    // a1 and a2 come from the archive and a4 from the live ledger, with a1 counted once. That
    // makes 3 orders, padded to 10 rows, which fit one page of fifteen lines.
    EXPECT_EQ(control<QLabel>(*page, "print-page-count")->text(),
              QStringLiteral("3 pesanan · kuota 10 tabung · 1 halaman A4"));

    // The preview appears later as a child of the page; after it is rejected, the page must stop
    // being busy before printing.
    control<QPushButton>(*page, "preview-logbook")->click();
    LogbookPreviewDialog* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = page->findChild<LogbookPreviewDialog*>()) != nullptr; }));
    EXPECT_EQ(preview->pageCount(), 1);
    preview->reject();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));

    // The printed text has the upper-cased names of a1, a2 and a4 but not u1's, which belongs to
    // the live "new".
    click(*page, "print-logbook");
    ASSERT_EQ(printer->printed().size(), 1);
    const QString printed = pdfText(printer->printed()[0]);
    EXPECT_TRUE(printed.contains(QStringLiteral("DEWI")));
    EXPECT_TRUE(printed.contains(QStringLiteral("EKO")));
    EXPECT_TRUE(printed.contains(QStringLiteral("HADI")));
    EXPECT_FALSE(printed.contains(QStringLiteral("SITI")));

    // The other delivery of the month, then back to a live one: the live flow as before.
    choose(deliveries, 1);
    // d1's only unit, a3, is cancelled, so there are no orders, yet the quota of 15 still gives 15
    // rows on one page.
    EXPECT_EQ(control<QLabel>(*page, "print-page-count")->text(),
              QStringLiteral("0 pesanan · kuota 15 tabung · 1 halaman A4"));
    dialog->answerWith(dir.filePath(QStringLiteral("dec.pdf")));
    click(*page, "save-logbook");
    // The offered file name carries the archived delivery's date, not the month key.
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Logbook-2025-12-01.pdf"));
    // Index 0 is the live "new": leaving the archive clears the month and hides its deliveries. u1
    // and u2 against a quota of 20 give 20 rows, cut 15 and 5, hence two pages.
    choose(choice, 0);
    EXPECT_EQ(page->selectedArchive(), std::nullopt);
    EXPECT_FALSE(deliveries->isVisible());
    EXPECT_EQ(control<QLabel>(*page, "print-page-count")->text(),
              QStringLiteral("2 pesanan · kuota 20 tabung · 2 halaman A4"));
}

TEST_F(ArchivePageTest, offlineSaysSoAndTryAgainReadsTheMonth)
{
    // Offline when the page opens: no archived month is offered, the message says why.
    archives->failWith(std::string(accountCodes::SERVER_UNREACHABLE));
    auto page = openWithArchives();
    auto* message = control<QLabel>(*page, "archive-message");
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->text(), QStringLiteral("Daftar bulan yang diarsipkan tersimpan di server. Sambungkan "
                                              "internet untuk menampilkannya."));
    auto* choice = control<QComboBox>(*page, "print-schedule");
    EXPECT_EQ(choice->count(), 4);
    // With failures cleared, retry reads the list again and both months are appended.
    archives->failWith({});
    press(control(*page, "archive-retry"));
    ASSERT_TRUE(waitUntil([&] { return choice->count() == 6; }));
    EXPECT_FALSE(message->isVisible());

    // Opening a month: offline and other failures, each with "Coba lagi".
    const std::pair<std::string, QString> cases[] = {
        {std::string(accountCodes::CONNECTION_TIMEOUT), offlineText},
        {"ARCHIVE_NOT_FOUND", QStringLiteral("Arsip bulan ini belum dapat dibuka.")},
    };
    for (const auto& [code, text] : cases) {
        archives->failWith(code);
        // Going to index 0 first makes each choice of November (index 5) a real change, so every
        // round starts a fresh read. A timeout gets the offline text and any other code the
        // generic one.
        choose(choice, 0);
        choose(choice, 5);
        ASSERT_TRUE(waitUntil([&] { return message->isVisible(); })) << code;
        EXPECT_EQ(message->text(), text) << code;
        EXPECT_FALSE(control(*page, "print-logbook")->isEnabled()) << code;
        EXPECT_FALSE(control(*page, "print-archive-schedule")->isVisible()) << code;
    }
    archives->failWith({});
    // Retry reads November again; its only delivery, n1, is selected and printing is enabled.
    press(control(*page, "archive-retry"));
    ASSERT_TRUE(waitUntil([&] { return page->selectedArchiveScheduleId() == QStringLiteral("n1"); }));
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(control(*page, "print-logbook")->isEnabled());
}

TEST_F(ArchivePageTest, lateAnswerForAMonthLeftBehindIsDropped)
{
    auto page = openWithArchives();
    auto* choice = control<QComboBox>(*page, "print-schedule");
    ASSERT_TRUE(waitUntil([&] { return choice->count() == 6; }));
    // The gate is set only after the list has arrived, so it holds just the month reads.
    Gate gate;
    archives->holdOn(&gate);

    // November, then December before November answers: both answers come, December is shown.
    choose(choice, 5);
    // December is chosen while November's read is held. One open() releases both, and November's
    // answer, no longer wanted, must not replace December.
    choose(choice, 4);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return page->selectedArchiveScheduleId().has_value(); }));
    EXPECT_EQ(page->selectedArchiveScheduleId(), QStringLiteral("d2"));
    EXPECT_EQ(choice->currentText(), QStringLiteral("Desember 2025 · arsip"));

    // November again, then back to a live delivery before it answers.
    choose(choice, 5);
    // Index 1 is the live "mid", chosen before November's held answer is released.
    choose(choice, 1);
    gate.open();
    // There is nothing to wait for, since the check is that nothing changes; a short wait lets the
    // released answer arrive before the page is inspected.
    QTest::qWait(20);
    EXPECT_EQ(page->selectedArchive(), std::nullopt);
    EXPECT_EQ(page->selectedScheduleId(), QStringLiteral("mid"));
    EXPECT_FALSE(control(*page, "archive-loading")->isVisible());
    EXPECT_FALSE(control(*page, "print-archive-schedule")->isVisible());
    // mid has no units and a quota of 15, so this text shows the live view untouched by the late
    // answer.
    EXPECT_EQ(control<QLabel>(*page, "print-page-count")->text(),
              QStringLiteral("0 pesanan · kuota 15 tabung · 1 halaman A4"));
    EXPECT_EQ(choice->currentText(), QStringLiteral("2026-01-12 · 15 tabung"));
}

TEST_F(ArchivePageTest, exportsOneArchivedMonthOrEverything)
{
    auto page = openWithArchives();
    auto* scope = control<QComboBox>(*page, "export-scope");
    ASSERT_TRUE(waitUntil([&] { return scope->count() == 4; }));
    EXPECT_EQ(scope->itemText(0), QStringLiteral("Data berjalan (belum diarsipkan)"));
    EXPECT_EQ(scope->itemText(1), QStringLiteral("Semua (termasuk arsip)"));
    EXPECT_EQ(scope->itemText(2), QStringLiteral("Desember 2025 · arsip"));

    // The live ledger by default, under the names it always had.
    dialog->answerWith(dir.filePath(QStringLiteral("live.csv")));
    click(*page, "export-csv");
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Pesanan.csv"));
    // The default live scope writes exactly what exportOrdersCsv gives for the live ledger.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("live.csv"))), exportOrdersCsv(*live()));

    // One archived month: its archive as written.
    choose(scope, 2);
    // One month alone equals the december ledger's own export, without the live a4 that printing
    // merged in; the suggested names carry the month as 2025-12.
    dialog->answerWith(dir.filePath(QStringLiteral("dec.csv")));
    click(*page, "export-csv");
    EXPECT_EQ(page->successText(), QStringLiteral("CSV disimpan."));
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Pesanan-2025-12.csv"));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("dec.csv"))), exportOrdersCsv(*december));
    dialog->answerWith(dir.filePath(QStringLiteral("dec.json")));
    click(*page, "export-json");
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Data-2025-12.json"));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("dec.json"))), exportLedgerJson(*december));

    // Everything, read with progress: every unit once, live and archived.
    Gate gate;
    archives->holdOn(&gate);
    choose(scope, 1);
    dialog->answerWith(dir.filePath(QStringLiteral("all.csv")));
    control<QPushButton>(*page, "export-csv")->click();
    gate.open(); // the list of months
    ASSERT_TRUE(waitUntil([&] {
        return control<QLabel>(*page, "print-export-status")->text() ==
               QStringLiteral("Membuka arsip 1 dari 2…");
    }));
    EXPECT_TRUE(control(*page, "print-progress")->isVisible());
    gate.open();
    ASSERT_TRUE(waitUntil([&] {
        return control<QLabel>(*page, "print-export-status")->text() ==
               QStringLiteral("Membuka arsip 2 dari 2…");
    }));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(page->successText(), QStringLiteral("CSV disimpan."));
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Pesanan-Semua.csv"));
    const QString all = QString::fromStdString(readFile(dir.filePath(QStringLiteral("all.csv"))));
    // Each row starts after the previous CRLF with its quoted id and a comma, so this pattern
    // counts rows only; a1, which is both live and archived, appears once.
    for (const char* id : {"u1", "u2", "u3", "a1", "a2", "a3", "a4", "b1"})
        EXPECT_EQ(all.count(QStringLiteral("\r\n\"%1\",").arg(QLatin1String(id))), 1) << id;
    // Live u1, u2, u3, a1 and a4, December's a2 and a3, and November's b1 make eight rows plus the
    // header, each ending in CRLF.
    EXPECT_EQ(all.count(QStringLiteral("\r\n")), 9); // the header and eight units
}

TEST_F(ArchivePageTest, anArchiveThatCannotBeReadWritesNothing)
{
    auto page = openWithArchives();
    auto* scope = control<QComboBox>(*page, "export-scope");
    ASSERT_TRUE(waitUntil([&] { return scope->count() == 4; }));
    struct Case
    {
        int scope;
        std::string code;
        QString text;
    };
    // Scope 1 is everything, scope 3 November alone.
    const Case cases[] = {
        {1, std::string(accountCodes::SERVER_UNREACHABLE),
         QStringLiteral(
             "Arsip tersimpan di server. Sambungkan internet lalu ekspor lagi. Tidak ada file yang "
             "disimpan.")},
        {3, "ARCHIVE_NOT_FOUND", QStringLiteral("Arsip belum dapat dibuka. Tidak ada file yang disimpan.")},
    };
    const QString path = dir.filePath(QStringLiteral("never.csv"));
    for (const Case& c : cases) {
        archives->failWith(c.code);
        choose(scope, c.scope);
        // The dialog is primed, so had it been asked, a file would exist. The archive is read
        // before the save dialog, so a failed read leaves no request and no file.
        dialog->answerWith(path);
        click(*page, "export-csv");
        EXPECT_EQ(page->errorText(), c.text) << c.code;
        EXPECT_EQ(control<QLabel>(*page, "print-export-status")->text(), c.text) << c.code;
        EXPECT_TRUE(dialog->requests().empty()) << c.code;
        EXPECT_FALSE(QFile::exists(path)) << c.code;
    }
}

} // namespace
